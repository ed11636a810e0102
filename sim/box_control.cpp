/*
 * Carries out the link and control registers: writes to 00h/01h switch the bus decoder between
 * byte and nibble reads and mark the read mode announced, 02h bit 0 counts a reset and fires the
 * box-wide reset callback, and 06h/07h and 13h are latched. ack_low combines those latches with
 * the box file's answers flag and the bus decoder's latched address to give the acknowledge line.
 */
#include "box_control.h"

#include <utility>

#include "box_regs.h"

namespace tvsim {

BoxControl::BoxControl(BoxFile& cfg, bool newer_family, BusDecoder& bus, std::function<void()> reset_pulse)
    : newer_(newer_family), bus_(bus), reset_pulse_(std::move(reset_pulse))
{
    device_code_ = static_cast<uint16_t>(cfg.integer("box.device_code", 0x12));
    answers_ = cfg.flag("box.answers", true);
}

void BoxControl::write(uint8_t reg, uint8_t value)
{
    switch (reg) {
    case reg::control::kMode8Bit:
        bus_.set_eight_bit(true);
        mode_announced_ = true;
        break;
    case reg::control::kModeNibble:
        bus_.set_eight_bit(false);
        mode_announced_ = true;
        break;
    case reg::control::kReset:
        // Only bit 0 pulses the reset: the same register carries the EEPROM lines in bits 7-6, so
        // writes that only move those lines must not reset the box.
        if (value & reg::control::kResetPulse) {
            ++resets_;
            reset_pulse_();
        }
        break;
    case reg::control::kTestLineOn: test_line_ = true; break;
    case reg::control::kTestLineOff: test_line_ = false; break;
    case reg::control::kBoxControl: reg13_ = value; break;
    default: break;
    }
}

uint8_t BoxControl::read(uint8_t reg, uint8_t v)
{
    // bit 7 of the box control register always reads 1
    return reg == reg::control::kBoxControl ? static_cast<uint8_t>(reg13_ | reg::control::kBoxControlReads) : v;
}

void BoxControl::reset()
{
    test_line_ = false;
    mode_announced_ = false;
    reg13_ = 0;
}

bool BoxControl::ack_low(bool bus_answers) const
{
    if (!answers_ || !bus_answers)
        return false;
    // The older family stays silent until 00h or 01h has been written since the last reset(), even
    // with the test line on.
    if (!newer_ && !mode_announced_)
        return false;
    if (test_line_)
        return true;
    // The newer family never answers the address scan; on the older one, with the default device
    // code 12h, acknowledge is low exactly while the latched address is 0012h.
    return !newer_ && bus_.address() == device_code_;
}

}  // namespace tvsim
