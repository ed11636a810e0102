/*
 * Models byte-wide configuration of the 013 device: 05h holds the byte, writes to the other
 * register drive PROGRAM and the strobe, and reads of it return a status that replaces the bus
 * value.
 */
#include "logic013.h"

#include "box_regs.h"

namespace tvsim {

Logic013::Logic013(BoxFile& cfg)
{
    present_ = cfg.flag("logic013.present", false);
    const bool loaded = cfg.flag("logic013.loaded", false);
    device_.set_faults(cfg.flag("fault.logic013_rejects", false), cfg.flag("fault.logic013_no_reset", false));
    init_low_ = cfg.flag("fault.logic013_init_low", false);
    if (present_ && loaded)
        device_.preload("013CA000");
}

void Logic013::write(uint8_t reg, uint8_t value)
{
    if (reg == reg::logic013::kDataByte) {
        data_ = value;
        return;
    }
    const uint8_t rose = static_cast<uint8_t>(value & ~pins_);
    pins_ = value;
    device_.program((value & reg::logic013::kProgram) != 0);
    // With the /INIT-low fault PROGRAM still acts, but no strobe ever reaches the device.
    if (init_low_)
        return;
    // Every loading bit must be set for a rising strobe to take the byte.
    if ((rose & reg::logic013::kStrobe) && (value & reg::logic013::kLoading) == reg::logic013::kLoading)
        device_.strobe(data_);
}

uint8_t Logic013::read(uint8_t reg, uint8_t v)
{
    if (reg == reg::logic013::kDataByte)
        return v;
    uint8_t s = 0;
    if (device_.done())
        s |= reg::logic013::kDone;
    if (!init_low_ && !device_.clearing())
        s |= reg::logic013::kInitHigh;
    return s;
}

}  // namespace tvsim
