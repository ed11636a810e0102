/*
 * Models three digital ports whose reads mix the output latch with the box file's input levels by
 * the direction flags; writes and reads do nothing while the card is unloaded.
 */
#include "expansion_ports.h"

#include "box_regs.h"

namespace tvsim {

ExpansionPorts::ExpansionPorts(BoxFile& cfg, const ExpansionCard& card) : card_(card)
{
    for (int p = 1; p <= 3; ++p) {
        const std::string key = "expansion_ports.in" + std::to_string(p);
        input_[p - 1] = static_cast<uint8_t>(cfg.integer(key, 0x00));
    }
}

void ExpansionPorts::reset()
{
    // The inputs set from the box file survive a reset.
    dir_ = 0;
    latch_ = {};
}

uint8_t ExpansionPorts::output_mask(int port) const
{
    switch (port) {
    case 1:
        return dir_ & 0x01 ? 0xFF : 0x00;
    case 2:
        return dir_ & 0x02 ? 0xFF : 0x00;
    case 3:
        // Port 3 is split in nibbles by flags 2 and 3, so dir_ 04h gives mask 0Fh.
        return static_cast<uint8_t>((dir_ & 0x04 ? 0x0F : 0x00) | (dir_ & 0x08 ? 0xF0 : 0x00));
    default:
        return 0;
    }
}

void ExpansionPorts::write(uint8_t reg, uint8_t value)
{
    if (!card_.loaded())
        return;
    if (reg == reg::expansion_ports::kDirection)
        dir_ = value & reg::expansion_ports::kDirectionBits;
    else
        latch_[reg - reg::expansion_ports::kPort1] = value;
}

uint8_t ExpansionPorts::read(uint8_t reg, uint8_t v)
{
    // The direction register drives nothing, so reading it passes the bus value on.
    if (reg == reg::expansion_ports::kDirection || !card_.loaded())
        return v;
    const int port = reg - reg::expansion_ports::kPort1 + 1;
    const uint8_t out = output_mask(port);
    // With mask 0Fh, latch A5h and input 3Ch this reads 35h.
    return static_cast<uint8_t>((latch_[port - 1] & out) | (input_[port - 1] & ~out));
}

}  // namespace tvsim
