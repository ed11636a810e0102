// The box's measuring and controlling calls, one function each, as both the
// test commands and the test panel make them: the arguments are passed on
// with the widths the library takes, nothing is checked or printed here.
#pragma once

#include <cstdint>

namespace quorin::box {

// The counters the frequency measurement uses (gate counter 1, count in 2)
// and the counter of the pulse-width measurement.
inline constexpr uint8_t kFreqGateCounter = 1, kFreqCountCounter = 2;
inline constexpr uint8_t kPulseCounter = 0;

// Analog input: volts at (gain code, multiplexer code); the mean of `count`.
float read_input(uint8_t gain, uint8_t mux);
float read_input_mean(uint8_t gain, uint8_t mux, int32_t count);
float read_reference();
float read_supply();   // UDC+, about 80 ms on the box

// Analog outputs 1 and 2: false when the output was not set as asked
// (limited to its range, or not calibrated).
bool set_output(uint8_t output, float volts);
void set_u0(float volts);
void set_u1(float volts);
void set_it1(float volts);

// Digital ports of the box.
void write_p0(uint8_t value);
uint8_t read_p1();

// The expansion card: directions of its four port groups (1 = out), its
// ports 1-3, its D/A channels 1-8.
void card_directions(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4);
void card_write(int32_t port, uint8_t value);
uint8_t card_read(int32_t port);
void card_output(uint16_t channel, float volts);

// Frequency (gate x 128 us): hertz, or the library's status (-1 gate still
// open, -2 overflow, -3 underflow).
void start_frequency(uint16_t gate);
float frequency(uint16_t gate);
// Pulse width: seconds, or the library's status (-1, -2 not finished, -3 overflow).
void start_pulse(uint8_t mode);
float pulse(uint8_t mode);

// Counters: 16-bit channel 0-2, 32-bit channel 0-1; reset 1 clears after reading.
uint16_t count16(uint8_t channel, uint8_t reset);
uint32_t count32(uint8_t channel, uint8_t reset);

}  // namespace quorin::box
