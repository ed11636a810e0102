// The automatic setup: find the box, settle its reference voltage, adjust
// the converters, report, store the parameter record and the time stamp.
// AutoSetup itself is an export (tarvenix.h).
#pragma once
#include <cstdint>

#include "bus/state.h"

constexpr float kDefaultRefVolts = 4.591f;   // boxes without EEPROM and no value given

// The work of the exports AutoSetup
// (without the export lock; the exports themselves are in abi/exports.cpp).
int32_t auto_setup(Device& dev, int32_t search, int32_t unused, int32_t* port, float* ref_volts);
