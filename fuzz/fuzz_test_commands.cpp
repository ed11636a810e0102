// The test command interpreter with arbitrary command texts, on a simulated
// box that the program has set up once (File > AutoSetup answered Yes), as
// the command dialog's "Execute" runs them. The box and the library keep
// their state from one input to the next, as in a session of the program.
//
// Each input stays short: the front end reports a stop at the second cancel
// check (a looping command runs its body once and stops), passes do not wait,
// and inputs that only make the box work longer are left out: counts of the
// averaging commands above kMaxCount, sampling intervals above
// kMaxSamplingUs and rate searches starting anywhere but 25..kMaxRateStartUs
// (the simulated box runs in step with its own clock, so a 65535 µs sampling
// interval costs minutes, a search from 800 µs half a minute). Files the sampling command writes
// and the log go to the private directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app.h"
#include "fuzz_common.h"
#include "interpreter.h"
#include "scripted_frontend.h"
#include "sim/box.h"
#include "tarvenix.h"

namespace {

constexpr unsigned long kMaxCount = 4096;
constexpr unsigned kMaxSamplingUs = 100;
constexpr unsigned kMaxRateStartUs = 30;

std::unique_ptr<tvsim::Box> g_box;
apptest::ScriptedFrontend* g_fe = nullptr;
quorin::App* g_app = nullptr;

// Whether the text asks for more work than the limits above, its numbers
// read with the command's own format as the interpreter reads them.
bool too_long(const std::string& typed)
{
    if (typed.empty())
        return false;
    std::string text = typed;
    char c = text[0];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    text[0] = ' ';
    unsigned a = 0, b = 0;
    long n = 0;
    unsigned long un = 0;
    if (c == ':')
        return std::sscanf(text.c_str(), "%u %x %li", &a, &b, &n) == 3 && n > static_cast<long>(kMaxCount);
    if (c == 'H')
        return std::sscanf(text.c_str(), "%x%x%lu", &a, &b, &un) == 3 &&
               static_cast<int32_t>(un) > static_cast<int32_t>(kMaxCount);
    if (c == '$')
        return std::sscanf(text.c_str(), "%u", &a) == 1 && static_cast<uint16_t>(a) > kMaxSamplingUs;
    if (c == '\xA7')
        return std::sscanf(text.c_str(), "%u", &a) == 1 && (a < 25 || static_cast<uint16_t>(a) > kMaxRateStartUs);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::fresh_state();
    fuzzing::link_bitstreams();
    g_box = fuzzing::attach_box("adc.noise = 0\nadc.in0 = dc 1.5\n");
    g_fe = new apptest::ScriptedFrontend;
    g_app = new quorin::App(*g_fe);
    g_app->log_path = fuzzing::work_dir() + "Quorin.log";
    g_app->sampling_dir = fuzzing::work_dir();
    g_app->pass_wait_ms = 0;
    g_app->create("-");
    g_fe->answers = {true};
    g_app->file_autosetup();
    if (IsTarvenixInitialized() != 1) {
        std::fprintf(stderr, "the simulated box did not set up:\n%s", g_app->console().text().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    if (too_long(typed.substr(0, 254)))
        return 0;
    g_fe->calls.clear();
    g_fe->boxes.clear();
    g_fe->questions.clear();
    g_fe->cancel_checks = 0;
    g_fe->cancel_at = 2;
    g_app->command_execute(typed);
    return 0;
}
