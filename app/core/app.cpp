/*
 * Runs the main window's logic apart from any toolkit: create() prints the banner, registers
 * OnLibraryMessage with the library and reads the command line, and can post an AutoSetup that
 * run_posted() carries out later. Menu commands pass through execute(), which applies the enable
 * rules and refuses box work while a BusyScope holds the library; each handler takes its own
 * BusyScope. The interpreter reaches the console, the front end and two settings only through the
 * nested Host. Library messages reach the App through g_app, and texts that arrive while no App is
 * registered are dropped.
 */
#include "app.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdline.h"
#include "interpreter.h"
#include "setup_commands.h"
#include "tarvenix.h"

namespace quorin {

namespace {
// The library may call the sink while the main window is still being created.
App* g_app = nullptr;

// HOME wins when it is set and non-empty, then the password entry's directory; "" when neither is
// known.
std::string home_folder()
{
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0')
        return h;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "";
}
}  // namespace

// The interpreter's host: the console, the front end's boxes and progress
// window, and the two settings it reads.
class App::Host final : public InterpreterHost {
public:
    explicit Host(App& app) : app_(app) {}
    void append_text(const char* text) override { app_.append_text(text); }
    bool ask_yes_no(const std::string& text) override { return app_.fe_.ask_yes_no(text); }
    void beep() override { app_.fe_.beep(); }
    void progress_show() override { app_.fe_.progress_show(); }
    void progress_step() override { app_.fe_.progress_step(); }
    void progress_hide() override { app_.fe_.progress_hide(); }
    bool check_cancel() override { return app_.fe_.check_cancel(); }
    // Read at each call, so a change to pass_wait_ms or sampling_dir after construction reaches
    // the interpreter.
    int pass_wait_ms() const override { return app_.pass_wait_ms; }
    const std::string& sampling_dir() const override { return app_.sampling_dir; }
    void sampling_files_written() override { app_.fe_.sampling_files_written(); }

private:
    App& app_;
};


extern "C" void OnLibraryMessage(const char* text)
{
    if (g_app != nullptr)
        g_app->append_text(text);
}

// host_ is declared before interp_, so it already exists when the interpreter is given *host_.
App::App(Frontend& fe)
    : fe_(fe), console_(&fe), host_(std::make_unique<Host>(*this)), interp_(std::make_unique<Interpreter>(*host_))
{
    g_app = this;
}

App::~App()
{
    // Cleared only if no later App has taken the pointer over.
    if (g_app == this)
        g_app = nullptr;
}

void App::append_text(const char* text)
{
    console_.append_text(text);
}

void App::create(std::string_view args)
{
    append_text("**********************************************************\n");
    append_text("\tQuorin for Windows 9x/NT 4.0\n");
    append_text("\ttest and initialize routines\n");
    append_text("\tLinux build: parallel port or simulated box\n");
    append_text("**********************************************************\n\n");

    m_strSysDrive = home_folder();
    append_text("Operating system ...\t--> Linux\n");

    // Any nonzero result counts as ready and is stored as 1, the value library_ready() and
    // is_enabled compare with.
    m_bLibReady = enableDLLmessages_PortwardInit(OnLibraryMessage) != 0 ? 1 : 0;

    // apply_command_line may overwrite port, choice and reference; only an empty command line
    // posts the start-up AutoSetup.
    if (apply_command_line(args, m_nPort, m_nPortChoice, m_fRefVoltage) == CommandLineKind::Empty)
        autosetup_posted_ = true;
}

void App::run_posted()
{
    if (!autosetup_posted_)
        return;
    // Cleared before running, so the posted setup happens at most once, even when execute refuses
    // it because the library is not ready.
    autosetup_posted_ = false;
    execute(MenuCommand::FileAutoSetup);
}

bool App::is_enabled(MenuCommand c) const
{
    // Only these four need port access; every other entry stays enabled without it.
    switch (c) {
    case MenuCommand::FileAutoSetup:
    case MenuCommand::FileSetup:
    case MenuCommand::InitPort3BC:
    case MenuCommand::TestCommand:
        return m_bLibReady == 1;
    default:
        return true;
    }
}

bool App::execute(MenuCommand c)
{
    if (!is_enabled(c))
        return false;
    // The library is held (the scope waiting for its trigger between two
    // slices): nothing else starts on the box until it is free.
    if (busy_ > 0 && c != MenuCommand::FileExit && c != MenuCommand::About)
        return false;
    switch (c) {
    case MenuCommand::FileAutoSetup: file_autosetup(); return true;
    case MenuCommand::FileSetup: file_setup(); return true;
    case MenuCommand::InitAutoSearch: init_device(0); return true;
    case MenuCommand::InitPort3BC: init_device(0x3BC); return true;
    case MenuCommand::InitPort378: init_device(0x378); return true;
    case MenuCommand::InitPort278: init_device(0x278); return true;
    // The only command whose own result is passed on: false when no box is initialised.
    case MenuCommand::TestCommand: return open_command();
    case MenuCommand::InitEeprom: init_eeprom(); return true;
    case MenuCommand::FileExit:
    case MenuCommand::About: return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

void App::file_autosetup()
{
    // Taken before the question, so the box stays held while the question is open.
    const BusyScope busy(*this);
    if (!fe_.ask_yes_no("Auto-Setup, auto searching for a device ?"))
        return;
    fe_.wait_cursor(true);
    // Both are reset before the call, which can fill them in; a nonzero result derives the menu
    // choice from the port found, and otherwise the choice is left as it was.
    m_nPort = 0;
    m_fRefVoltage = 0.0f;
    if (AutoSetup(1, 0, &m_nPort, &m_fRefVoltage) != 0)
        choice_from_port(m_nPort, m_nPortChoice);
    fe_.wait_cursor(false);
}

void App::file_setup()
{
    const BusyScope busy(*this);
    SetupDialogData proposed;
    proposed.port_choice = m_nPortChoice;
    proposed.ref_voltage = m_fRefVoltage;
    proposed.set_ref = false;
    const auto got = fe_.run_setup_dialog(proposed);
    if (!got)
        return;
    // The dialog has validated; a front end that did not gets the same answer
    // as the dialog would have given, and nothing reaches the library.
    if (got->port_choice < kChoice378 || got->port_choice > kChoiceSearch)
        return;
    if (got->set_ref && !ref_voltage_in_range(got->ref_voltage)) {
        fe_.message_box(kRefRangeMessage);
        return;
    }
    fe_.wait_cursor(true);
    // Stored before AutoSetup runs, so they stay even when the setup fails; a reference that is
    // not to be set is kept as 0.
    m_nPortChoice = got->port_choice;
    m_fRefVoltage = got->set_ref ? got->ref_voltage : 0.0f;
    int32_t search = 1;
    // A fixed choice turns the search off and sets m_nPort from the choice; only kChoiceSearch
    // passes search = 1.
    if (m_nPortChoice != kChoiceSearch) {
        search = 0;
        m_nPort = port_from_choice(m_nPortChoice);
    }
    if (AutoSetup(search, got->set_ref ? 1 : 0, &m_nPort, &m_fRefVoltage) != 0)
        choice_from_port(m_nPort, m_nPortChoice);
    fe_.wait_cursor(false);
}

void App::init_device(int32_t port)
{
    const BusyScope busy(*this);
    if (InitTarvenixDevice(port) == 1)
        return;
    // Port 0 is the search over the three addresses, hence the message naming all of them.
    switch (port) {
    case 0: fe_.message_box("Device not found at 3BCh, 378h, 278h"); break;
    case 0x3BC: fe_.message_box("Device not found at 3BCh"); break;
    case 0x378: fe_.message_box("Device not found at 378h"); break;
    case 0x278: fe_.message_box("Device not found at 278h"); break;
    default: fe_.message_box("Device not found"); break;
    }
}

void App::init_eeprom()
{
    const BusyScope busy(*this);
    // Only a result of 8 leads to the overwrite question, the case the message calls an EEPROM
    // holding data; any other result ends here with nothing asked.
    if (InitTarvenix_EEPROM(0) != 8)
        return;
    if (fe_.ask_yes_no("WARNING, EEPROM contains data. Overwrite ?"))
        InitTarvenix_EEPROM(1);
}

bool App::box_initialised() const
{
    return IsTarvenixInitialized() != 0;
}

bool App::open_command()
{
    if (!box_initialised()) {
        fe_.message_box("Device first has to be initialized");
        return false;
    }
    interp_->show_help();
    return true;
}

void App::command_execute(std::string_view typed)
{
    // the command field holds at most 254 characters; a zero ends the text
    std::string text(typed.substr(0, 254));
    // Cuts at the first zero byte: typed "ab\0cd" is echoed and run as "ab".
    text.resize(std::char_traits<char>::length(text.c_str()));
    append_text(text.c_str());
    append_text("\n");
    // The echo comes first; only the interpreter's run holds the library.
    const BusyScope busy(*this);
    interp_->execute(text);
}

TestCommandResult App::run_test_command(std::string_view typed)
{
    if (!is_enabled(MenuCommand::TestCommand))
        return TestCommandResult::Disabled;
    if (!box_initialised()) {
        fe_.message_box("Device first has to be initialized");
        return TestCommandResult::NotInitialised;
    }
    command_execute(typed);
    return TestCommandResult::Ran;
}

void App::close()
{
    if (closed_)
        return;
    closed_ = true;
    fe_.save_placement();
    if (m_bLibReady != 1)
        return;
    DeInitTarvenix();
    // The box is released before the log is written; the copy offer comes only when the library
    // reports its parameter file written.
    if (!console_.write_log_file(log_path)) {
        // Kept at once, as fprintf may change errno.
        const int err = errno;
        std::fprintf(stderr, "Quorin: could not write %s: %s\n", log_path.c_str(), std::strerror(err));
    }
    if (IsTarvenixParFileWritten() != 0)
        offer_diadem_copy();
}

void App::offer_diadem_copy()
{
    // The stored destination, or else a default below the home folder found in create().
    const std::string proposed = fe_.setting_text("DiademDir", "DestPath").value_or(default_copy_path(m_strSysDrive));
    const auto path = fe_.run_copy_dialog(proposed);
    if (!path)
        return;
    if (const char* refusal = copy_path_refusal(*path)) {
        // the library takes a zero-terminated path: a cut one would copy elsewhere
        fe_.message_box(refusal);
        return;
    }
    // Stored only once the path has passed the check, and before the copy runs.
    fe_.set_setting_text("DiademDir", "DestPath", *path);
    CopyParaAndLcbFiles2DiademDir(path->c_str());
}

}  // namespace quorin
