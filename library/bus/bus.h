// The strobe protocol to the box's register space over the parallel port,
// and the short fixed sequences built on it.
#pragma once
#include <cstdint>

#include "tarvenix.h"

// One register cycle: address phase, then the data written or read
// (outbyte/inbyte). The _na forms skip the address phase and reach the
// register addressed last (outbyte_na/inbyte_na).
void bus_out(uint8_t address, uint8_t value);
uint8_t bus_in(uint8_t address);
void bus_out_na(uint8_t value);
uint8_t bus_in_na();

// The base (data register) of the port the bus cycles drive, for the
// sequences that work the port's lines directly.
uint16_t bus_port_base();

void port_reset();
void port_idle();
void announce_mode();
void set_irq_bit(int flag);
void box_reset_pulse();
void set_test_line(int on);
int ack_is_low();
int link_test();
void outbyte_word(uint8_t control_reg, uint8_t control_value, uint8_t data_reg, uint16_t value);
