/*
 * Checks scope settings, turns an Acquisition into timed traces, and measures and reduces those
 * traces for display. traces_of splits volts into one Trace per channel and gives each a start
 * time and step from the scan order and the trigger entry. channel_stats uses a trace's t0_s and
 * dt_s to turn a time window into indices, then computes level statistics and a frequency from
 * hysteresis crossings. minmax_columns reduces a float range to min/max pairs per column.
 * iso_utc_now stamps the current UTC time, which an environment variable can fix.
 */
#include "scope.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "channels.h"
#include "numbers.h"

namespace quorin {

// The rules are tested in order and only the first failure is returned. An empty string means
// every rule passed.
std::string scope_settings_error(const ScopeSettings& s)
{
    if (s.channels.empty())
        return "Choose at least one channel.";
    if (s.channels.size() > kScopeMaxChannels)
        return "At most 24 channels can be sampled at once.";
    for (const std::string& name : s.channels) {
        const auto ch = tvfmt::channel_by_name(name);
        if (!ch || ch->source != tvfmt::Source::converter)
            return "'" + name + "' is no channel the converter can sample.";
    }
    if (s.interval_us < 1 || s.interval_us > 65535)
        return "The interval must be 1 to 65535 us.";
    if (s.count < 2)
        return "At least 2 samples per channel.";
    // The product is taken in 64 bits. The suggested count is the largest one that keeps the
    // product with this channel count below kScopeRing.
    if (uint64_t(s.count) * s.channels.size() >= kScopeRing)
        return "Samples x channels must stay below 24576 (" + std::to_string((kScopeRing - 1) / s.channels.size()) +
               " samples per channel for " + std::to_string(s.channels.size()) + " channels).";
    if (s.pre >= s.count)
        return "The pre-trigger samples must be fewer than the samples.";
    if (!s.trigger_channel.empty()) {
        // The trigger checks run only when a trigger channel is named. With none, the level is not
        // checked.
        if (std::find(s.channels.begin(), s.channels.end(), s.trigger_channel) == s.channels.end())
            return "The trigger channel '" + s.trigger_channel + "' is not among the sampled channels.";
        if (!std::isfinite(s.level) || std::fabs(s.level) > 100.0f)
            return "The trigger level must be a voltage.";
    }
    // !(x > 0) also rejects a NaN timeout.
    if (!(s.timeout_s > 0) || s.timeout_s > 3600)
        return "The trigger timeout must be above 0 and at most 3600 s.";
    return "";
}

std::vector<Trace> traces_of(const tvfmt::Acquisition& a)
{
    std::vector<Trace> out;
    const std::size_t n = a.channels();
    // An acquisition whose volts cannot fill every channel gives no traces at all.
    if (n == 0 || a.count == 0 || a.volts.size() < n * a.count)
        return out;
    // One scan converts every entry in turn: a channel's samples lie
    // n x interval apart, the trigger entry's pre-th sample at 0, the other
    // entries shifted by their place in the scan after the trigger entry.
    const double scan_s = static_cast<double>(a.interval_us) * static_cast<double>(n) * 1e-6;
    // trigger_entry counts from 1. A value outside 1..n falls back to the first entry.
    const std::size_t t = a.trigger_entry >= 1 && static_cast<std::size_t>(a.trigger_entry) <= n
                              ? static_cast<std::size_t>(a.trigger_entry - 1)
                              : 0;
    for (std::size_t k = 0; k < n; ++k) {
        Trace tr;
        tr.name = a.names[k];
        tr.unit = k < a.units.size() ? a.units[k] : "V";
        tr.dt_s = scan_s;
        // Example: n = 3, interval 10 us, trigger entry 2 (t = 1) and pre 5 give a 30 us scan.
        // Entry 2 is offset 0, entry 3 is offset 10 us, and entry 1, (0+3-1)%3 = 2, is offset 20
        // us. Entry 2 therefore starts at -150 us.
        const double offset_s = static_cast<double>((k + n - t) % n) * a.interval_us * 1e-6;
        tr.t0_s = -static_cast<double>(a.pre) * scan_s + offset_s;
        tr.values.assign(a.volts.begin() + static_cast<std::ptrdiff_t>(k * a.count),
                         a.volts.begin() + static_cast<std::ptrdiff_t>((k + 1) * a.count));
        out.push_back(std::move(tr));
    }
    return out;
}

ChannelStats channel_stats(const Trace& t, double t_from, double t_to)
{
    ChannelStats s;
    s.frequency_hz = std::numeric_limits<double>::quiet_NaN();
    const std::size_t n = t.values.size();
    // Stats for an empty trace, a step that is not positive or a reversed window stay at their
    // defaults, with frequency NaN.
    if (n == 0 || !(t.dt_s > 0) || !(t_to >= t_from))
        return s;
    // the index range whose times lie in [t_from, t_to]
    const double f = std::ceil((t_from - t.t0_s) / t.dt_s - 1e-9);
    const double l = std::floor((t_to - t.t0_s) / t.dt_s + 1e-9);
    if (l < 0 || f > static_cast<double>(n - 1) || l < f)
        return s;
    // The window is clipped to the trace, so a window reaching past either end uses only the
    // samples that exist.
    const std::size_t first = f < 0 ? 0 : static_cast<std::size_t>(f);
    const std::size_t last = std::min(n - 1, static_cast<std::size_t>(l));

    double sum = 0, sum2 = 0, lo = HUGE_VAL, hi = -HUGE_VAL;
    std::size_t used = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const double v = t.values[i];
        // Non-finite samples are skipped here and in the crossing pass, and do not count toward
        // samples.
        if (!std::isfinite(v))
            continue;
        sum += v;
        sum2 += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++used;
    }
    if (used == 0)
        return s;
    s.samples = used;
    s.mean = sum / static_cast<double>(used);
    s.min = lo;
    s.max = hi;
    s.peak_to_peak = hi - lo;
    // rms is the root of the mean square, taken about zero, not about the mean.
    s.rms = std::sqrt(sum2 / static_cast<double>(used));

    // Rising crossings of the middle, armed only once the signal was below
    // the lower hysteresis band: the time of each is interpolated between
    // the two samples around the middle.
    const double mid = (lo + hi) / 2, band = (hi - lo) * 0.1;
    // A flat signal gives a band of 0 and no crossings, so the frequency stays NaN.
    if (!(band > 0))
        return s;
    bool armed = false;
    double first_cross = 0, last_cross = 0;
    std::size_t crossings = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const double v = t.values[i];
        if (!std::isfinite(v))
            continue;
        if (v < mid - band) {
            armed = true;
        } else if (armed && v > mid + band) {
            // the last sample at or below the middle before i
            std::size_t j = i;
            // This walks back from i over samples above mid and stops at the first one at or below
            // it, or at the window start.
            while (j > first && !(t.values[j - 1] <= mid))
                --j;
            double at = t.time_of(i);
            if (j > first) {
                const double a = t.values[j - 1], b = t.values[j];
                // Example: a = 1, b = 3, mid = 2 put the crossing half a step after sample j-1. If
                // no such sample lies inside the window, the time of i is used.
                at = t.time_of(j - 1) + (b != a ? (mid - a) / (b - a) : 0.0) * t.dt_s;
            }
            if (crossings == 0)
                first_cross = at;
            last_cross = at;
            ++crossings;
            armed = false;
        }
    }
    if (crossings >= 2 && last_cross > first_cross)
        s.frequency_hz = static_cast<double>(crossings - 1) / (last_cross - first_cross);
    return s;
}

void minmax_columns(const float* v, std::size_t first, std::size_t last, int columns, std::vector<MinMax>& out)
{
    // out always ends up with exactly `columns` entries. They stay {0, 0} when there are no
    // columns or fewer than two points.
    out.assign(columns > 0 ? static_cast<std::size_t>(columns) : 0, MinMax{0, 0});
    if (columns <= 0 || last <= first)
        return;
    const std::size_t n = last - first;
    float carry = v[first];
    for (int c = 0; c < columns; ++c) {
        // column c holds samples [b, e); e of one column is b of the next,
        // and each takes the sample before it too, so the columns join
        const std::size_t b = first + n * static_cast<std::size_t>(c) / static_cast<std::size_t>(columns);
        const std::size_t e = first + n * static_cast<std::size_t>(c + 1) / static_cast<std::size_t>(columns);
        if (e <= b) {
            out[c] = MinMax{carry, carry};
            continue;
        }
        // Starting from the sample before b lets a column's range reach the previous column's last
        // value, so a steep step draws as one joined line.
        float lo = b > first ? v[b - 1] : v[b], hi = lo;
        for (std::size_t i = b; i < e; ++i) {
            const float x = v[i];
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        out[c] = MinMax{lo, hi};
        carry = v[e - 1];
    }
}

std::string iso_utc_now()
{
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // A readable unsigned value up to 0xFFFFFFFFFF replaces the clock time. Any other value leaves
    // the clock time in place.
    if (const char* fixed = std::getenv("TARVENIX_FIXED_TIME"))
        if (const auto v = tvfmt::read_unsigned(fixed, 0xFFFFFFFFFFull))
            now = static_cast<std::time_t>(*v);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char b[80];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return b;
}

}  // namespace quorin
