// The terminal front end: the console on stdout, boxes, questions and dialogs
// as prompts on stderr answered from stdin, settings in the store the window
// program uses too.
#pragma once

#include <termios.h>

#include <csignal>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend.h"
#include "line_editor.h"

class QSettings;

namespace quorin_term {

// Reads stdin line by line with read(2), so that the cancel check of a
// running command and the command reader share one buffer. A line keeps its
// first kMaxLine bytes; the rest up to its line end is read and dropped, so
// input without line ends costs neither memory nor time beyond one pass.
class LineReader {
public:
    // A command of 254 characters as UTF-8 (two bytes for each of the
    // Windows-1252 letters), and a copy path with room to be refused as too long.
    static constexpr std::size_t kMaxLine = 1024;

    // Next line without its line end; nullopt at end of input, interrupt or
    // termination (g_terminate).
    std::optional<std::string> next();
    // True when a byte is waiting (nothing is consumed).
    bool pending(int timeout_ms);
    // Drops whatever is buffered or waiting (the key that stopped a command).
    void drain();
    // The next byte read and not yet taken, if any (the line editor takes
    // these first, so that nothing typed ahead is lost).
    bool take_buffered(unsigned char* b);

private:
    std::string raw_;            // bytes read and not yet taken, from raw_pos_
    std::size_t raw_pos_ = 0;
    std::string line_;           // the line so far, at most kMaxLine bytes
    bool partial_ = false;       // a byte of a line without its end has come
    bool dropping_ = false;      // the line passed kMaxLine: drop up to its end
    bool eof_ = false;
};

class TermFrontend : public quorin::Frontend {
public:
    TermFrontend();
    ~TermFrontend() override;

    bool interactive() const { return interactive_; }
    LineReader& input() { return in_; }
    // A command line after `prompt`: on a terminal edited, with history and
    // completion of the menu words; otherwise read as it comes (the prompt
    // is not written).
    std::optional<std::string> read_command(const std::string& prompt);
    // In a script, looping commands stop at this cancel check.
    void set_script_cancel_at(unsigned n) { cancel_at_ = n; }
    unsigned script_cancel_at() const { return cancel_at_; }
    // Arguments of the `setup` word for the next setup dialog.
    void set_setup_args(std::vector<std::string> args) { setup_args_ = std::move(args); }

    void console_inserted(std::size_t pos, std::string_view text) override;
    void console_cleared() override;
    bool ask_yes_no(const std::string& text) override;
    void message_box(const std::string& text) override;
    void wait_cursor(bool) override {}
    void beep() override;
    std::optional<quorin::SetupDialogData> run_setup_dialog(const quorin::SetupDialogData& proposed) override;
    std::optional<std::string> run_copy_dialog(const std::string& proposed_path) override;
    void progress_show() override;
    void progress_step() override;
    bool check_cancel() override;
    void progress_hide() override;
    std::optional<std::string> setting_text(const std::string& section, const std::string& key) override;
    void set_setting_text(const std::string& section, const std::string& key, const std::string& value) override;
    std::optional<int32_t> setting_int(const std::string& section, const std::string& key) override;
    void set_setting_int(const std::string& section, const std::string& key, int32_t value) override;
    void save_placement() override {}

    // Writes a prompt or a box text (Windows-1252) to stderr.
    void say(const std::string& text);
    // Asks on stderr, answers from stdin; nullopt at end of input.
    std::optional<std::string> prompt(const std::string& text);

private:
    std::optional<quorin::SetupDialogData> setup_from_args(const quorin::SetupDialogData& proposed);
    std::optional<float> ask_voltage();

    bool interactive_;
    LineReader in_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<LineEditor> editor_;   // on a terminal only
    std::vector<std::string> setup_args_;
    unsigned cancel_at_ = 10;
    unsigned checks_ = 0;
    bool raw_ = false;
    termios saved_{};
};

// Set by SIGINT: stops a running command, or ends the program at the prompt.
extern volatile sig_atomic_t g_interrupted;
// Set by SIGTERM and SIGHUP: the program closes as `exit` does, without its
// questions. The handler also writes a byte to the wake pipe, so that a
// wait for input ends at once.
extern volatile sig_atomic_t g_terminate;
// Installs the handlers of SIGINT, SIGTERM and SIGHUP and the wake pipe.
void install_signal_handlers();
// The read end of the wake pipe, -1 when there is none.
int wake_fd();

}  // namespace quorin_term
