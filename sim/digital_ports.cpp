/*
 * P0 latches writes and reads them back; every other register reads P1, taken from the box file's
 * p1 and from set_p1.
 */
#include "digital_ports.h"

#include "box_regs.h"

namespace tvsim {

DigitalPorts::DigitalPorts(BoxFile& cfg)
{
    p1_ = static_cast<uint8_t>(cfg.integer("p1", 0x00));
}

void DigitalPorts::write(uint8_t reg, uint8_t value)
{
    if (reg == reg::digital::kP0)
        p0_ = value;
}

uint8_t DigitalPorts::read(uint8_t reg, uint8_t v)
{
    (void)v;
    return reg == reg::digital::kP0 ? p0_ : p1_;
}

}  // namespace tvsim
