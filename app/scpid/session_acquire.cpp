// The acquisition commands of a session: its settings, the run, the record
// and the reply format.
#include "instrument.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels.h"

namespace scpid {

namespace {

// Points times channels must stay below this, and so must the points per channel.
constexpr uint32_t kRing = 24576;       // the library's sample ring
// The most names one channel list may set, matching the "1 to 24 channels" message.
constexpr size_t kMaxChannels = 24;
// Status values acquire() treats as failures; any other status is stored as the count of lost
// samples.
constexpr uint16_t kNoTrigger = 0xFFFE, kNoSamples = 0xFFFF;

// The value is narrowed to float, so a double setting reads back with float precision.
std::string nr3d(double v)
{
    return scpi::nr3(static_cast<float>(v));
}

}  // namespace

// ---- acquisition -----------------------------------------------------------------

void Session::acq_channels(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto names = scpi::read_channel_list(u.params[0]);
    if (!names) {
        push_error(-104, "expected a channel list such as (@in0,in1)");
        return;
    }
    // Expanded ranges can exceed the limit: three ranges of in0:in11 give 36 names.
    if (names->empty() || names->size() > kMaxChannels) {
        push_error(-222, "1 to 24 channels");
        return;
    }
    // Every name must be a converter channel; a single bad name leaves the previous list
    // unchanged.
    for (const std::string& n : *names) {
        const auto c = tvfmt::channel_by_name(n);
        if (!c || c->source != tvfmt::Source::converter) {
            push_error(-224, "not a converter channel: " + n);
            return;
        }
    }
    acq_.channels = *names;
}

void Session::acq_channels_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    // The reply uses the same "(@in0,in1)" form that the command accepts.
    std::string t = "(@";
    for (size_t k = 0; k < acq_.channels.size(); ++k)
        t += (k > 0 ? "," : "") + acq_.channels[k];
    r.parts.push_back(t + ")");
}

void Session::acq_interval(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    // Seconds are rounded to whole microseconds: 2.5E-5 gives 25.
    const double us = std::nearbyint(*v * 1e6);
    // A value more than 0.001 µs away from a whole count is refused: 1.5E-6 is 0.5 µs away. So is
    // anything below 1 µs or above 65535 µs.
    if (us < 1 || us > 65535 || std::fabs(*v * 1e6 - us) > 1e-3) {
        push_error(-222, "whole microseconds, 1E-6 to 0.065535 s");
        return;
    }
    acq_.interval_us = static_cast<uint32_t>(us);
}

void Session::acq_interval_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(nr3d(acq_.interval_us * 1e-6));
}

void Session::acq_points(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_integer(u.params[0]);
    if (!v || *v < 1 || *v >= kRing) {
        // read_integer fails both for non-numbers and for fractions, so the second read tells them
        // apart: "1.5" and "30000" get -222, and "abc" gets -104.
        push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "1 to 24575 points per channel");
        return;
    }
    acq_.points = static_cast<uint32_t>(*v);
}

void Session::acq_points_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(acq_.points));
}

void Session::acq_pre(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_integer(u.params[0]);
    // Whether pre stays below points is checked only in acquire, because the two may be set in
    // either order.
    if (!v || *v < 0 || *v >= kRing) {
        push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "0 to 24575 points per channel");
        return;
    }
    acq_.pre = static_cast<uint32_t>(*v);
}

void Session::acq_pre_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(acq_.pre));
}

void Session::acq_timeout(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    if (*v <= 0 || *v > 3600) {
        push_error(-222, "above 0 to 3600 s");
        return;
    }
    acq_.timeout_s = *v;
}

void Session::acq_timeout_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(nr3d(acq_.timeout_s));
}

void Session::acq_lost_query(const scpi::Unit& u, int, Reply& r)
{
    // Reports 0 while there is no record, for example after a failed acquisition.
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(have_record_ ? rec_lost_ : 0));
}

void Session::trig_source(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    // IMM or IMMEDIATE, in any case, clears the source; an empty source is reported as IMM.
    if (scpi::read_choice(u.params[0], {"IMMediate"})) {
        acq_.trigger_source.clear();
        return;
    }
    std::string name;
    // Lower-cased to match the names stored from channel lists.
    for (char c : u.params[0])
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto c = tvfmt::channel_by_name(name);
    // Whether the trigger channel is among the acquired ones is checked only in acquire.
    if (!c || c->source != tvfmt::Source::converter) {
        push_error(-224, "expected IMMediate or a sampled channel");
        return;
    }
    acq_.trigger_source = name;
}

void Session::trig_source_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(acq_.trigger_source.empty() ? "IMM" : acq_.trigger_source);
}

void Session::trig_slope(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto c = scpi::read_choice(u.params[0], {"POSitive", "NEGative"});
    if (!c) {
        push_error(-224, "POSitive or NEGative");
        return;
    }
    // Index 0 (POSitive) means a rising slope.
    acq_.rising = *c == 0;
}

void Session::trig_slope_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(acq_.rising ? "POS" : "NEG");
}

void Session::trig_level(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    if (std::fabs(*v) > 100) {
        push_error(-222, "-100 to 100 V");
        return;
    }
    acq_.level = static_cast<float>(*v);
}

void Session::trig_level_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr3(acq_.level));
}

bool Session::acquire()
{
    const size_t n = acq_.channels.size();
    // The product is taken in 64 bits. 4 channels × 6144 points = 24576 fails, while 6143 points
    // pass.
    if (uint64_t(acq_.points) * n >= kRing) {
        push_error(-221, "points x channels must stay below 24576");
        return false;
    }
    if (acq_.pre >= acq_.points) {
        push_error(-221, "the pre-trigger points must be fewer than the points");
        return false;
    }
    AcquireRequest req;
    for (size_t k = 0; k < n; ++k) {
        // acq_channels stores only names that resolve, so the lookup result is dereferenced
        // directly.
        req.mux.push_back(tvfmt::channel_by_name(acq_.channels[k])->mux);
        // trigger_entry is 1-based: a trigger on the second channel gives 2. The check after the
        // loop reads 0 as not found.
        if (acq_.channels[k] == acq_.trigger_source)
            req.trigger_entry = static_cast<int>(k + 1);
    }
    if (!acq_.trigger_source.empty() && req.trigger_entry == 0) {
        push_error(-221, "the trigger source is not among the acquired channels");
        return false;
    }
    req.interval_us = acq_.interval_us;
    req.points = acq_.points;
    req.pre = acq_.pre;
    req.rising = acq_.rising;
    req.level = acq_.level;
    // The timeout is counted in samples, rounded up: 10 s at 100 µs gives 100000. Values at or
    // above 2^32−1 saturate.
    const double samples = std::ceil(acq_.timeout_s * 1e6 / acq_.interval_us);
    req.timeout_samples = samples >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
    if (!box_ready())
        return false;
    // Cleared before the run, so a failed acquisition leaves no old record for FETCh to return.
    have_record_ = false;
    AcquireResult res;
    {
        // The box is shared by all sessions, and the instrument lock runs their acquisitions one
        // at a time.
        std::lock_guard<std::mutex> g(inst_.lock());
        res = inst_.box().acquire(req);
        inst_.box().take_texts();
    }
    if (res.status == kNoTrigger) {
        push_error(-200, "no trigger within the acquisition timeout");
        return false;
    }
    if (res.status == kNoSamples) {
        push_error(-200, "the box delivered no samples (interval too short for the port, or no box)");
        return false;
    }
    // The record keeps its own channel list and points, so later ACQ settings do not change how
    // FETCh slices it.
    rec_channels_ = acq_.channels;
    rec_points_ = acq_.points;
    rec_times_ = std::move(res.times);
    rec_volts_ = std::move(res.volts);
    // Any other status is the number of lost samples, which the lost query reports.
    rec_lost_ = res.status;
    have_record_ = true;
    return true;
}

void Session::initiate(const scpi::Unit& u, int, Reply&)
{
    // Failures are queued as errors by acquire; INITiate itself adds no reply.
    if (params(u, 0, 0))
        acquire();
}

std::string Session::values_text(const float* v, size_t n) const
{
    if (real32_) {
        // REAL,32 writes the IEEE bits of each float, 4 bytes per value.
        std::string bytes(n * 4, '\0');
        for (size_t i = 0; i < n; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &v[i], 4);
            for (int b = 0; b < 4; ++b) {
                // NORMal: the most significant byte first
                const int shift = swapped_ ? 8 * b : 8 * (3 - b);
                // 1.0f has bits 0x3F800000: NORMal gives bytes 3F 80 00 00, and SWAPped gives 00
                // 00 80 3F.
                bytes[i * 4 + b] = static_cast<char>((bits >> shift) & 0xFF);
            }
        }
        // Two values make 8 bytes, which are sent as "#18" followed by the bytes.
        return scpi::definite_block(bytes);
    }
    std::string t;
    t.reserve(n * 16);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            t += ',';
        t += scpi::nr3(v[i]);
    }
    return t;
}

void Session::fetch_values(const scpi::Unit& u, bool times, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    if (!have_record_) {
        push_error(-230, "no acquisition: INITiate first");
        return;
    }
    // With no parameter, the first recorded channel is returned.
    size_t k = 0;
    if (!u.params.empty()) {
        const auto names = scpi::read_channel_list(u.params[0]);
        // Exactly one name is allowed, so a range such as (@in0:in1) is refused.
        if (!names || names->size() != 1) {
            push_error(-104, "expected one channel such as (@in0)");
            return;
        }
        // k starts at the list size, which means not found.
        k = rec_channels_.size();
        for (size_t i = 0; i < rec_channels_.size(); ++i)
            if (rec_channels_[i] == (*names)[0])
                k = i;
        if (k == rec_channels_.size()) {
            push_error(-224, "not a channel of the acquisition: " + (*names)[0]);
            return;
        }
    }
    const std::vector<float>& src = times ? rec_times_ : rec_volts_;
    // The record is read as one block per channel: channel k's points start at k × rec_points_,
    // and times selects time stamps instead of voltages.
    r.parts.push_back(values_text(src.data() + k * rec_points_, rec_points_));
}

void Session::fetch(const scpi::Unit& u, int, Reply& r)
{
    fetch_values(u, false, r);
}

void Session::fetch_time(const scpi::Unit& u, int, Reply& r)
{
    fetch_values(u, true, r);
}

void Session::read(const scpi::Unit& u, int, Reply& r)
{
    // The count is checked before acquiring, so a wrong parameter count does not start a run.
    if (!params(u, 0, 1))
        return;
    // Values are fetched only after a successful run; on failure acquire has queued the error and
    // no reply part is added.
    if (acquire())
        fetch_values(u, false, r);
}

void Session::format(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 2))
        return;
    const auto c = scpi::read_choice(u.params[0], {"ASCii", "REAL"});
    if (!c) {
        push_error(-224, "ASCii or REAL,32");
        return;
    }
    if (*c == 0) {
        // ASCii takes no width, so "ASC,32" gets -108.
        if (u.params.size() > 1) {
            push_error(-108);
            return;
        }
        real32_ = false;
        return;
    }
    // REAL alone means REAL,32; any other width, such as 64, gets -224.
    if (u.params.size() > 1) {
        const auto w = scpi::read_integer(u.params[1]);
        if (!w || *w != 32) {
            push_error(-224, "REAL,32 only");
            return;
        }
    }
    real32_ = true;
}

void Session::format_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(real32_ ? "REAL,32" : "ASC");
}

void Session::border(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto c = scpi::read_choice(u.params[0], {"NORMal", "SWAPped"});
    if (!c) {
        push_error(-224, "NORMal or SWAPped");
        return;
    }
    // Byte order affects REAL,32 replies only; ASCii text has none.
    swapped_ = *c == 1;
}

void Session::border_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(swapped_ ? "SWAP" : "NORM");
}

}  // namespace scpid
