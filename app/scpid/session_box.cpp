// The box commands of a session: readings, outputs, digital ports, the
// timer block and the automatic setup.
#include "instrument.h"

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "channels.h"

namespace scpid {

namespace {

// Readings whose magnitude is above this mean the converter did not answer; only the exact value
// 99.999 is let through beyond it.
constexpr float kInvalidVolts = 20.0f;  // beyond: the converter did not answer

}  // namespace

// ---- measuring and controlling ----------------------------------------------------

void Session::meas_volt(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 1, 1))
        return;
    // Every name is resolved before the box is touched, so (@in0,foo) ends in -224 "unknown
    // channel foo" with no reading taken.
    const auto names = scpi::read_channel_list(u.params[0]);
    if (!names) {
        push_error(-104, "expected a channel list such as (@in0,in1)");
        return;
    }
    if (names->size() > 64) {
        push_error(-223, "at most 64 channels");
        return;
    }
    std::vector<tvfmt::Channel> channels;
    for (const std::string& n : *names) {
        const auto c = tvfmt::channel_by_name(n);
        if (!c) {
            push_error(-224, "unknown channel " + n);
            return;
        }
        channels.push_back(*c);
    }
    if (!box_ready())
        return;
    std::string text;
    // The lock spans all readings, so no other lock holder can act on the box between the supply
    // reading and the restoring of P0.
    std::lock_guard<std::mutex> g(inst_.lock());
    for (const tvfmt::Channel& c : channels) {
        float v = 0;
        if (c.source == tvfmt::Source::supply) {
            // the supply measurement uses P0's register and leaves P0 at 00h
            // on the newer boxes: the digital outputs are put back
            v = inst_.box().supply_volts();
            // inst_.p0 is the value dig_p0 stores after each write.
            inst_.box().set_p0(inst_.p0);
        } else {
            v = inst_.box().read_volts(c.mux);
        }
        // NaN, infinities and magnitudes above 20 V abort the command: 25.0 gives -200 naming the
        // channel and no reply part at all, even for channels already read; 99.999 and -99.999
        // pass the exact comparison.
        if (!std::isfinite(v) || (std::fabs(v) > kInvalidVolts && std::fabs(v) != 99.999f)) {
            push_error(-200, "the converter did not answer (" + c.name + ")");
            return;
        }
        if (!text.empty())
            text += ',';
        text += scpi::nr3(v);
    }
    r.parts.push_back(text);
}

// Checks the value against the range the box reports for output 1 or 2, writes it, and only after
// a successful write stores it in inst_.output for source_volt_query.
void Session::source_volt(const scpi::Unit& u, int suffix, Reply&)
{
    if (!params(u, 1, 1))
        return;
    if (suffix < 1 || suffix > 2) {
        push_error(-114, "the outputs are SOURce1 and SOURce2");
        return;
    }
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    double lo = 0, hi = 0;
    if (!inst_.box().output_range(suffix, &lo, &hi)) {
        push_error(-200, "the output is not calibrated: CALibration:AUTO?");
        return;
    }
    // With a range of 0 to 4.5, a request of 5 gives -222 with the range in the message, and
    // nothing is written.
    if (*v < lo || *v > hi) {
        push_error(-222, "the output's range is " + scpi::nr3(static_cast<float>(lo)) + " to " +
                             scpi::nr3(static_cast<float>(hi)) + " V");
        return;
    }
    if (inst_.box().set_output(suffix, static_cast<float>(*v)) != 0) {
        box_failed("the output could not be set");
        return;
    }
    inst_.output[suffix - 1] = static_cast<float>(*v);
}

// Answered from inst_.output without touching the box: the last value written successfully, or 0
// after a successful cal_auto.
void Session::source_volt_query(const scpi::Unit& u, int suffix, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    if (suffix < 1 || suffix > 2) {
        push_error(-114, "the outputs are SOURce1 and SOURce2");
        return;
    }
    std::lock_guard<std::mutex> g(inst_.lock());
    r.parts.push_back(scpi::nr3(inst_.output[suffix - 1]));
}

namespace {

// A number that is not whole, such as 3.5, gives -222, text that is no number gives -104, and a
// whole number outside 0-255, such as 256, gives -222; the caller must have checked that one
// parameter exists.
std::optional<uint8_t> byte_value(const scpi::Unit& u, Session& s)
{
    const auto v = scpi::read_integer(u.params[0]);
    if (!v) {
        s.push_error(scpi::read_number(u.params[0]) ? -222 : -104, "expected a whole number 0-255");
        return std::nullopt;
    }
    if (*v < 0 || *v > 255) {
        s.push_error(-222, "expected 0-255");
        return std::nullopt;
    }
    return static_cast<uint8_t>(*v);
}

}  // namespace

// The stored inst_.p0 is what meas_volt writes back after a supply reading and what dig_p0_query
// reports.
void Session::dig_p0(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = byte_value(u, *this);
    if (!v || !box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    inst_.box().set_p0(*v);
    inst_.p0 = *v;
}

void Session::dig_p0_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    r.parts.push_back(scpi::nr1(inst_.p0));
}

void Session::dig_p1_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0) || !box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    r.parts.push_back(scpi::nr1(inst_.box().get_p1()));
}

// A card must answer under the lock; then card_written is set before the write and the value is
// stored in inst_.card after it.
void Session::dig_card(const scpi::Unit& u, int suffix, Reply&)
{
    if (!params(u, 1, 1))
        return;
    if (suffix < 1 || suffix > 3) {
        push_error(-114, "the expansion ports are CARD1 to CARD3");
        return;
    }
    const auto v = byte_value(u, *this);
    if (!v || !box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    if (!inst_.box().card_present()) {
        box_failed("no expansion card answers");
        return;
    }
    inst_.card_written[suffix - 1] = true;
    inst_.box().set_card_port(suffix, *v);
    inst_.card[suffix - 1] = *v;
}

// Unlike dig_p0_query, this reads the port from the box each time.
void Session::dig_card_query(const scpi::Unit& u, int suffix, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    if (suffix < 1 || suffix > 3) {
        push_error(-114, "the expansion ports are CARD1 to CARD3");
        return;
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    if (!inst_.box().card_present()) {
        box_failed("no expansion card answers");
        return;
    }
    r.parts.push_back(scpi::nr1(inst_.box().get_card_port(suffix)));
}

namespace {

// Polls a timer measurement until it is no longer running.
template <typename Get>
float poll_timer(Get get, std::initializer_list<float> running, std::chrono::milliseconds limit, bool* timed_out)
{
    // The deadline is checked after each reading, so get runs at least once; the loop spins
    // without sleeping and keeps whatever lock the caller holds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const float v = get();
        bool busy = false;
        for (float s : running)
            busy = busy || v == s;
        if (!busy)
            return v;
        // On timeout the last reading is returned; *timed_out is never cleared here, so callers
        // start it at false.
        if (std::chrono::steady_clock::now() > deadline) {
            *timed_out = true;
            return v;
        }
    }
}

}  // namespace

// measuring selects the timer configuration, otherwise the counter one; on failure -200 carries
// the library's last line and false is returned. All three callers hold the instrument lock.
bool Session::timers(bool measuring)
{
    bool loaded = false;
    std::string texts;
    if (!inst_.box().timers(measuring, &loaded, &texts)) {
        push_error(-200, std::string(measuring ? "the timer" : "the counter") +
                             " configuration did not load: " + last_library_line(texts));
        return false;
    }
    // a logic device was loaded again: what the server set is put back
    if (loaded)
        inst_.restore_outputs();
    return true;
}

void Session::meas_freq(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    uint16_t gate = 8;
    if (!u.params.empty()) {
        const auto v = scpi::read_integer(u.params[0]);
        if (!v || *v < 1 || *v > 65535) {
            // An integer outside 1-65535 or a number that is not whole gives -222; text that is no
            // number gives -104.
            push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "the gate is 1-65535 x 128 us");
            return;
        }
        gate = static_cast<uint16_t>(*v);
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    Box& box = inst_.box();
    if (!timers(true))
        return;
    box.start_frequency(gate);
    bool timed_out = false;
    // One second plus twice the gate: gate 8 (1024 µs) gives 1000 + 8*128*2/1000 = 1002 ms, and
    // gate 65535 gives 1000 + 16776 = 17776 ms.
    const auto limit = std::chrono::milliseconds(1000 + gate * 128 * 2 / 1000);
    // -1 and -3 mean the measurement is still running; -2 is overflow, and any other negative
    // value is a failure.
    const float f = poll_timer([&] { return box.get_frequency(gate); }, {-1.0f, -3.0f}, limit, &timed_out);
    if (timed_out) {
        push_error(-200, "the gate did not close");
        return;
    }
    if (f == -2.0f) {
        push_error(-200, "counter overflow: 65536 or more events in the gate (use a shorter gate)");
        return;
    }
    if (f < 0) {
        push_error(-200, "the frequency measurement failed");
        return;
    }
    r.parts.push_back(scpi::nr3(f));
}

void Session::meas_pwidth(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    uint8_t mode = 0;
    if (!u.params.empty()) {
        const auto v = scpi::read_integer(u.params[0]);
        if (!v || *v < 0 || *v > 10) {
            push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "the mode is 0-10");
            return;
        }
        mode = static_cast<uint8_t>(*v);
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    Box& box = inst_.box();
    if (!timers(true))
        return;
    box.start_pulse_width(mode);
    bool timed_out = false;
    // Here -1 and -2 mean still running, -3 means overflow, and -4 or below means a failure; the
    // wait is a fixed 1 s whatever the mode.
    const float w =
        poll_timer([&] { return box.get_pulse_width(mode); }, {-1.0f, -2.0f}, std::chrono::milliseconds(1000),
                   &timed_out);
    if (timed_out) {
        push_error(-200, "no pulse within 1 s");
        return;
    }
    if (w == -3.0f) {
        push_error(-200, "overflow: the pulse is longer than the time base's range");
        return;
    }
    if (w <= -4.0f) {
        push_error(-200, "the pulse-width measurement failed");
        return;
    }
    r.parts.push_back(scpi::nr3(w));
}

void Session::meas_count(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_integer(u.params[0]);
    if (!v || *v < 0 || *v > 2) {
        push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "the counters are 0-2");
        return;
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    // The counter configuration is loaded before count16 reads counter 0, 1 or 2.
    if (!timers(false))
        return;
    r.parts.push_back(scpi::nr1(inst_.box().count16(static_cast<uint8_t>(*v))));
}

// Answers 0 on success, or 1 together with an error. No box_ready check is made: a successful
// setup is what marks the instrument ready.
void Session::cal_auto(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    float ref = 0;
    if (!u.params.empty()) {
        const auto v = scpi::read_number(u.params[0]);
        if (!v) {
            push_error(-104);
            return;
        }
        // 0 selects the stored reference; otherwise 4.3 gives -222 and 4.8 passes.
        if (*v != 0 && (*v < 4.4 || *v > 4.8)) {
            push_error(-222, "the reference voltage is 4.4 to 4.8 V (0: the stored one)");
            return;
        }
        ref = static_cast<float>(*v);
    }
    if (!inst_.options().allow_setup) {
        push_error(-200, "the automatic setup is not allowed: start the server with --allow-setup");
        return;
    }
    std::lock_guard<std::mutex> g(inst_.lock());
    std::string texts;
    const bool ok = inst_.box().auto_setup(ref, &texts);
    // A failure leaves the previous state, so a box that was ready stays ready after a failed
    // setup.
    inst_.set_ready(ok || inst_.ready());
    if (!ok) {
        const std::string line = last_library_line(texts);
        push_error(-200, "the automatic setup failed" + (line.empty() ? std::string() : ": " + line));
        r.parts.push_back("1");
        return;
    }
    // the setup leaves the outputs at 0 V; the digital outputs are put back
    inst_.output[0] = inst_.output[1] = 0.0f;
    inst_.restore_outputs();
    r.parts.push_back("0");
}

}  // namespace scpid
