/*
 * Buffers eight 12-bit codes written a byte at a time and makes them effective together on a read
 * of the update register, all only while the card is loaded.
 */
#include "expansion_dac.h"

#include "box_regs.h"

namespace tvsim {

void ExpansionDac::write(uint8_t reg, uint8_t value)
{
    if (reg > reg::expansion_dac::kChannel8High || !card_.loaded())
        return;
    uint16_t& p = pending_[(reg - reg::expansion_dac::kChannel1Low) / 2];
    // Even offsets set the low byte and odd ones the top four bits: C2h=34h then C3h=12h leaves
    // channel 2 pending at 234h.
    if ((reg - reg::expansion_dac::kChannel1Low) % 2 == 0)
        p = static_cast<uint16_t>((p & 0xF00) | value);
    else
        p = static_cast<uint16_t>((p & 0x0FF) | ((value & 0x0F) << 8));
}

uint8_t ExpansionDac::read(uint8_t reg, uint8_t v)
{
    if (reg == reg::expansion_dac::kUpdate && card_.loaded())
        for (int i = 0; i < 8; ++i)
            code_[i] = pending_[i];
    return v;
}

uint16_t ExpansionDac::code(int channel) const
{
    return channel >= 1 && channel <= 8 ? code_[channel - 1] : 0;
}

double ExpansionDac::volts(int channel) const
{
    return -10.0 + 20.0 * code(channel) / 4095.0;
}

}  // namespace tvsim
