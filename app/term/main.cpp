// quorin-term: Quorin on a terminal. Menu commands are words, test commands
// are typed as in the command dialog; the console is stdout; questions and
// message boxes are prompts on stderr answered from stdin, so a file of
// commands and answers gives a reproducible session.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "c_numbers.h"
#include "cmdline.h"
#include "code_page.h"
#include "library_version.h"
#include "setup_commands.h"
#include "term_frontend.h"

using quorin::App;
using quorin::MenuCommand;
using quorin_term::TermFrontend;

namespace {

// The frontend used by the extern "C" hooks that the library calls; it points at main's
// TermFrontend only while that exists, and while it is null the hooks do nothing or answer no.
TermFrontend* g_term = nullptr;

// Printed by the help word and, after the usage text, by --help.
const char* const kWordsHelp =
    "Menu commands:\n"
    "  autosetup              File > AutoSetup (search the box, set it up)\n"
    "  setup [port] [ref]     File > Setup: port 378, 3bc, 278 or auto; ref 4.4..4.8 V sets the reference\n"
    "  init [auto|3bc|378|278]  Test > Initialize Device (default auto)\n"
    "  eeprom                 Test > Initialize EEPROM\n"
    "  command                Test > Command: show the test command help, then test commands until 'exit'\n"
    "  <test command>         any test command directly, e.g. G 1 F0 ('?' lists them)\n"
    "  loop N                 in a script: looping commands stop at their N-th cancel check (default 10)\n"
    "  about                  About Quorin\n"
    "  help                   this text\n"
    "  exit                   close: release the box, write Quorin.log, offer the DIAdem copy\n"
    "A running looping command stops at any key or Ctrl-C.\n"
    "Exit status: 0 closed, 1 the library could not get port access (no Quorin.log).\n";

const char* const kUsage =
    "usage: quorin-term [PORT REF KPRZ X Y]\n"
    "       quorin-term --help | --version\n"
    "\n"
    "Quorin on a terminal: the window program's menu commands as words, test commands as\n"
    "typed in its command dialog. Commands come from stdin, one a line (so a file of commands\n"
    "and answers is a script); the console goes to stdout, questions to stderr, and the\n"
    "console to Quorin.log at the end. Without arguments it offers the automatic setup at\n"
    "the start; the five arguments with KPRZ set the port (hexadecimal) and the reference\n"
    "voltage that the setup proposes. At the prompt, 'help' lists the words.\n"
    "\n"
    "Exit status: 0 closed (exit, end of input, Ctrl-C at the prompt, SIGTERM, SIGHUP),\n"
    "1 the library could not get port access (no log written), 2 usage.\n"
    "Environment: TARVENIX_BACKEND (direct, ppdev, sim), TARVENIX_DIR, TARVENIX_SIM_BOX.\n";

std::string versions_text()
{
    return std::string("quorin-term " QUORIN_VERSION "\nlibrary ") + tvfmt::library_version() + "\n";
}

std::vector<std::string> words_of(const std::string& line)
{
    return quorin::split_blanks(line);
}

// Returns whether the command ran; a refusal is explained only when the command is disabled.
bool run_menu(App& app, MenuCommand c)
{
    if (app.execute(c))
        return true;
    if (!app.is_enabled(c))
        g_term->message_box("Not available: the library could not get port access (see the console).");
    return false;
}

// Test > Command: test commands until "exit" (the dialog's Exit button).
void command_mode(App& app, TermFrontend& fe)
{
    // g_interrupted is cleared before each prompt, so an earlier Ctrl-C does not end the mode, but
    // a Ctrl-C or end of input while reading does. Lines are converted to cp1252 before they are
    // compared with exit and executed.
    for (;;) {
        quorin_term::g_interrupted = 0;   // a Ctrl-C that came during the last command is spent
        auto line = fe.read_command("command> ");
        if (!line || quorin_term::g_interrupted)
            return;
        const std::string text = quorin::utf8_to_cp1252(*line);
        if (text == "exit")
            return;
        app.command_execute(text);
    }
}

// Returns false when the session is to end.
bool dispatch(App& app, TermFrontend& fe, const std::string& line)
{
    // The first word decides. Menu words run their menu commands. Any other line whose first word,
    // after conversion to cp1252, is one character goes to run_test_command, which falls back to
    // the TestCommand menu command when test commands are disabled. A longer unknown word only
    // prints a hint.
    const auto w = words_of(line);
    if (w.empty())
        return true;
    const std::string& word = w[0];
    if (word == "exit" || word == "quit")
        return false;
    if (word == "help") {
        fe.say(kWordsHelp);
    } else if (word == "about") {
        fe.say("About Application Quorin.exe\n  Quorin for Windows 9x/NT 4.0\n  ----------------------------\n"
               "  test and initialize routines\n  Version 3.4, 06 july 2000\n  Linux terminal front end\n"
               "  Program " QUORIN_VERSION ", library " + tvfmt::library_version() + "\n");
    } else if (word == "autosetup") {
        run_menu(app, MenuCommand::FileAutoSetup);
    } else if (word == "setup") {
        // The setup arguments are set only around this one run, so a later setup without arguments
        // does not see them.
        fe.set_setup_args(std::vector<std::string>(w.begin() + 1, w.end()));
        run_menu(app, MenuCommand::FileSetup);
        fe.set_setup_args({});
    } else if (word == "init") {
        // init alone searches automatically; 3bc and 3BC are both accepted.
        const std::string where = w.size() > 1 ? w[1] : "auto";
        MenuCommand c;
        if (where == "auto")
            c = MenuCommand::InitAutoSearch;
        else if (where == "3bc" || where == "3BC")
            c = MenuCommand::InitPort3BC;
        else if (where == "378")
            c = MenuCommand::InitPort378;
        else if (where == "278")
            c = MenuCommand::InitPort278;
        else {
            fe.message_box("init: auto, 3bc, 378 or 278");
            return true;
        }
        run_menu(app, c);
    } else if (word == "eeprom") {
        run_menu(app, MenuCommand::InitEeprom);
    } else if (word == "command") {
        // Command mode starts only when the menu command ran.
        if (run_menu(app, MenuCommand::TestCommand))
            command_mode(app, fe);
    } else if (word == "loop") {
        // Only loop followed by exactly one number above 0 is taken; loop alone, loop 0 or extra
        // words give the message.
        const auto n = w.size() == 2 ? quorin::read_unsigned(w[1], 10, 0xFFFFFFFFu) : std::nullopt;
        if (n && *n > 0)
            fe.set_script_cancel_at(static_cast<unsigned>(*n));
        else
            fe.message_box("loop: a number of cancel checks, at least 1");
    } else if (const std::string text = quorin::utf8_to_cp1252(line); words_of(text)[0].size() != 1) {
        // a test command is one character; a mistyped word must not act on the box
        fe.say("unknown command, type help\n");
    } else {
        // a test command typed directly, as in the command dialog
        if (app.run_test_command(text) == quorin::TestCommandResult::Disabled)
            run_menu(app, MenuCommand::TestCommand);
    }
    // Every word other than exit and quit continues the session.
    return true;
}

}  // namespace

// Host hooks: the library's own question, error box and sounds.
extern "C" {
// Without a frontend the question is answered no; the caption is not shown, and a null text is
// asked as empty.
__attribute__((visibility("default"))) int tarvenix_host_question(const char* caption, const char* text)
{
    if (g_term == nullptr)
        return 0;
    (void)caption;
    return g_term->ask_yes_no(text != nullptr ? text : "") ? 1 : 0;
}

// Shown on the console as "[caption] text", with null strings printed as empty.
__attribute__((visibility("default"))) void tarvenix_host_error_box(const char* caption, const char* text)
{
    if (g_term != nullptr)
        g_term->say(std::string("[") + (caption != nullptr ? caption : "") + "] " + (text != nullptr ? text : "") + "\n");
}

__attribute__((visibility("default"))) void tarvenix_host_beep(int)
{
    if (g_term != nullptr)
        g_term->beep();
}
}

// --help, -h and --version act only as the sole argument and start nothing. Any other first
// argument beginning with -- exits with 2, and all other arguments go to App::create. The exit
// status is 0 when the library got port access and 1 otherwise.
int main(int argc, char** argv)
{
    // Asked for help or the versions, the program starts nothing: no box, no
    // settings, no log.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kWordsHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(versions_text().c_str(), stdout);
        return 0;
    }
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        std::fprintf(stderr, "quorin-term: unknown option '%s'\n%s", argv[1], kUsage);
        return 2;
    }
    quorin_term::install_signal_handlers();
    // stdout is unbuffered, so console output appears at once beside the prompts on stderr.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    TermFrontend fe;
    g_term = &fe;
    int rc = 0;
    {
        // The App lives in an inner block, so it is destroyed while g_term still points at fe.
        App app(fe);
        app.create(quorin::join_args(argc, argv));
        if (!app.close_requested()) {
            app.run_posted();
            if (fe.interactive())
                fe.say("Type help for the list of commands.\n");
            // Each prompt starts with g_interrupted cleared; end of input, exit or quit, or a set
            // g_terminate ends the loop.
            for (;;) {
                quorin_term::g_interrupted = 0;
                auto line = fe.read_command("quorin> ");
                if (!line) {
                    if (fe.interactive())
                        fe.say("\n");
                    break;
                }
                if (!dispatch(app, fe, *line) || quorin_term::g_terminate)
                    break;
            }
        }
        // Cleared so that a Ctrl-C left over from the session is not seen by close.
        quorin_term::g_interrupted = 0;
        app.close();
        rc = app.library_ready() ? 0 : 1;
    }
    g_term = nullptr;
    return rc;
}
