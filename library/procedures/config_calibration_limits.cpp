#include "procedures/config_calibration_limits.h"

#include <cmath>

namespace {

struct Limit {
    const char* name;
    float Calibration::*field;
    float min, max;        // inclusive, both finite
    float min_magnitude;   // a non-zero value is at least this far from 0
    bool zero_means_uncalibrated;   // 0 is allowed besides [min, max]
    bool eeprom_only;
};

// The converter has 4096 codes. Its narrowest range at gain 1 is 0..+5 V,
// so the setup takes no volts per digit below 5 V / 4095 codes; its widest
// is -10..+10 V, and a gain off by more than half the converter is no
// converter (20 V / 2048 codes). The setup refuses a zero above 2304 codes
// and a gain-1 zero of exactly 0.
constexpr float kAdCodes = 4096.0f;
constexpr float kMinAdVoltsPerDigit = 5.0f / (kAdCodes - 1.0f);
constexpr float kMaxAdVoltsPerDigit = 20.0f / (kAdCodes / 2.0f);
constexpr float kMaxZero = 2304.0f;
// An output spans 10 V (0..+10, 0..-10) or 20 V (-10..+10) over 4096 codes;
// the setup recognises a range only within about 10% of its nominal line,
// taken here as 20% either way. An output the setup could not calibrate
// keeps a slope of 0, with which nothing is ever written to it.
constexpr float kMinDaVoltsPerCode = 0.8f * 10.0f / kAdCodes;
constexpr float kMaxDaVoltsPerCode = 1.2f * 20.0f / kAdCodes;
constexpr float kMaxDaVoltsAtZero = 11.0f;   // code 0 of a -10..+10 V output, 10% beyond
// Reference sources: the setup accepts U0/U1 with a slope above 0 and below
// 0.028 V per count and a one-point value between -0.5 and 0.11 V; the file
// carries twice the U0 slope of a box with EEPROM. UM is fixed by the 2.5 V
// and 10 V comparator codes, whose ratio the setup holds between 3 and 5:
// its slope is at most 7.5 V over twice the 2.5 V code, and its value at
// count 1 lies between -1.25 and 2.5 V.
constexpr float kMaxSourceSlope = 0.028f;

constexpr Limit kLimits[] = {
    {"UM_1", &Calibration::UM_1, -1.25f, 2.5f, 0.0f, false, true},
    {"UM_m", &Calibration::UM_m, 0.0f, 3.75f, 1e-9f, false, true},
    {"U0_1", &Calibration::U0_1, -0.5f, 0.11f, 0.0f, false, false},
    {"U0_m", &Calibration::U0_m, 0.0f, 2.0f * kMaxSourceSlope, 1e-9f, false, false},
    {"U1_1", &Calibration::U1_1, -0.5f, 0.11f, 0.0f, false, true},
    {"U1_m", &Calibration::U1_m, 0.0f, kMaxSourceSlope, 1e-9f, false, true},
    {"ADx1Zero", &Calibration::ADx1Zero, 0.0f, kMaxZero, 1e-9f, false, false},
    {"ADx10Zero", &Calibration::ADx10Zero, 0.0f, kMaxZero, 0.0f, false, false},
    {"ADx100Zero", &Calibration::ADx100Zero, 0.0f, kMaxZero, 0.0f, false, false},
    {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, kMinAdVoltsPerDigit, kMaxAdVoltsPerDigit, 0.0f, false,
     false},
    {"DA0Lc", &Calibration::DA0Lc, -kMaxDaVoltsAtZero, kMaxDaVoltsAtZero, 0.0f, false, false},
    {"DA0VoltProDigit", &Calibration::DA0VoltProDigit, -kMaxDaVoltsPerCode, kMaxDaVoltsPerCode, kMinDaVoltsPerCode,
     true, false},
    {"DA1Lc", &Calibration::DA1Lc, -kMaxDaVoltsAtZero, kMaxDaVoltsAtZero, 0.0f, false, false},
    {"DA1VoltProDigit", &Calibration::DA1VoltProDigit, -kMaxDaVoltsPerCode, kMaxDaVoltsPerCode, kMinDaVoltsPerCode,
     true, false},
};

bool within(const Limit& l, float v)
{
    if (l.zero_means_uncalibrated && v == 0.0f)
        return true;
    // NaN fails every comparison
    return v >= l.min && v <= l.max && std::fabs(v) >= l.min_magnitude;
}

}  // namespace

const char* implausible_calibration(const Calibration& cal, bool has_eeprom)
{
    for (const Limit& l : kLimits)
        if ((has_eeprom || !l.eeprom_only) && !within(l, cal.*l.field))
            return l.name;
    return nullptr;
}

bool reference_voltage_usable(float volts)
{
    return std::isfinite(volts) && volts > 0.0f && volts <= kMaxRefVolts;
}
