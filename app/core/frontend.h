// What a front end (Qt window or terminal) gives the program's core: the
// console's screen, message boxes, the dialogs' results, the progress window
// of the looping test commands, the beep and the settings store.
//
// The core decides; a front end only shows and collects. Every text here is
// single-byte Windows-1252 (B5h, A7h, B0h), exactly as the console holds it;
// a front end converts at its own boundary (to QString, or to the terminal's
// UTF-8) with the core's table in code_page.h. The library is the core's: a
// front end neither includes its header nor calls it, it asks the App. All
// calls come from the program's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

// What the setup dialog shows at opening and returns on "OK".
struct SetupDialogData {
    int32_t port_choice = 3;   // 0 = 378h, 1 = 3BCh, 2 = 278h, 3 = automatic search
    float ref_voltage = 0.0f;  // volts; only meaningful with set_ref
    bool set_ref = false;      // the " Set reference voltage to " check box
};

// The ten window-placement values of section "Settings".
struct Placement {
    int32_t show_cmd = 0;   // 0 normal, 1 minimized, 2 maximized
    int32_t flags = 0;
    int32_t min_x = 0, min_y = 0;
    int32_t max_x = 0, max_y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Frontend {
public:
    virtual ~Frontend() = default;

    // --- console screen; the core's Console holds the content -------------
    // `text` was inserted at character position `pos` (CR LF line ends).
    virtual void console_inserted(std::size_t pos, std::string_view text) = 0;
    // The console was emptied (text limit reached).
    virtual void console_cleared() = 0;

    // --- message boxes, caption "Quorin" ----------------------------------
    virtual bool ask_yes_no(const std::string& text) = 0;   // question icon; true = Yes
    virtual void message_box(const std::string& text) = 0;  // OK button only
    virtual void wait_cursor(bool on) = 0;
    virtual void beep() = 0;                                 // the information sound

    // --- dialogs: thin, they collect and validate (see setup_commands.h) ---
    // The setup dialog opened with `proposed`; nullopt = "Cancel". A returned
    // value has passed validate_ref_voltage() when set_ref is true.
    virtual std::optional<SetupDialogData> run_setup_dialog(const SetupDialogData& proposed) = 0;
    // The copy dialog opened with `proposed_path`; nullopt = "Cancel".
    // A returned path is at most kMaxCopyPath characters.
    virtual std::optional<std::string> run_copy_dialog(const std::string& proposed_path) = 0;

    // --- progress window of the looping test commands ---------------------
    virtual void progress_show() = 0;   // bar 0..20 at 0, owner disabled
    virtual void progress_step() = 0;   // dispatch waiting events, bar one step (wraps)
    // Dispatch waiting events, return whether the user asked to stop since the
    // last call, and forget that request.
    virtual bool check_cancel() = 0;
    virtual void progress_hide() = 0;   // owner enabled again

    // --- per-user settings (organisation Orvelcom, application Quorin) ----
    virtual std::optional<std::string> setting_text(const std::string& section, const std::string& key) = 0;
    virtual void set_setting_text(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual std::optional<int32_t> setting_int(const std::string& section, const std::string& key) = 0;
    virtual void set_setting_int(const std::string& section, const std::string& key, int32_t value) = 0;

    // The sampling command has written its four files (in the working
    // directory), whatever the library reported. A window front end shows
    // them; the default does nothing.
    virtual void sampling_files_written() {}

    // Closing, step 1: store the window placement (save_placement() in
    // placement.h writes the values); a front end without a window does nothing.
    virtual void save_placement() = 0;
};

}  // namespace quorin
