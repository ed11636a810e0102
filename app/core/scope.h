// What the scope view and the test panel need of the box and of the samples,
// without a toolkit: a triggered sampling of named channels, per-channel
// figures of a stretch of samples, and the min/max reduction that lets a
// view draw 24,576 samples as a few hundred pixel columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition.h"

namespace quorin {

// Limits of one sampling run: the library's ring of 24,576 samples holds
// every channel's samples, and the channel list holds at most 24 entries.
inline constexpr uint32_t kScopeRing = 24576;
inline constexpr std::size_t kScopeMaxChannels = 24;

struct ScopeSettings {
    std::vector<std::string> channels;   // "in0".."in11", "ref", "zero", "ao1", "ao2"
    uint32_t interval_us = 100;          // between two conversions, 1..65535
    uint32_t count = 1000;               // samples per channel
    uint32_t pre = 100;                  // of them before the trigger
    std::string trigger_channel;         // one of channels; empty = start at once
    bool rising = true;
    float level = 0.0f;                  // volts
    double timeout_s = 1.0;              // waited for the trigger
};

// Why settings cannot be sampled; empty when they can.
std::string scope_settings_error(const ScopeSettings& s);

enum class ScopeStatus {
    Ok,              // complete, nothing lost
    Lost,            // complete, with lost-sample events (acquisition.lost)
    NoTrigger,       // no edge within the timeout: no record
    NoSamples,       // the box delivered nothing (or refused the arguments)
    Refused,         // settings not valid, or the library is not there
    NotInitialised,  // no box initialised yet
    Busy,            // a setup or a looping command holds the library
    Stopped,         // the wait for the trigger was stopped: no record
};

struct ScopeResult {
    ScopeStatus status = ScopeStatus::Refused;
    std::string message;       // what the view shows; empty for Ok
    tvfmt::Acquisition acq;    // filled for Ok and Lost
    bool has_record() const { return status == ScopeStatus::Ok || status == ScopeStatus::Lost; }
};

// One channel of a record as a uniformly sampled trace: sample i lies at
// t0_s + i * dt_s seconds from the trigger.
struct Trace {
    std::string name;
    std::string unit;
    double t0_s = 0;
    double dt_s = 0;
    std::vector<float> values;
    double time_of(std::size_t i) const { return t0_s + static_cast<double>(i) * dt_s; }
};
std::vector<Trace> traces_of(const tvfmt::Acquisition& a);

// Figures of the samples of one trace whose times lie in [t_from, t_to].
// Frequency from the rising crossings of the middle between min and max
// (with 10 % hysteresis, so noise does not count); NaN with fewer than two.
struct ChannelStats {
    std::size_t samples = 0;
    double mean = 0, min = 0, max = 0, peak_to_peak = 0, rms = 0;
    double frequency_hz = 0;   // NaN when none can be measured
};
ChannelStats channel_stats(const Trace& t, double t_from, double t_to);

// The samples [first, last) reduced to `columns` columns of equal width:
// each column's smallest and largest value (the first and last sample of a
// column are in it, so consecutive columns join without a gap). A column
// that holds no sample copies its left neighbour's last value.
struct MinMax {
    float lo, hi;
};
void minmax_columns(const float* v, std::size_t first, std::size_t last, int columns, std::vector<MinMax>& out);

// The ISO 8601 UTC text of now (TARVENIX_FIXED_TIME respected).
std::string iso_utc_now();

}  // namespace quorin
