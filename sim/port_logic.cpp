/*
 * Configures the port-side device from edges on the PC's data lines and marks it configured only
 * when the received design is the 004 one and the reject fault is off.
 */
#include "port_logic.h"

#include "box_regs.h"

namespace tvsim {

namespace {
constexpr const char* kDesign = "004CA000";
}  // namespace

PortLogic::PortLogic(BoxFile& cfg)
{
    rejects_ = cfg.flag("fault.port_logic_rejects", false);
    // A box that kept its power since an earlier load: the bus answers at once.
    configured_ = cfg.flag("port_logic.loaded", false) && !rejects_;
}

void PortLogic::data_lines(uint8_t value)
{
    if (configured_) {
        // Once configured, last_ still tracks the lines, so after a reset edges are measured from
        // their current level.
        last_ = value;
        return;
    }
    const uint8_t fell = static_cast<uint8_t>(last_ & ~value);
    const uint8_t rose = static_cast<uint8_t>(value & ~last_);
    last_ = value;
    // A PROGRAM fall restarts reception and ends the write, so a clock edge in the same write is
    // not sampled.
    if (fell & reg::port::kCfgProgram) {
        receiver_.start();
        return;
    }
    if ((rose & reg::port::kCfgClock) && (value & reg::port::kCfgProgram)) {
        receiver_.push_bit(value & reg::port::kCfgData);
        if (receiver_.state() == BitstreamReceiver::State::Done && receiver_.design() == kDesign && !rejects_)
            configured_ = true;
    }
}

void PortLogic::reset()
{
    configured_ = false;
    receiver_.stop();
}

}  // namespace tvsim
