/*
 * Writes the four files of the sampling command from a float buffer and reads them back as a
 * two-channel Acquisition. Writing splits the buffer by each kSamplingFiles entry's first index
 * and stores 500 floats per file as little-endian bytes. Reading loads the files, in table order,
 * into one vector of 2,000 floats. It derives the interval and pre-trigger count from the two time
 * files and checks them against every time. Only then does it fill the record from the two voltage
 * files.
 */
#include "sampling_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "file_write.h"

namespace quorin {

// The offsets 0, 500, 1000 and 1500 split the 2,000-float result into time and volts for channel
// 0, then time and volts for channel 1. The error texts are appended as they stand.
const SamplingFile kSamplingFiles[4] = {
    {"CH0TIME.DAT", 0, "FILE ERRROR TIME1\n"},
    {"CH0VOLT.DAT", 500, "FILE ERRROR DATA1\n"},
    {"CH1TIME.DAT", 1000, "FILE ERRROR TIME2\n"},
    {"CH1VOLT.DAT", 1500, "FILE ERRROR DATA2\n"},
};

std::vector<std::string> write_sampling_files(const float* result, const std::string& dir)
{
    std::vector<std::string> errors;
    // One 2,000-byte buffer is refilled for each file.
    unsigned char bytes[kSamplesPerChannel * 4];
    for (const auto& f : kSamplingFiles) {
        // little-endian IEEE-754 singles, whatever the host order
        for (int i = 0; i < kSamplesPerChannel; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &result[f.first + i], 4);
            // Byte b takes bits 8b..8b+7, so the value 0x11223344 is written as 44 33 22 11 on any
            // host.
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        const std::string path = dir.empty() ? std::string(f.name) : dir + "/" + f.name;
        // A failed file does not stop the others. The errors come back in table order.
        if (!write_file_whole(path, bytes, sizeof bytes))
            errors.emplace_back(f.error_text);
    }
    return errors;
}

}  // namespace quorin

namespace quorin {

namespace {

// Fills 500 floats from one file and raises *mtime to the file's modification time when that is
// newer. On false, *error holds the path and the reason.
bool read_file_floats(const std::string& path, float* out, std::string* error, std::time_t* mtime)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_mtime > *mtime)
        *mtime = st.st_mtime;
    // The buffer has one byte to spare, so an overlong file is seen. For example, a read of 2,001
    // bytes gives "more than 2000 bytes".
    unsigned char bytes[kSamplesPerChannel * 4 + 1];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may change it.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        *error = path + ": " + std::strerror(err);
        return false;
    }
    if (got != kSamplesPerChannel * 4) {
        *error = path + (got > kSamplesPerChannel * 4 ? std::string(": more than ") + std::to_string(kSamplesPerChannel * 4) + " bytes"
                                                      : ": " + std::to_string(got) + " bytes instead of " +
                                                            std::to_string(kSamplesPerChannel * 4));
        return false;
    }
    for (int i = 0; i < kSamplesPerChannel; ++i) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
        std::memcpy(&out[i], &bits, 4);
    }
    return true;
}

// Whether the times of one channel are t0 + i * step seconds, each within
// what a 32-bit float holds of it.
bool evenly_spaced(const float* t, double t0, double step)
{
    for (int i = 0; i < kSamplesPerChannel; ++i) {
        const double want = t0 + i * step;
        // The tolerance is relative to the expected time plus a thousandth of the step. For
        // example, want = 0.01 s and step = 20 us allow 1e-8 + 2e-8 = 3e-8 s.
        if (!std::isfinite(t[i]) || std::fabs(t[i] - want) > 1e-6 * std::fabs(want) + 1e-3 * std::fabs(step))
            return false;
    }
    return true;
}

}  // namespace

bool read_sampling_files(const std::string& dir, tvfmt::Acquisition* out, std::string* error)
{
    std::vector<float> values(4 * kSamplesPerChannel);
    // The time starts at 0 and takes the newest modification time among the four files. If fstat
    // fails on all of them, it stays 0.
    std::time_t written = 0;
    for (int k = 0; k < 4; ++k) {
        const std::string path = dir.empty() ? std::string(kSamplingFiles[k].name) : dir + "/" + kSamplingFiles[k].name;
        if (!read_file_floats(path, values.data() + k * kSamplesPerChannel, error, &written))
            return false;
    }
    const float* t0 = values.data();
    const float* t1 = values.data() + 2 * kSamplesPerChannel;
    // The sampling converts in0, then in1, one interval apart: a channel's
    // samples lie two intervals apart, in0's sample `pre` at the trigger.
    const double interval_s = (static_cast<double>(t1[0]) - t0[0]);
    const double interval_us = std::round(interval_s * 1e6);
    const double pre = std::round(-static_cast<double>(t0[0]) / (2 * interval_us * 1e-6));
    const auto name_of = [&](int k) {
        return dir.empty() ? std::string(kSamplingFiles[k].name) : dir + "/" + kSamplingFiles[k].name;
    };
    // The interval must fit 1..65535 us, and in1's times must step by two intervals from their own
    // first value.
    if (!std::isfinite(interval_us) || interval_us < 1 || interval_us > 65535 ||
        !evenly_spaced(t1, t1[0], 2 * interval_us * 1e-6)) {
        *error = name_of(2) + ": the times are not those of one sampling run";
        return false;
    }
    // in0's times are checked against the time implied by pre, not just against t0[0]. This ties
    // the rounded pre to every sample.
    if (!std::isfinite(pre) || pre < 0 || pre >= kSamplesPerChannel ||
        !evenly_spaced(t0, -pre * 2 * interval_us * 1e-6, 2 * interval_us * 1e-6)) {
        *error = name_of(0) + ": the times are not those of one sampling run";
        return false;
    }

    // Only the interval, pre, the date and the samples come from the files. The box, calibration
    // and trigger fields are fixed values.
    tvfmt::Acquisition a;
    std::tm tm{};
    gmtime_r(&written, &tm);
    char date[80];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    a.date = date;
    a.box = "sampling files";
    a.calibration = "unknown";
    a.interval_us = static_cast<uint32_t>(interval_us);
    a.trigger_channel = "in0";
    a.trigger_edge = "rising";
    a.trigger_level = 2.5f;
    a.trigger_entry = 1;
    a.pre = static_cast<uint32_t>(pre);
    a.count = kSamplesPerChannel;
    a.names = {"in0", "in1"};
    a.units = {"V", "V"};
    // volts holds in0's 500 samples (file 1), then in1's 500 (file 3), the order traces_of
    // expects.
    a.volts.assign(values.begin() + kSamplesPerChannel, values.begin() + 2 * kSamplesPerChannel);
    a.volts.insert(a.volts.end(), values.begin() + 3 * kSamplesPerChannel, values.end());
    *out = std::move(a);
    return true;
}

}  // namespace quorin
