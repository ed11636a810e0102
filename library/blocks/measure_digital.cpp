/*
 * Digital I/O: P0 writes and P1 reads on the box, plus the expansion card's three ports and their
 * direction byte. Port numbers outside 1-3 map to register 0, which the port functions treat as no
 * port: writes are dropped and reads give kNoKestelPort without a bus cycle.
 */
#include "blocks/measure_digital.h"

#include "bus/bus.h"
#include "bus/export_lock.h"
#include "bus/regs.h"

namespace {

// D8h, D9h, DAh for ports 1-3; 0 for any other number.
uint8_t kestel_port_register(int32_t port)
{
    if (port < 1 || port > 3)
        return 0;
    return static_cast<uint8_t>(reg::kCardPort1 + (port - 1));
}

}  // namespace

uint8_t kestel_dir_byte(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4)
{
    // Each argument becomes one bit, any non-zero value counting as set: (1, 0, 5, 0) gives 05h.
    return static_cast<uint8_t>((d1 != 0 ? 0x01 : 0) | (d2 != 0 ? 0x02 : 0) | (d3 != 0 ? 0x04 : 0) |
                                (d4 != 0 ? 0x08 : 0));
}

void set_p0(uint8_t value)
{
    bus_out(reg::kP0, value);
}

uint8_t get_p1(void)
{
    return bus_in(reg::kP1);
}

void card_set_port_directions(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4)
{
    bus_out(reg::kCardControl, kestel_dir_byte(d1, d2, d3, d4));
}

void card_set_port(int32_t port, uint8_t value)
{
    const uint8_t r = kestel_port_register(port);
    if (r != 0)
        bus_out(r, value);
}

uint8_t card_get_port(int32_t port)
{
    const uint8_t r = kestel_port_register(port);
    return r != 0 ? bus_in(r) : kNoKestelPort;
}

