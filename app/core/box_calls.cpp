/*
 * Forwards each of the box namespace's calls to the matching library call, for the test commands
 * and the test panel alike; arguments go straight on and each library value comes back unchanged,
 * except that set_output turns the library's result into a bool.
 */
#include "box_calls.h"

#include "tarvenix.h"

namespace quorin::box {

float read_input(uint8_t gain, uint8_t mux) { return getADV(gain, mux); }
float read_input_mean(uint8_t gain, uint8_t mux, int32_t count) { return getADVm(gain, mux, count); }
float read_reference() { return GetADRefVoltage(); }
float read_supply() { return GetUDC(); }

// True only when putDAVolt returns 0.
bool set_output(uint8_t output, float volts) { return putDAVolt(output, volts, 1) == 0; }
void set_u0(float volts) { U0(volts); }
void set_u1(float volts) { U1(volts); }
void set_it1(float volts) { SetIT1Volt(volts); }

void write_p0(uint8_t value) { SetDigitalPortP0(value); }
uint8_t read_p1() { return GetDigitalPortP1(); }

void card_directions(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4) { BcKestel1SetDigitalPortDir(d1, d2, d3, d4); }
void card_write(int32_t port, uint8_t value) { BcKestel1SetDigitalPort(port, value); }
uint8_t card_read(int32_t port) { return BcKestel1GetDigitalPort(port); }
void card_output(uint16_t channel, float volts) { BcKestel1putDAVolt(channel, volts, 1); }

// Counter 1 gates and counter 2 counts; frequency() reads counter 2 with whatever gate it is
// given.
void start_frequency(uint16_t gate) { StartFreqM(kFreqGateCounter, kFreqCountCounter, gate); }
float frequency(uint16_t gate) { return GetFreqM(kFreqCountCounter, gate); }
void start_pulse(uint8_t mode) { StartPWM16(kPulseCounter, mode); }
float pulse(uint8_t mode) { return GetPWM16(kPulseCounter, mode); }

uint16_t count16(uint8_t channel, uint8_t reset) { return GetCount16(channel, reset); }
uint32_t count32(uint8_t channel, uint8_t reset) { return GetCount32(channel, reset); }

}  // namespace quorin::box
