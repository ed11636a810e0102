/*
 * Connects the command-line tool to the library: every library text passes through keep_text into
 * one process-wide buffer, which is echoed to stderr at once when verbose is set, and take_texts
 * hands the buffer over and leaves it empty. The exported host hooks let the library ask questions
 * and report diagnostics and error boxes, and --yes answers every question. A Session counts port
 * access as open only after open() succeeds, and its destructor then releases the box unless
 * keep_box_state() was called.
 */
#include "session.h"

#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <tarvenix.h>


namespace {

// Grows until take_texts swaps it out; the sink and the hooks all append here.
std::string g_texts;
bool g_verbose = false;
bool g_yes = false;

void keep_text(const char* text)
{
    if (text == nullptr)
        return;
    g_texts += text;
    if (g_verbose) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

void sink(const char* text)
{
    keep_text(text);
}

}  // namespace

// Host hooks: the library finds them in the executable (ENABLE_EXPORTS).
extern "C" {

__attribute__((visibility("default"))) int tarvenix_host_question(const char* caption, const char* text)
{
    // With --yes every question is answered 1 before the terminal is checked at all.
    if (g_yes)
        return 1;
    // only asked on a terminal: the setup refuses to start on another stdin
    // without --yes
    if (!::isatty(STDIN_FILENO))
        return 0;
    std::fprintf(stderr, "%s: %s [y/N] ", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return 0;
    // Only a first character y or Y counts as yes; an empty line or end of input gives 0.
    return line[0] == 'y' || line[0] == 'Y';
}

__attribute__((visibility("default"))) void tarvenix_host_diagnostic(const char* text)
{
    keep_text(text);
    // A newline anywhere in the text stops the added one: "a\nb" is kept as it is, while "a"
    // becomes "a\n".
    if (text != nullptr && std::strchr(text, '\n') == nullptr)
        keep_text("\n");
}

__attribute__((visibility("default"))) void tarvenix_host_error_box(const char* caption, const char* text)
{
    keep_text(caption);
    keep_text(": ");
    keep_text(text);
    keep_text("\n");
}

__attribute__((visibility("default"))) void tarvenix_host_beep(int) {}

}  // extern "C"

namespace tvcli {

void Session::set_verbose(bool v)
{
    g_verbose = v;
}

void Session::set_answer_yes(bool v)
{
    g_yes = v;
}

std::string Session::take_texts()
{
    std::string t;
    t.swap(g_texts);
    return t;
}

Session::Session() = default;

Session::~Session()
{
    // A failed open() leaves open_ false, so nothing is released; after a successful open() the
    // box is still released when init() has thrown.
    if (open_ && !keep_)
        DeInitTarvenix();
}

void Session::open()
{
    if (enableDLLmessages_PortwardInit(sink) != 1)
        throw BoxError("no access to the port (TARVENIX_BACKEND=" + backend_name() + ")");
    open_ = true;
}

void Session::init(int port)
{
    if (InitTarvenixDevice(port) != 1)
        throw BoxError("the box could not be initialised from its stored calibration "
                       "(no box, or no setup yet: run 'tarvenix setup')");
}

BoxFacts Session::facts() const
{
    return tvfmt::read_box_facts(data_dir());
}

std::string Session::data_dir() const
{
    char buf[4096];
    if (GetTarvenixDllDir(buf, sizeof buf) != 1)
        return "";
    return buf;
}

std::string backend_name()
{
    const char* b = std::getenv("TARVENIX_BACKEND");
    // An empty value counts as unset.
    return b != nullptr && *b != '\0' ? b : "direct";
}

}  // namespace tvcli
