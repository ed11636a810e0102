/*
 * Runs the test commands typed at the console. execute upper-cases the line and looks the command
 * up by its first character in kCommands. parse_args then reads the arguments against the entry's
 * format and ranges, and the entry's member function is called. Handlers drive the box and report
 * by appending text through host_. Handlers that may run long first ask through confirm_long_call.
 * Looping handlers pass one step to loop, which repeats it until it returns false.
 */
#include "interpreter.h"

#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "box_calls.h"
#include "c_numbers.h"
#include "formulas.h"
#include "sampling_files.h"
#include "tarvenix.h"

namespace quorin {

// The values one command's format reads; conversion k lands in v[k] (the
// integers) or fv[k] (the floats). Every value lies in its command's range.
struct CommandArgs {
    // Indexed by the conversion's position in the format, not by its type: for "%u %f" the channel
    // lands in v[0] and the voltage in fv[1], and unused slots stay zero.
    int64_t v[4] = {};
    float fv[4] = {};
    unsigned u(int k) const { return static_cast<unsigned>(v[k]); }
    long li(int k) const { return static_cast<long>(v[k]); }
    unsigned long lu(int k) const { return static_cast<unsigned long>(v[k]); }
    float f(int k) const { return fv[k]; }
};

namespace {

constexpr char kRateCmd = '\xA7';   // the section sign in Windows-1252

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the arguments of `cmd` from `text`: each conversion takes the next
// blank-separated word, which must be a number whole and in its range (no
// value is half-read or cut to its field). Words behind the last one are
// not looked at. Returns false when one is missing or does not qualify.
bool parse_args(const Interpreter::Command& cmd, const char* text, CommandArgs& a)
{
    using R = Interpreter::Range;
    const char* p = text;
    int k = 0;
    for (const char* f = cmd.format; *f != '\0' && k < 4; ++f) {
        if (*f != '%')
            continue;
        ++f;
        if (*f == 'l')
            ++f;   // %li, %lu: the range says the width
        // Words split only at blanks, so a format without spaces such as "%u%u%u%u" still needs "D
        // 0 0 1 1" with blanks between the numbers.
        while (is_blank(*p))
            ++p;
        const char* start = p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
        const std::string_view word(start, static_cast<std::size_t>(p - start));
        // The line ended before this conversion, so too few arguments (e.g. "D 0 0 1") fail the
        // whole command.
        if (word.empty())
            return false;
        const R range = cmd.range[k];
        if (*f == 'f') {
            const auto d = read_decimal(word, false);
            // Values beyond float's range are refused instead of becoming infinity: 1e39 fails,
            // while 3.4e38 passes.
            if (!d || std::fabs(*d) > static_cast<double>(FLT_MAX))
                return false;
            a.fv[k] = static_cast<float>(*d);
        } else if (*f == 'i') {
            // Negative words are accepted only with range I32. With U8 a %i word must be 0..255,
            // with U16 0..65535, and every other range stops at INT32_MAX.
            const int64_t lo = range == R::I32 ? INT32_MIN : 0;
            const int64_t hi = range == R::U8 ? 0xFF : range == R::U16 ? 0xFFFF : INT32_MAX;
            const auto v = read_signed(word, lo, hi);
            if (!v)
                return false;
            a.v[k] = *v;
        } else {
            // %x words are read in base 16 and all others in base 10; only U32 reaches FFFFFFFFh.
            // So "H 1 F0 1000" reads gain 1, mux F0h and a count of 1000.
            const uint64_t hi = range == R::U8    ? 0xFF
                                : range == R::U16 ? 0xFFFF
                                : range == R::I32 ? static_cast<uint64_t>(INT32_MAX)
                                                  : 0xFFFFFFFFu;
            const auto v = read_unsigned(word, *f == 'x' ? 16 : 10, hi);
            if (!v)
                return false;
            a.v[k] = static_cast<int64_t>(*v);
        }
        ++k;
    }
    return k >= cmd.arg_count;
}

void pause_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

using R = Interpreter::Range;

// Each command character appears once, so find cannot be ambiguous. A null format means no
// arguments, and parse_args is skipped. The help strings are shown in this order and are also
// echoed when an argument line is rejected.
const Interpreter::Command Interpreter::kCommands[] = {
    {':', "%u %x %li", 3, {R::U8, R::U8, R::I32}, "007-ad-statistics                 :   <1/10/100><MUXh><COUNT>, : 1 ff 1000\n", &Interpreter::cmd_ad_stat},
    {kRateCmd, "%u", 1, {R::U16}, "Find max. TES-rate                \xA7   <\xB5s>, \xA7 3000\n", &Interpreter::cmd_find_rate},
    {'$', "%u", 1, {R::U16}, "TES-Sampling to file              $   <\xB5s>, $ 50\n", &Interpreter::cmd_sample_files},
    {'A', "%f", 1, {R::F32}, "set U0 voltage                    A   <VOLTAGE>, A 7.597\n", &Interpreter::cmd_u0},
    {'B', "%f", 1, {R::F32}, "set U1 voltage                    B   <VOLTAGE>, B 2.467>\n", &Interpreter::cmd_u1},
    {'C', nullptr, 0, {}, "read internal supply voltage UDC  C   \n", &Interpreter::cmd_udc},
    {'O', "%x", 1, {R::U8}, "output digital port P0            O   <DATAh>, O AF\n", &Interpreter::cmd_p0_out},
    {'I', nullptr, 0, {}, "input digital port P1             I   \n", &Interpreter::cmd_p1_in},
    {'D', "%u%u%u%u", 4, {R::U8, R::U8, R::U8, R::U8}, "Box Card Kestel-1 digital direction  D   <DIR><DIR><DIR><DIR>, D 0 0 1 1, in in out out\n", &Interpreter::cmd_kestel_dir},
    {'E', "%u%x", 2, {R::I32, R::U8}, "Box Card Kestel-1 digital out        E   <PORT 1/2/3><DATAh>, E 1 AF\n", &Interpreter::cmd_kestel_out},
    {'F', "%u", 1, {R::I32}, "Box Card Kestel-1 digital in         F   <PORT 1/2/3>, F 3\n", &Interpreter::cmd_kestel_in},
    {'G', "%x%x", 2, {R::U8, R::U8}, "get A/D-Voltage                   G   <GAIN=1/10/100><MUX=00..FFh>, G 1 F0\n", &Interpreter::cmd_adv},
    {'H', "%x%x%lu", 3, {R::U8, R::U8, R::I32}, "get A/D-Voltage mean value        H   <GAIN=1/10/100><MUX=00..FFh><COUNT>, H 1 F0 1000\n", &Interpreter::cmd_advm},
    {'S', nullptr, 0, {}, "5B temperature M1 type K, M2 RTD  S   \n", &Interpreter::cmd_temperature},
    {'T', nullptr, 0, {}, "get Ref-Voltage                   T   \n", &Interpreter::cmd_ref_voltage},
    {'J', "%u %f", 2, {R::U32, R::F32}, "set D/A-voltage                   J   <CHANNEL 1/2>, J 1 3.378\n", &Interpreter::cmd_da},
    {'K', "%u %f", 2, {R::U16, R::F32}, "put D/A-voltage bc kestel-1          K   <CHANNEL 1..8><VOLTAGE>, K 8 -3.568\n", &Interpreter::cmd_kestel_da},
    {'U', "%f", 1, {R::F32}, "set trigger voltage it1           U   <VOLTAGE>, U 21.764\n", &Interpreter::cmd_it1},
    {'M', nullptr, 0, {}, "set device to pwm/frequency mode  M   \n", &Interpreter::cmd_pwm_mode},
    {'N', "%x", 1, {R::U8}, "get pulseWith                     N   <MODE=0x0..0xAh>, N 0, Period Resolution125ns\n", &Interpreter::cmd_pulse_width},
    {'V', "%u", 1, {R::U16}, "get frequencY                     V   <GateX128\xB5s>, V 8, GateTime1024\xB5s\n", &Interpreter::cmd_frequency},
    {'P', nullptr, 0, {}, "set device to counter mode        P   \n", &Interpreter::cmd_counter_mode},
    {'Q', "%u %u", 2, {R::U8, R::U8}, "get 16-bit count                  Q   <CHANNEL 0/1/2><RESET 0/1>, Q 1 0\n", &Interpreter::cmd_count16},
    {'R', "%u %u", 2, {R::U8, R::U8}, "get 32-bit count                  R   <CHANNEL 0/1><RESET 0/1>, R 0 1\n", &Interpreter::cmd_count32},
    {'?', nullptr, 0, {}, "help                              ?\n\n", &Interpreter::cmd_help},
};

const Interpreter::Command* Interpreter::table(std::size_t* count)
{
    if (count != nullptr)
        *count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

// Linear search on the exact byte. execute upper-cases first, so lower-case letters find their
// entries, while ':', '$', '?' and the section sign match as typed.
const Interpreter::Command* Interpreter::find(char ch)
{
    for (const auto& c : kCommands)
        if (c.ch == ch)
            return &c;
    return nullptr;
}

void Interpreter::append(const char* text)
{
    host_.append_text(text);
}

void Interpreter::appendf(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vformat_c(buf, sizeof buf, format, ap);
    va_end(ap);
    host_.append_text(buf);
}

void Interpreter::show_help()
{
    append("\n");
    append("Cmdline help for test routines\n");
    append("---------------------------------\n\n");
    for (const auto& c : kCommands)
        append(c.help);
}

void Interpreter::execute(std::string_view typed)
{
    char text[256];
    // At most 254 typed characters are kept; anything longer is cut before parsing, so the buffer
    // always has room for the terminating zero.
    std::size_t n = typed.size() < 254 ? typed.size() : 254;
    std::memcpy(text, typed.data(), n);
    text[n] = '\0';
    n = std::strlen(text);
    if (n == 0)
        return;   // nothing typed: nothing to do
    // Only ASCII a..z are upper-cased, so a byte such as A7h reaches find unchanged.
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = static_cast<char>(text[i] - 'a' + 'A');

    const Command* cmd = find(text[0]);
    // Blanking the command character makes parse_args start on the arguments, which also lets them
    // follow it without a blank, as in "$50".
    text[0] = ' ';
    if (cmd == nullptr) {
        host_.beep();
        append("Sorry, this command is not implemented\n\n");
        return;
    }
    CommandArgs args;
    if (cmd->format != nullptr && !parse_args(*cmd, text, args)) {
        // Missing, unreadable or out of range: no undefined or wrapped value
        // reaches the box.
        append(cmd->help);
        append("\n");
        return;
    }
    (this->*cmd->run)(args);
}

namespace {

// The rate search's trials from `start` down (each records 24,576 samples
// at its interval), as the library steps them; their sampling time in
// seconds at the box's clock, when no trial fails early.
double rate_search_seconds(unsigned start)
{
    // Example from 800 µs: trials at 800, 700, ..., 200 (steps of 100), then 100, 99, ..., 21
    // (steps of 1). That totals 3500 + 4840 = 8340 µs, and times 24,576 samples about 205 seconds.
    double us = 0.0;
    for (unsigned interval = start; interval > 20;) {
        us += interval;
        // The step shrinks with the interval: by 1000 above 1000 µs, by 100 above 100 µs, and by 1
        // from 100 µs down.
        const unsigned step = interval > 1000 ? 1000 : interval > 100 ? 100 : 1;
        interval -= step;
    }
    return us * 24576.0 * 1e-6;
}

// Picks a readable unit: seconds below 2 minutes, minutes below 2 hours, hours with one decimal
// below 2 days, else days. E.g. 205 seconds reads "3 minutes".
std::string duration_text(double seconds)
{
    if (seconds < 120.0)
        return format_c("%.0f seconds", seconds);
    if (seconds < 2.0 * 3600.0)
        return format_c("%.0f minutes", seconds / 60.0);
    if (seconds < 2.0 * 86400.0)
        return format_c("%.1f hours", seconds / 3600.0);
    return format_c("%.1f days", seconds / 86400.0);
}

}  // namespace

// Returns zero for up to 50,000 conversions, which confirm_long_call always lets through. Above
// that, one real mean of 64 conversions is timed and scaled: if the 64 take 0.05 s, 100,000
// conversions estimate about 78 s and trigger the question.
double Interpreter::conversions_seconds(uint8_t gain, uint8_t mux, double conversions)
{
    // Below this many conversions no box takes a minute (even at 1 ms each);
    // above, a few are timed at the same input and gain.
    constexpr double kTimeAbove = 50000.0;
    constexpr int kProbe = 64;
    if (conversions <= kTimeAbove)
        return 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    (void)box::read_input_mean(gain, mux, kProbe);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    return took.count() / kProbe * conversions;
}

// Estimates of 60 s or less start without asking; a No to the question is reported on the console
// before returning false.
bool Interpreter::confirm_long_call(double seconds, const char* what)
{
    if (seconds <= 60.0)
        return true;
    const std::string q = std::string(what) + " takes about " + duration_text(seconds) +
                          " at the box's speed and cannot be stopped while it runs. Start it ?";
    if (host_.ask_yes_no(q))
        return true;
    append("--> not started\n\n");
    return false;
}

// check_cancel forgets the request it reports, so a request ends only the wait or loop that sees
// it. The newline closes the line the loop was writing.
bool Interpreter::cancelled()
{
    if (!host_.check_cancel())
        return false;
    append("\n");
    return true;
}

// Runs pass until it returns false, pausing host_.pass_wait_ms() after each continuing pass and
// moving the bar on every tenth pass. A pass that returns false skips the pause and goes straight
// to hiding the window.
template <class Pass>
void Interpreter::loop(Pass pass)
{
    host_.progress_show();
    for (unsigned long counter = 1;; ++counter) {
        if (!pass())
            break;
        pause_ms(host_.pass_wait_ms());
        if (counter % 10 == 0)
            host_.progress_step();
    }
    host_.progress_hide();
}

// --- commands without a loop ---------------------------------------------

void Interpreter::cmd_help(const CommandArgs&)
{
    show_help();
}

void Interpreter::cmd_find_rate(const CommandArgs& a)
{
    unsigned period = a.u(0);
    if (period < 25)
        period = 800;   // faster than the converter can go: start where it surely works
    if (!confirm_long_call(rate_search_seconds(period), "The search for the maximum TES-rate"))
        return;
    append("Please wait...(up to some minutes...)\n");
    const int32_t r = FindMaxTesRate(static_cast<uint16_t>(period));
    // One value carries three cases: 0 for a failed allocation, a negated error count, or the
    // found interval in µs.
    if (r == 0)
        append("Not enough memory to allocate buffer\n\n");
    else if (r < 0)
        appendf("WARNING: 24576 samples / %i errors, Start TES-Rate too fast --> slow down\n\n", -r);
    else
        appendf("OK --> maximum TES-Rate: %i \xB5s\n\n", r);
}

void Interpreter::cmd_sample_files(const CommandArgs& a)
{
    // At most 200 samples before the trigger, 50,000 waiting for it and 1,000
    // after it, one per period.
    if (!confirm_long_call(51200.0 * a.u(0) * 1e-6, "This sampling, when no trigger comes,"))
        return;
    // Channel list, ring of 24,576 16-bit samples, and the result: times and
    // volts of both channels as floats.
    std::unique_ptr<uint16_t[]> list(new (std::nothrow) uint16_t[600 / 2]());
    std::unique_ptr<uint16_t[]> ring(new (std::nothrow) uint16_t[49152 / 2]());
    std::unique_ptr<float[]> result(new (std::nothrow) float[81920 / 4]());
    // The nothrow forms yield null instead of throwing, so this one check covers all three
    // buffers: 300 list entries, 24,576 ring samples and 20,480 floats.
    if (!list || !ring || !result) {
        append("Memory allocation error, not enough memory\n");
        return;
    }
    list[0] = 2;
    list[1] = 0xE0F0;   // gain register for gain 1, inputs F0h
    list[2] = 0xE0F1;
    uint16_t trigger_index = 0;   // a run without trigger starts its reconstruction at ring index 0
    const uint16_t r = getADTesDat(list.get(), ring.get(), result.get(), kSamplesPerChannel,
                                   static_cast<uint16_t>(a.u(0)), 1, 100, 2.5f, 1, 50000, &trigger_index);
    // The files are written from the result buffer whatever getADTesDat returned, and the front
    // end is told afterwards even when writing reported errors.
    const auto errors = write_sampling_files(result.get(), host_.sampling_dir());
    for (const auto& e : errors)
        append(e.c_str());
    if (errors.empty())
        append("--> samples saved to files CHxVOLT.DAT and CHxTIME.DAT\n");
    // A return of 0 adds nothing; 1..FFFDh counts lost samples, FFFEh is a missing trigger and
    // FFFFh an A/D timeout.
    if (r >= 1 && r <= 0xFFFD)
        appendf("WARNING --> %u samples lost\n", static_cast<unsigned>(r));
    else if (r == 0xFFFE)
        append("ERROR --> no trigger, timeout\n");
    else if (r == 0xFFFF)
        append("ERROR --> A/D timeout\n");
    append("\n");
    host_.sampling_files_written();
}

void Interpreter::cmd_u0(const CommandArgs& a)
{
    append("\n");
    box::set_u0(a.f(0));
}

void Interpreter::cmd_u1(const CommandArgs& a)
{
    append("\n");
    box::set_u1(a.f(0));
}

void Interpreter::cmd_p0_out(const CommandArgs& a)
{
    append("\n");
    box::write_p0(static_cast<uint8_t>(a.u(0)));
}

void Interpreter::cmd_p1_in(const CommandArgs&)
{
    appendf("P1: %Xh\n\n", static_cast<unsigned>(box::read_p1()));
}

void Interpreter::cmd_kestel_dir(const CommandArgs& a)
{
    append("\n");
    box::card_directions(static_cast<uint8_t>(a.u(0)), static_cast<uint8_t>(a.u(1)), static_cast<uint8_t>(a.u(2)),
                         static_cast<uint8_t>(a.u(3)));
}

void Interpreter::cmd_kestel_out(const CommandArgs& a)
{
    append("\n");
    box::card_write(static_cast<int32_t>(a.u(0)), static_cast<uint8_t>(a.u(1)));
}

void Interpreter::cmd_kestel_in(const CommandArgs& a)
{
    const uint8_t v = box::card_read(static_cast<int32_t>(a.u(0)));
    appendf("Port %u: %Xh\n\n", a.u(0), static_cast<unsigned>(v));
}

void Interpreter::cmd_adv(const CommandArgs& a)
{
    const uint8_t mux = static_cast<uint8_t>(a.u(1));
    const float v = box::read_input(static_cast<uint8_t>(a.u(0)), mux);
    appendf("MUX: %02X   VOLTAGE: %f\n\n", static_cast<unsigned>(mux), static_cast<double>(v));
}

void Interpreter::cmd_advm(const CommandArgs& a)
{
    const uint8_t gain = static_cast<uint8_t>(a.u(0));
    const uint8_t mux = static_cast<uint8_t>(a.u(1));
    const auto count = static_cast<int32_t>(a.lu(2));
    // A count below 1 is estimated as one conversion, while the box call still receives the count
    // as read.
    if (!confirm_long_call(conversions_seconds(gain, mux, count < 1 ? 1.0 : count), "This mean value"))
        return;
    const float v = box::read_input_mean(gain, mux, count);
    appendf("MUX: %02X   VOLTAGE: %f\n\n", static_cast<unsigned>(mux), static_cast<double>(v));
}

void Interpreter::cmd_ref_voltage(const CommandArgs&)
{
    appendf("measured RefVoltage: %f\n\n", static_cast<double>(box::read_reference()));
}

void Interpreter::cmd_da(const CommandArgs& a)
{
    append("\n");
    // Any channel other than 1, including 0 or 3, selects output 2.
    const uint8_t output = a.u(0) == 1 ? 1 : 2;
    if (!box::set_output(output, a.f(1)))
        appendf("WARNING --> AO%u not set as asked: %f V is outside its range (limited) or it is not calibrated\n",
                static_cast<unsigned>(output), static_cast<double>(a.f(1)));
}

void Interpreter::cmd_kestel_da(const CommandArgs& a)
{
    append("\n");
    box::card_output(static_cast<uint16_t>(a.u(0)), a.f(1));
}

void Interpreter::cmd_it1(const CommandArgs& a)
{
    append("\n");
    box::set_it1(a.f(0));
}

void Interpreter::cmd_pwm_mode(const CommandArgs&)
{
    // Only a 0 from lcasetup counts as success; any other value prints the generic error.
    if (lcasetup("007CA003.LCB") == 0)
        append("-->LCA CONFIGURATION with '007ca003.lcb' done\n\n");
    else
        append("--> LCA CONFIGURATION ERROR\n\n");
}

void Interpreter::cmd_counter_mode(const CommandArgs&)
{
    if (lcasetup("007CA004.LCB") == 0)
        append("-->LCA CONFIGURATION with '007ca004.lcb' done\n\n");
    else
        append("--> LCA CONFIGURATION ERROR\n\n");
}

// --- looping commands ----------------------------------------------------

void Interpreter::cmd_ad_stat(const CommandArgs& a)
{
    const uint8_t gain = static_cast<uint8_t>(a.u(0));
    const uint8_t mux = static_cast<uint8_t>(a.u(1));
    const int32_t count = static_cast<int32_t>(a.li(2));
    // each call converts 2000 + count times (2001 for a count below 1)
    const double per_call = 2000.0 + (count < 1 ? 1.0 : count);
    if (!confirm_long_call(conversions_seconds(gain, mux, per_call), "Each statistics call"))
        return;
    // Each pass makes one statistics call and looks for a stop request only after it returns.
    loop([&] {
        getADmStat(gain, mux, count);
        return !cancelled();
    });
}

void Interpreter::cmd_udc(const CommandArgs&)
{
    loop([&] {
        if (cancelled())
            return false;
        appendf("-> Device supply voltage UDC+: %.2f Volt\n", static_cast<double>(box::read_supply()));
        return true;
    });
}

void Interpreter::cmd_count16(const CommandArgs& a)
{
    loop([&] {
        const uint16_t v = box::count16(static_cast<uint8_t>(a.u(0)), static_cast<uint8_t>(a.u(1)));
        appendf("Ch %1u --> %5u Counts\n", a.u(0), static_cast<unsigned>(v));
        return !cancelled();
    });
}

void Interpreter::cmd_count32(const CommandArgs& a)
{
    loop([&] {
        const uint32_t v = box::count32(static_cast<uint8_t>(a.u(0)), static_cast<uint8_t>(a.u(1)));
        appendf("Ch %1u --> %10lu Counts\n", a.u(0), static_cast<unsigned long>(v));
        return !cancelled();
    });
}

void Interpreter::cmd_temperature(const CommandArgs&)
{
    append("5B temperature measurement, press any key to abort...\n");
    loop([&] {
        // Both modules are averaged over 1000 conversions at gain 1; e.g. 2.5 V gives 625.0 degC
        // for type K (2.5 * 290 - 100) and 0.0 degC for the RTD (2.5 * 40 - 100).
        const double t1 = temperature_type_k(box::read_input_mean(1, 0xF0, 1000));
        appendf("M1 Temperature Type K, -100..1350\xB0" "C: %+.1f \xB0" "C\n", t1);
        const double t2 = temperature_rtd(box::read_input_mean(1, 0x0F, 1000));
        appendf("M2 Temperature RTD, -100..100\xB0" "C:     %+.1f \xB0" "C\n", t2);
        return !cancelled();
    });
}

void Interpreter::cmd_pulse_width(const CommandArgs& a)
{
    const uint8_t mode = static_cast<uint8_t>(a.u(0));
    append("PWM in progress - waiting for trigger, press any key to abort...\n");
    loop([&] {
        if (cancelled())
            return false;
        // Starting at -1 forces at least one poll. Both -1 and -2 are treated as not finished, so
        // polling goes on until another value arrives or the user stops.
        float v = -1.0f;
        box::start_pulse(mode);
        while (v == -1.0f || v == -2.0f) {
            v = box::pulse(mode);
            if (cancelled()) {
                append("\n");
                return false;
            }
        }
        // -3 reports an overflow; any other negative value prints nothing, and the loop starts a
        // new measurement.
        if (v == -3.0f)
            append("Out of Range --> Counter Overflow\n");
        else if (v >= 0.0f)
            appendf("Pulsewith: %fs      %fms      %f\xB5s\n", static_cast<double>(v),
                    static_cast<double>(v * 1000), static_cast<double>(v * 1000000));
        return true;
    });
}

void Interpreter::cmd_frequency(const CommandArgs& a)
{
    const uint16_t gate = static_cast<uint16_t>(a.u(0));
    append("FM in progress, press any key to abort...\n");
    loop([&] {
        box::start_frequency(gate);
        float v = -1.0f;
        // Only -1 keeps this wait going; -2 and -3 end it as the overflow and underflow reports.
        while (v == -1.0f) {
            v = box::frequency(gate);
            // a gate that never closes must not hold the program: the user can stop the wait
            if (v == -1.0f && cancelled()) {
                append("\n");
                return false;
            }
        }
        if (v == -2.0f)
            append("Out of Range --> Counter Overflow\n");
        else if (v == -3.0f)
            append("Null-Count --> Counter Underflow\n");
        else if (v >= 0.0f)
            appendf("Frequency: %fHz      %fKHz      %fMHz\n", static_cast<double>(v),
                    static_cast<double>(v / 1000), static_cast<double>(v / 1000000));
        return !cancelled();
    });
}

}  // namespace quorin
