// Digital ports: P0 outputs and P1 inputs of the box, and the three ports of
// the expansion card with their direction register. Single register accesses,
// no shadow copy: a port number outside 1-3 touches no register.
#pragma once
#include "bus/regs.h"
#include "tarvenix.h"
#include <cstdint>

// Byte returned by BcKestel1GetDigitalPort for a port number outside 1-3.
constexpr uint8_t kNoKestelPort = 0x00;

// The direction byte for four flags: bit n set when flag n+1 is non-zero.
uint8_t kestel_dir_byte(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4);

// The work of the exports SetDigitalPortP0, GetDigitalPortP1, BcKestel1SetDigitalPortDir, BcKestel1SetDigitalPort, BcKestel1GetDigitalPort
// (without the export lock; the exports themselves are in abi/exports.cpp).
void set_p0(uint8_t value);
uint8_t get_p1(void);
void card_set_port_directions(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4);
void card_set_port(int32_t port, uint8_t value);
uint8_t card_get_port(int32_t port);
