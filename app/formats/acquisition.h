// One triggered sampling as the files hold it, and the file formats:
// CSV with the settings and units, and the sigrok session (".sr").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvfmt {

struct Acquisition {
    std::string date;          // ISO 8601 UTC, when the record was taken
    std::string box;           // "device code 1003h", "serial 12345" ...
    std::string calibration;   // ISO 8601 UTC of the last setup, or "unknown"
    uint32_t interval_us = 0;  // between two conversions (of consecutive entries)
    // the trigger: channel name, "rising"/"falling", level in volts; an
    // empty edge is an immediate start
    std::string trigger_channel;
    std::string trigger_edge;
    float trigger_level = 0;   // as the library got it
    int trigger_entry = 1;     // 1..channels: the entry whose sample is time 0
    uint32_t pre = 0;          // samples per channel before the trigger
    uint32_t lost = 0;         // lost-sample events the library reported
    std::vector<std::string> names;
    std::vector<std::string> units;
    uint32_t count = 0;        // samples per channel
    std::vector<float> volts;  // channel by channel: volts[k * count + n]

    size_t channels() const { return names.size(); }
    // time of row n (the trigger entry's n-th sample) in microseconds
    int64_t row_time_us(uint32_t n) const;
    // how much later than the row's time entry k (0-based) is sampled
    uint32_t offset_us(size_t k) const;
    // samples per second of each channel (one scan of all channels per sample)
    double sample_rate_hz() const;
};

// "#" lines with the settings, a header row ("time [s],in0 [V],..."), one row
// per sample; times relative to the trigger, every number in C notation.
std::string csv_text(const Acquisition& a);
// Reads what csv_text wrote (the "#" lines it needs: the interval; the
// others are taken when there). false with *error naming the line when the
// text is not such a file; *out is then untouched.
bool read_csv(std::string_view text, Acquisition* out, std::string* error);

// The session file: a zip of "version" ("2"), "metadata" and one float32
// chunk per channel ("analog-1-<channel>-1"). false with *error when the
// archive could not be made.
bool sigrok_session(const Acquisition& a, std::string* bytes, std::string* error);

// The format of a file by its extension: "csv", "sr", or empty.
std::string format_of(const std::string& path);

}  // namespace tvfmt
