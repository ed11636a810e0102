// The scope's sampling run through the library: one getADTesDat call.
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "app.h"
#include "channels.h"
#include "numbers.h"
#include "scope.h"
#include "tarvenix.h"

namespace quorin {

namespace {
constexpr uint16_t kListGain1 = 0xE0;   // gain register of gain 1
// Results of getADTesDat that are not lost-event counts; any other nonzero result is read as a
// number of lost-sample events.
constexpr uint16_t kNoSamples = 0xFFFF, kNoTrigger = 0xFFFE, kManyLost = 0xFFFD;
// The edge argument of getADTesDat; kImmediate is passed whenever trigger_channel is empty.
constexpr uint8_t kFalling = 0, kRising = 1, kImmediate = 2;
// The longest wait for the trigger between two calls of keep_waiting.
constexpr double kWaitSliceS = 0.25;

// A wait in seconds as a count of conversion intervals, rounded up and held to 1..0xFFFFFFFF; e.g.
// 0.25 s at 100 us gives 2500, and 10 us at 100 us gives ceil(0.1) = 1, so a zero timeout still
// waits one interval.
uint32_t timeout_samples(double seconds, uint32_t interval_us)
{
    const double n = std::ceil(seconds * 1e6 / interval_us);
    return n >= 4294967295.0 ? 0xFFFFFFFFu : n < 1 ? 1u : static_cast<uint32_t>(n);
}
}  // namespace

// Refusals come in a fixed order (library, busy, initialised, settings), each returning before
// anything is allocated; only then is the list built and the library called, and its result
// decides the status.
ScopeResult App::sample(const ScopeSettings& s, const std::function<bool()>& keep_waiting)
{
    ScopeResult r;
    // r still holds the default status Refused here and for a settings error.
    if (m_bLibReady != 1) {
        r.message = "The library has no port access: nothing can be sampled.";
        return r;
    }
    if (busy_ > 0) {
        r.status = ScopeStatus::Busy;
        r.message = "A setup or a test command is running: try again when it has ended.";
        return r;
    }
    if (!box_initialised()) {
        r.status = ScopeStatus::NotInitialised;
        r.message = "No box initialised: run the setup or Test > Initialize Device first.";
        return r;
    }
    r.message = scope_settings_error(s);
    if (!r.message.empty())
        return r;

    const std::size_t n = s.channels.size();
    // list[0] is the entry count, followed by one entry per channel; the optional from
    // channel_by_name is dereferenced unchecked, so every name must be one it knows.
    std::vector<uint16_t> list(1 + n);
    list[0] = static_cast<uint16_t>(n);
    // 1-based entry of the trigger channel; it stays 1 for an immediate start, and with a repeated
    // name the last match wins.
    int trigger_entry = 1;
    for (std::size_t k = 0; k < n; ++k) {
        list[k + 1] = static_cast<uint16_t>(kListGain1 << 8 | tvfmt::channel_by_name(s.channels[k])->mux);
        if (s.channels[k] == s.trigger_channel)
            trigger_entry = static_cast<int>(k + 1);
    }
    const bool triggered = !s.trigger_channel.empty();
    std::vector<uint16_t> ring(kScopeRing);
    // Each channel gets 2 * count floats; only the second half of its block is copied into the
    // record.
    std::vector<float> output(2 * std::size_t(s.count) * n);
    const BusyScope busy(*this);
    // With a trigger and a callback the timeout is spent in calls of at most kWaitSliceS; e.g. 1.0
    // s becomes four 0.25 s calls, with keep_waiting asked after each of the first three.
    const bool sliced = triggered && keep_waiting;
    double left_s = s.timeout_s;
    std::string date;
    uint16_t result = 0;
    for (;;) {
        const double wait_s = sliced && left_s > kWaitSliceS ? kWaitSliceS : left_s;
        uint16_t trigger_index = 0;
        // Taken before each call, so the record is dated by the call that produced it.
        date = iso_utc_now();
        result = getADTesDat(list.data(), ring.data(), output.data(), static_cast<uint16_t>(s.count),
                             static_cast<uint16_t>(s.interval_us), trigger_entry, static_cast<uint16_t>(s.pre), s.level,
                             triggered ? (s.rising ? kRising : kFalling) : kImmediate,
                             timeout_samples(wait_s, s.interval_us), &trigger_index);
        left_s -= wait_s;
        // Stops on any result but no-trigger, when not slicing, or once the timeout is spent; the
        // 1e-9 absorbs the remainder of repeated subtraction.
        if (result != kNoTrigger || !sliced || left_s <= 1e-9)
            break;
        if (!keep_waiting()) {
            r.status = ScopeStatus::Stopped;
            r.message = "Stopped while waiting for the trigger.";
            return r;
        }
    }
    if (result == kNoSamples) {
        r.status = ScopeStatus::NoSamples;
        r.message = "The box delivered no samples (no box, or the interval is too short for the port).";
        return r;
    }
    if (result == kNoTrigger) {
        r.status = ScopeStatus::NoTrigger;
        r.message = "No " + std::string(s.rising ? "rising" : "falling") + " edge of " + s.trigger_channel +
                    " through " + tvfmt::float_text(s.level) + " V within " + tvfmt::double_text(s.timeout_s) + " s.";
        return r;
    }
    // A record is still kept with lost events; kManyLost stands for a count above 65533.
    if (result != 0) {
        r.status = ScopeStatus::Lost;
        r.message = (result == kManyLost ? std::string("More than 65533") : std::to_string(result)) +
                    " lost-sample events: the interval is too short for this port.";
    } else {
        r.status = ScopeStatus::Ok;
    }

    tvfmt::Acquisition& a = r.acq;
    a.date = date;
    char box[48];
    // The box is named by its port in hex, e.g. 0x378 gives "port 378h".
    std::snprintf(box, sizeof box, "port %Xh", unsigned(m_nPort));
    a.box = box;
    a.calibration = "unknown";
    a.interval_us = s.interval_us;
    // For an immediate start the trigger fields stay empty, and the empty edge is what marks it in
    // the record.
    if (triggered) {
        a.trigger_channel = s.trigger_channel;
        a.trigger_edge = s.rising ? "rising" : "falling";
        a.trigger_level = s.level;
    }
    a.trigger_entry = trigger_entry;
    a.pre = s.pre;
    a.lost = result;
    a.count = s.count;
    for (std::size_t k = 0; k < n; ++k) {
        a.names.push_back(s.channels[k]);
        a.units.push_back("V");
        // Channel k's volts start count floats into its block; e.g. count 1000, k = 2 gives floats
        // 5000..5999.
        const float* volts = output.data() + 2 * std::size_t(s.count) * k + s.count;
        a.volts.insert(a.volts.end(), volts, volts + s.count);
    }
    return r;
}

}  // namespace quorin
