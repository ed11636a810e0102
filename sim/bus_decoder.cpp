/*
 * Turns control and data writes into register accesses: control_written acts on strobe edges,
 * data_written restarts settling when a nibble read switches nibbles, and data_lines or
 * nibble_status report the driven value, all lines high until the virtual clock reaches
 * valid_from_.
 */
#include "bus_decoder.h"

#include "box_regs.h"
#include "parallel_port.h"

namespace tvsim {

void BusDecoder::control_written(ParallelPort& port, uint8_t old_control, bool answers)
{
    if (!answers) {
        reading_ = false;
        return;
    }
    const uint8_t now = port.control;
    // Only bits that changed act, so a strobe held high across several control writes is not
    // repeated.
    const uint8_t rising = static_cast<uint8_t>(now & ~old_control);
    const uint8_t falling = static_cast<uint8_t>(old_control & ~now);
    if (rising & reg::port::kAddressStrobe)
        address_ = port.data;
    if (rising & reg::port::kWriteStrobe)
        regs_.write(address_, port.data);
    if (rising & reg::port::kReadStrobe) {
        value_ = regs_.read(address_);
        reading_ = true;
        // The data lines at the moment of the strobe choose which nibble the first read returns.
        high_nibble_ = (port.data & reg::port::kHighNibble) != 0;
        valid_from_ = clock_.now() + settle_ns();
    }
    if (falling & reg::port::kReadStrobe)
        reading_ = false;
}

void BusDecoder::data_written(ParallelPort& port)
{
    if (!reading_ || eight_bit_)
        return;
    const bool high = (port.data & reg::port::kHighNibble) != 0;
    // Only a change of nibble select restarts settling; writing the same select again keeps the
    // value valid.
    if (high != high_nibble_) {
        high_nibble_ = high;
        valid_from_ = clock_.now() + settle_ns();
    }
}

uint64_t BusDecoder::settle_ns() const
{
    return eight_bit_ ? settle_ns_ : nibble_settle_ns_;
}

bool BusDecoder::settled() const
{
    return clock_.now() >= valid_from_;
}

int BusDecoder::data_lines() const
{
    if (!reading_ || !eight_bit_)
        return -1;
    return settled() ? value_ : 0xFF;
}

int BusDecoder::nibble_status() const
{
    if (!reading_ || eight_bit_)
        return -1;
    if (!settled())
        return reg::port::kNibbleBits;  // lines still high
    // For example, value A5h gives 28h for the high nibble Ah and 90h for the low nibble 5h.
    const uint8_t n = high_nibble_ ? static_cast<uint8_t>(value_ >> 4) : static_cast<uint8_t>(value_ & 0x0F);
    // nibble bit 3 -> status bit 5, bit 2 -> 4, bit 1 -> 3, bit 0 -> 7
    return ((n & 0x08) ? 0x20 : 0) | ((n & 0x04) ? 0x10 : 0) | ((n & 0x02) ? 0x08 : 0) | ((n & 0x01) ? 0x80 : 0);
}

}  // namespace tvsim
