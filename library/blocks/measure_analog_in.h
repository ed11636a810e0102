// The box's 12-bit A/D converter: single and averaged conversions, digits to
// volts with a Calibration, and the statistics run.
#pragma once
#include "bus/regs.h"
#include "bus/state.h"
#include "tarvenix.h"
#include <cstdint>

constexpr uint16_t kAdTimeout = 0xFFFF;   // ad_read_raw: the conversion did not finish
constexpr float kAdOverflow = 99.999f;    // |volts| of an input outside the range
constexpr int kAdStatusReads = 20;        // the 20th status read ends the wait

// Gain byte 10 -> E1h, 100 -> E2h, anything else -> E0h (gain 1).
uint8_t ad_gain_register(uint8_t gain);

// One conversion of multiplexer code mux at gain register gain_reg (E0h-E2h):
// 0-4095, or FFFFh when the ready bit did not come within 19 status reads.
uint16_t ad_read_raw(uint8_t gain_reg, uint8_t mux);
// Mean of n conversions (timeouts included as 65535). n = 0 converts nothing
// and gives 0.0.
double ad_read_mean(uint8_t gain_reg, uint8_t mux, uint32_t n);
// Digits to volts with the zero of the gain register and ADx1VoltProDigit;
// +-99.999 when the truncated digits are 0 or 4095.
double ad_to_volts(const Calibration& cal, uint8_t gain_reg, uint8_t mux, float digits);
// Volts to digits at gain factor 1, 10 or 100 (any other factor uses the
// gain-1 zero), truncated toward zero. An uncalibrated converter
// (ADx1VoltProDigit = 0) gives the zero itself.
int32_t ad_to_digits(const Calibration& cal, int32_t gain_factor, uint8_t mux, float volts);

// One conversion in volts (getADV).
float ad_volts(const Calibration& cal, uint8_t gain, uint8_t mux);

// Mean of samples conversions in volts (getADVm).
float ad_volts_mean(const Calibration& cal, uint8_t gain, uint8_t mux, int32_t samples);

// The work of the exports getADmStat, GetADRefVoltage
// (without the export lock; the exports themselves are in abi/exports.cpp).
uint16_t ad_statistics(uint8_t gain, uint8_t mux, int32_t samples);
float ad_ref_voltage(const Calibration& cal);
