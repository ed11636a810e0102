// Temperatures of the two 5B modules from their 0..5 V outputs.
#pragma once

namespace quorin {

// Type K thermocouple module: 0 V = -100 degC, 5 V = 1350 degC.
inline double temperature_type_k(float volts) { return volts * double(290.0f) - double(100.0f); }
// RTD module: 0 V = -100 degC, 5 V = +100 degC.
inline double temperature_rtd(float volts) { return volts * double(40.0f) - double(100.0f); }

}  // namespace quorin
