/*
 * Runs the card's configuration protocol on one register: the two set-up values enter set-up mode,
 * where writes drive the device's pins, and once the device is done the register becomes a probe
 * bit that reads back.
 */
#include "expansion_card.h"

#include "box_regs.h"

namespace tvsim {

ExpansionCard::ExpansionCard(BoxFile& cfg)
{
    present_ = cfg.flag("expansion.present", true);
    const bool loaded = cfg.flag("expansion.loaded", false);
    device_.set_faults(cfg.flag("fault.expansion_rejects", false), false);
    if (present_ && loaded)
        device_.preload("012CA000");
}

void ExpansionCard::write(uint8_t, uint8_t value)
{
    // The second set-up value counts only right after the first; entering set-up passes true to
    // program, as a low PROGRAM bit does below, and records the value as the pin state that later
    // edges are measured from.
    if (armed_ && value == reg::expansion::kSetupSecond) {
        armed_ = false;
        setup_ = true;
        pins_ = value;
        device_.program(true);
        return;
    }
    // Any write can arm set-up, even during set-up, so 40h then 80h restarts configuration.
    armed_ = value == reg::expansion::kSetupFirst;
    if (!setup_) {
        probe_ = value & reg::expansion::kProbe;
        return;
    }
    const uint8_t rose = static_cast<uint8_t>(value & ~pins_);
    pins_ = value;
    device_.program((value & reg::expansion::kCfgProgram) == 0);
    if (rose & reg::expansion::kCfgClock)
        device_.clock(value & reg::expansion::kCfgData);
    if (device_.done()) {
        // The configured card takes its register over.
        setup_ = false;
        probe_ = 0;
    }
}

uint8_t ExpansionCard::read(uint8_t, uint8_t v)
{
    if (setup_ || !device_.done())
        return v;
    return static_cast<uint8_t>(v | probe_);
}

}  // namespace tvsim
