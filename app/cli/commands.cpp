// The short commands: info, setup, out, dio, rate.
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <tarvenix.h>

#include "cli.h"
#include "numbers.h"
#include "session.h"

namespace tvcli {

// Tries the next argument as this option in two spellings. The exact name takes two arguments, so
// "--port" "3bc" yields "3bc" and advances by two. "name=value" takes one, so "--port=3bc" yields
// "3bc" and advances by one. Any other argument leaves the position unchanged and returns no
// value, so a caller can try several options in turn.
std::optional<std::string> Args::option(const std::string& name)
{
    if (done())
        return std::nullopt;
    const std::string& a = a_[i_];
    if (a == name) {
        // A name given as the last argument, with nothing after it, throws a usage error rather
        // than returning no value. It is therefore never reported as an unexpected argument.
        if (i_ + 1 >= a_.size())
            throw UsageError(name + " needs a value");
        i_ += 2;
        return a_[i_ - 1];
    }
    // The length test guarantees that a[name.size()] exists. Requiring '=' there rejects longer
    // names that merely start with this one, such as "--portx". "--port=" yields an empty value.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        ++i_;
        return a.substr(name.size() + 1);
    }
    return std::nullopt;
}

bool Args::flag(const std::string& name)
{
    if (!done() && a_[i_] == name) {
        ++i_;
        return true;
    }
    return false;
}

// Strips one "0x"/"0X" prefix and one trailing "h"/"H", lowercases ASCII letters, then compares
// against the three fixed addresses. For example, "0x3BCh" becomes "3BC", then "3bc", then 0x3BC.
// The error message quotes the text as given.
int port_argument(const std::string& text)
{
    if (text == "auto")
        return 0;
    std::string t = text;
    // The size test means a bare "0x" is not stripped; it then fails the comparisons as an unknown
    // port.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (!t.empty() && (t.back() == 'h' || t.back() == 'H'))
        t.pop_back();
    for (char& c : t)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (t == "378")
        return 0x378;
    if (t == "3bc")
        return 0x3BC;
    if (t == "278")
        return 0x278;
    throw UsageError("port '" + text + "': expected auto, 378, 3bc or 278");
}

namespace {

[[noreturn]] void unexpected(const std::string& arg)
{
    throw UsageError("unexpected argument '" + arg + "'");
}

std::string json_string(const std::string& s)
{
    std::string j = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            j += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            j += b;
            continue;
        }
        j += c;
    }
    return j + "\"";
}

}  // namespace

int cmd_info(Args& a)
{
    bool json = false;
    int port = 0;
    // Options may come in any order. A repeated option keeps its last value, and the first
    // argument matching nothing throws.
    while (!a.done()) {
        if (a.flag("--json"))
            json = true;
        else if (auto p = a.option("--port"))
            port = port_argument(*p);
        else
            unexpected(a.peek());
    }
    Session s;
    s.open();
    // A port of 0 lets the initialisation search for the box; the facts are read only after it.
    s.init(port);
    const BoxFacts f = s.facts();
    const std::string backend = backend_name();
    if (json) {
        // In JSON the family is derived from the device code: 0 gives "unknown", otherwise "newer"
        // or "older". The plain text uses family() instead.
        std::printf("{\"port\": %s, \"family\": %s, \"device_code\": %s, \"calibration\": %s, \"backend\": %s}\n",
                    json_string(f.port_text()).c_str(), json_string(f.device_code == 0 ? "unknown" : f.newer_family() ? "newer" : "older").c_str(),
                    json_string(f.device_code_text()).c_str(), json_string(f.calibration).c_str(),
                    json_string(backend).c_str());
    } else {
        std::printf("port %s\nfamily %s\ndevice code %s\ncalibration %s\nbackend %s\n", f.port_text().c_str(),
                    f.family().c_str(), f.device_code_text().c_str(), f.calibration.c_str(), backend.c_str());
    }
    return kDone;
}

int cmd_setup(Args& a)
{
    int port = 0;
    float ref = 0.0f;
    bool yes = false;
    while (!a.done()) {
        if (auto p = a.option("--port")) {
            port = port_argument(*p);
        } else if (auto r = a.option("--ref")) {
            const auto v = tvfmt::read_double(*r);
            // The negated comparison also rejects NaN. The accepted range is above 0 up to and
            // including 10 V.
            if (!v || !(*v > 0.0) || *v > 10.0)
                throw UsageError("reference voltage '" + *r + "': expected the value on the box, above 0 and at most 10 V");
            ref = static_cast<float>(*v);
        } else if (a.flag("--yes")) {
            yes = true;
        } else {
            unexpected(a.peek());
        }
    }
    // Checked before any session exists, so refusing here leaves the box untouched and exits with
    // 2.
    if (!yes && !::isatty(STDIN_FILENO))
        throw UsageError("stdin is not a terminal: give --yes to answer the setup's questions with yes");
    Session::set_answer_yes(yes);
    Session s;
    s.open();
    int32_t found = port;
    float volts = ref;
    // The first argument is 1 for a search (port 0) and 0 for a given port. found and volts start
    // from the arguments and are printed afterwards as the setup's result. Only a return of 1
    // counts as success.
    if (AutoSetup(port == 0 ? 1 : 0, 0, &found, &volts) != 1)
        throw BoxError("the automatic setup failed");
    // Only the low 16 bits of found are printed, in hexadecimal with the same "h" suffix the port
    // arguments accept.
    std::printf("setup done: box at port %Xh, reference %s V\n", unsigned(found & 0xFFFF),
                tvfmt::float_text(volts).c_str());
    return kDone;
}

int cmd_out(Args& a)
{
    std::string name, value;
    bool clamp = false;
    // The first non-option argument is the output and the second is the voltage. An argument that
    // looks like an option but reads as a number, such as "-1.5", is taken as the voltage, so
    // negative values work. --clamp may stand anywhere.
    while (!a.done()) {
        if (a.flag("--clamp"))
            clamp = true;
        else if (name.empty() && !a.next_is_option())
            name = a.next();
        else if (value.empty() && (!a.next_is_option() || tvfmt::read_double(a.peek())))
            value = a.next();
        else
            unexpected(a.peek());
    }
    if (name != "ao1" && name != "ao2")
        throw UsageError(name.empty() ? "no output given" : "output '" + name + "': expected ao1 or ao2");
    if (value.empty())
        throw UsageError("no voltage given");
    const auto v = tvfmt::read_double(value);
    if (!v)
        throw UsageError("voltage '" + value + "' is not a number");
    const int out = name == "ao1" ? 1 : 2;

    Session s;
    s.open();
    // The range is that of the stored calibration: checked before the box
    // is touched, so a refused value changes nothing.
    const BoxFacts f = s.facts();
    tvfmt::OutputRange range;
    const tvfmt::OutputCalibration cal = tvfmt::output_range(f, out, &range);
    if (cal == tvfmt::OutputCalibration::missing)
        throw BoxError("no calibration of " + name + " in the parameter file: run 'tarvenix setup'");
    if (cal == tvfmt::OutputCalibration::failed)
        throw BoxError(name + " could not be calibrated by the last setup");
    const double lo = range.lo, hi = range.hi;
    double volts = *v;
    // For example, with a range of 0 to 5 V, a value of 6 becomes 5 under --clamp. Without --clamp
    // it is a usage error, and the box has not been initialised yet.
    if (volts < lo || volts > hi) {
        if (!clamp)
            throw UsageError(name + " " + value + " V is outside the output's range " + tvfmt::fixed_text(lo, 3) +
                             " to " + tvfmt::fixed_text(hi, 3) + " V (--clamp sets the nearest end)");
        volts = volts < lo ? lo : hi;
    }
    s.init(0);
    if (putDAVolt(static_cast<uint8_t>(out), static_cast<float>(volts), 1) != 0 && !clamp)
        throw BoxError(name + " could not be set to " + value + " V");
    // The session is told to keep the box as it is, which lets the output hold its value after the
    // program ends.
    s.keep_box_state();
    return kDone;
}

namespace {

struct PortName {
    const char* name;
    int card;   // 0 = the box's own P0/P1, else expansion port 1-3
};

const PortName kPorts[] = {{"p0", 0}, {"p1", 0}, {"card1", 1}, {"card2", 2}, {"card3", 3}};

// Only two return codes are told apart: 0x10 means the logic file is missing, and any value other
// than 8 means no card answered.
void need_card()
{
    // loads the card's logic again and tells whether a card answers
    const uint16_t r = lcaMM0setup("012CA000.LCB", 0);
    if (r == 0x10)
        throw BoxError("the expansion card's logic file 012CA000.LCB is missing");
    if (r != 8)
        throw BoxError("no expansion card answers");
}

}  // namespace

int cmd_dio(Args& a)
{
    if (a.done())
        throw UsageError("expected read or write");
    const std::string verb = a.next();
    if (verb != "read" && verb != "write")
        throw UsageError("'" + verb + "': expected read or write");
    if (a.done())
        throw UsageError("no port given");
    const std::string port = a.next();
    // p stays null for a name outside the table, and that case is reported just below.
    const PortName* p = nullptr;
    for (const PortName& q : kPorts)
        if (port == q.name)
            p = &q;
    if (p == nullptr)
        throw UsageError("port '" + port + "': expected p0, p1, card1, card2 or card3");
    if (verb == "read") {
        // The direction checks come before the box is opened, so a wrong port costs no
        // initialisation.
        if (port == "p0")
            throw UsageError("p0 is the output port: it cannot be read back (read p1)");
        if (!a.done())
            unexpected(a.peek());
        Session s;
        s.open();
        s.init(0);
        uint8_t v = 0;
        if (p->card == 0) {
            v = GetDigitalPortP1();
        } else {
            need_card();
            v = BcKestel1GetDigitalPort(p->card);
        }
        std::printf("%s 0x%02X\n", p->name, unsigned(v));
        return kDone;
    }
    if (port == "p1")
        throw UsageError("p1 is the input port: write p0");
    if (a.done())
        throw UsageError("no value given");
    const std::string text = a.next();
    if (!a.done())
        unexpected(a.peek());
    // The upper bound of 0xFF rejects values that would not fit in one port byte.
    const auto v = tvfmt::read_unsigned(text, 0xFF);
    if (!v)
        throw UsageError("value '" + text + "': expected 0-255 (decimal, 0x.., ..h or 0b..)");
    Session s;
    s.open();
    s.init(0);
    if (p->card == 0) {
        SetDigitalPortP0(static_cast<uint8_t>(*v));
    } else {
        need_card();
        // direction flags: 1 -> port 1, 2 -> port 2, 3 and 4 -> the two
        // halves of port 3; the other ports stay inputs as the
        // initialisation left them
        BcKestel1SetDigitalPortDir(p->card == 1, p->card == 2, p->card == 3, p->card == 3);
        BcKestel1SetDigitalPort(p->card, static_cast<uint8_t>(*v));
    }
    s.keep_box_state();
    return kDone;
}

int cmd_rate(Args& a)
{
    // The default is 100 us; --start accepts 21 to 65535 microseconds.
    uint16_t start = 100;
    while (!a.done()) {
        if (auto v = a.option("--start")) {
            const auto n = tvfmt::read_unsigned(*v, 0xFFFF);
            if (!n || *n < 21)
                throw UsageError("--start '" + *v + "': expected 21-65535 microseconds");
            start = static_cast<uint16_t>(*n);
        } else {
            unexpected(a.peek());
        }
    }
    Session s;
    s.open();
    s.init(0);
    const int32_t r = FindMaxTesRate(start);
    // A positive result is the interval found, in microseconds; 0 means memory ran out; a negative
    // result is the sampling result at the start interval, negated.
    if (r == 0)
        throw BoxError("out of memory in the rate search");
    if (r < 0)
        throw BoxError("already " + std::to_string(start) + " us loses samples (sampling result " +
                       std::to_string(-r) + "): try a longer --start");
    // The rate is 1e6 divided by the interval; for example, 25 us gives 40000 samples/s.
    std::printf("interval %d us\nrate %s samples/s\n", r, tvfmt::fixed_text(1e6 / r, 0).c_str());
    return kDone;
}

}  // namespace tvcli
