// What a box can have as its calibration. A value outside these limits is
// no calibration of a working box (a damaged file, a foreign record, a
// converter that failed while it was measured): measuring with it would give
// plausible-looking wrong numbers, so the parameter file, the EEPROM record
// and the automatic setup's results are all held against the same limits.
#pragma once
#include "bus/state.h"

// A reference voltage the calibration can be scaled by: a finite number
// above 0 V and at most 10 V (the converter's widest input range; the
// box's reference is near 4.6 V).
constexpr float kMaxRefVolts = 10.0f;
bool reference_voltage_usable(float volts);

// The first value of cal that a box cannot have, or null. The
// values only a box with EEPROM keeps (UM, U1) are asked for only then.
const char* implausible_calibration(const Calibration& cal, bool has_eeprom);
