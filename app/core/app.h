// The program without its toolkit: the main window's state, the start-up and
// closing sequences, the menu commands and their enable rules, the console
// and the test command line. One App per process (the library's message sink
// reaches it through a process-wide pointer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"
#include "frontend.h"
#include "scope.h"

namespace quorin {

class Interpreter;

// What became of a test command a front end passed on.
enum class TestCommandResult {
    Ran,              // echoed and carried out
    Disabled,         // the library has no port access: the entry is disabled
    NotInitialised,   // no box initialised yet (the message box has been shown)
};

// What the test panel shows at each refresh.
struct PanelReadings {
    float in[12] = {};        // volts of in0..in11 (gain 1, against ground)
    float ref = 0, zero = 0;  // the converter's reference, ground against ground
    uint8_t p1 = 0;           // digital port P1
    uint16_t count16[3] = {}; // counters 0-2
    uint32_t count32 = 0;     // counters 0 and 1 joined
};

enum class MenuCommand {
    FileAutoSetup,   // "&AutoSetup"
    FileSetup,       // "&Setup ..."
    FileExit,        // "E&xit"
    InitAutoSearch,  // "&AutoSearch"
    InitPort3BC,     // "at port 3&BCh"
    InitPort378,     // "at port &378h"
    InitPort278,     // "at port &278h"
    TestCommand,     // "Command"
    InitEeprom,      // "Initialize  &EEPROM"
    About,           // "About  Quorin ..."
};

class App {
public:
    explicit App(Frontend& fe);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Creation of the main window after the console exists: banner, system
    // line, registration of the message sink, command line. `args` is the
    // argument text (join_args). An empty text posts File > AutoSetup.
    void create(std::string_view args);
    // Runs what create() posted (the start-up AutoSetup, only while its entry
    // is enabled). Call once the front end's event loop runs.
    void run_posted();
    bool autosetup_posted() const { return autosetup_posted_; }
    // The system check asked to close (never on Linux).
    bool close_requested() const { return close_requested_; }

    bool is_enabled(MenuCommand c) const;
    // Carries out a menu command if its entry is enabled; returns whether it
    // ran. FileExit and About are the front end's (closing sequence, about
    // box): they return true and do nothing here. TestCommand returns true
    // only when the command dialog is to be opened.
    bool execute(MenuCommand c);

    // The handlers behind the entries (no enable check).
    void file_autosetup();
    void file_setup();
    void init_device(int32_t port);   // 0 = search, 3BCh, 378h, 278h
    void init_eeprom();
    // Test > "Command": false (with the message box) when no box is initialised;
    // otherwise the help is shown and the front end opens its command dialog.
    bool open_command();
    // The command dialog's "Execute": echo as typed (at most 254 characters),
    // a line end, then the command.
    void command_execute(std::string_view typed);
    // A test command typed without the dialog: carried out under the rules that
    // open the dialog (the entry enabled, a box initialised).
    TestCommandResult run_test_command(std::string_view typed);
    // The closing sequence: placement, release, log, copy offer (once).
    void close();
    void offer_diadem_copy();

    // AppendText: the message sink and every program text come here.
    void append_text(const char* text);
    Console& console() { return console_; }
    const Console& console() const { return console_; }

    // What the front ends show; the library is asked here, never by them.
    bool library_ready() const { return m_bLibReady == 1; }   // the port access was granted
    // A setup, an initialisation or a test command is running: the library
    // is theirs until it returns (a looping command dispatches events, so a
    // view's timer may fire in the middle of it).
    bool library_busy() const { return busy_ > 0; }

    // One sampling run of the scope view (refused while the library is busy,
    // without port access or without an initialised box). The library is
    // held (library_busy) for the whole run. With `keep_waiting`, the wait
    // for the trigger goes in slices of at most a quarter second of the
    // box's time, and `keep_waiting` is called between two: false ends the
    // run as Stopped. Each slice starts the sampling anew, so an edge that
    // comes while the next slice fills its pre-trigger samples is missed.
    ScopeResult sample(const ScopeSettings& s, const std::function<bool()>& keep_waiting = {});

    // The test panel: the same library calls as the test commands, refused
    // (false, nothing) while panel_unavailable() gives a reason.
    std::string panel_unavailable() const;
    std::optional<PanelReadings> panel_read();
    std::optional<float> panel_read_supply();   // about 80 ms on the box
    bool panel_set_output(int output, float volts, bool* limited);   // output 1 or 2
    bool panel_write_p0(uint8_t value);
    bool panel_reset_counter(int which);        // 0-2: 16-bit counter, 3: the 32-bit one
    bool panel_start_frequency(uint16_t gate);  // gate x 128 us
    // Hertz, or the library's status (-1 gate still open, -2 overflow, -3 not started).
    std::optional<float> panel_frequency(uint16_t gate);
    bool panel_start_pulse(uint8_t mode);
    // Seconds, or the library's status (-1, -2 not finished, -3 overflow).
    std::optional<float> panel_pulse(uint8_t mode);
    // The expansion card: the directions of its four port groups (true =
    // output), its ports 1-3, its D/A channels 1-8 (-10..+10 V).
    bool panel_card_directions(const bool out[4]);
    bool panel_card_write(int port, uint8_t value);
    std::optional<uint8_t> panel_card_read(int port);
    bool panel_card_output(int channel, float volts);
    bool box_initialised() const;
    int32_t port() const { return m_nPort; }
    int32_t port_choice() const { return m_nPortChoice; }
    float ref_voltage() const { return m_fRefVoltage; }
    const std::string& system_drive() const { return m_strSysDrive; }

    // Where the log goes (tests point it into a temporary directory).
    std::string log_path = "Quorin.log";
    // Where the sampling command writes its four files ("" = the working directory).
    std::string sampling_dir;
    // Milliseconds each looping test command waits at the end of a pass.
    int pass_wait_ms = 100;

private:
    class Host;   // the interpreter's view of the program

    // Main window state.
    int32_t m_nPortChoice = 3;
    int32_t m_nPort = 0x278;
    float m_fRefVoltage = 0.0f;
    int32_t m_bLibReady = 0;
    std::string m_strSysDrive;   // the home folder on Linux: the copy goes below it

    Frontend& fe_;
    Console console_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<Interpreter> interp_;
    bool autosetup_posted_ = false;
    bool close_requested_ = false;
    bool closed_ = false;
    int busy_ = 0;
    friend class BusyScope;
};

// Marks the library as held by the menu command, test command or sampling
// running.
class BusyScope {
public:
    explicit BusyScope(App& app) : app_(app) { ++app_.busy_; }
    ~BusyScope() { --app_.busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    App& app_;
};

// The main window's message sink (appends through the process-wide App).
extern "C" void OnLibraryMessage(const char* text);

}  // namespace quorin
