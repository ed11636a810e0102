// What the data files tell about a box without touching it: the parameter
// file (port, device code, the outputs' calibration) and the time stamp of
// its last setup. Shared by the command-line tool and the SCPI server.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tvfmt {

struct BoxFacts {
    uint16_t port = 0;            // 0 = unknown
    uint16_t device_code = 0;     // 0 = unknown
    std::string calibration;      // ISO 8601 UTC, or "unknown"
    std::optional<float> da_at_zero[2];       // DA0Lc, DA1Lc
    std::optional<float> da_volts_per_digit[2];
    bool newer_family() const { return device_code >= 0x1000; }
    std::string family() const;
    std::string port_text() const;         // "378h" or "unknown"
    std::string device_code_text() const;  // "1003h" or "unknown"
    std::string box_text() const;          // "device code 1003h at port 378h"
};

// The facts from the data directory dir (ending in '/'); what a file does
// not say stays unknown.
BoxFacts read_box_facts(const std::string& dir);

// The range of output 1 or 2 in volts as its stored calibration spans the
// codes 0-4095.
struct OutputRange {
    double lo = 0, hi = 0;
};
enum class OutputCalibration { ok, missing, failed };
OutputCalibration output_range(const BoxFacts& f, int output, OutputRange* range);

// ISO 8601 UTC of a calendar time ("2026-12-13T05:50:40Z"), with
// microseconds when given ("...:40.123456Z").
std::string iso_utc(int64_t seconds, int micros = -1);
std::string iso_utc_now();

}  // namespace tvfmt
