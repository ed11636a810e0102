/*
 * Models serial configuration of board 007's device through 12h and a scratch register that holds
 * values only while a design is done; the box reset clears the scratch but not the configuration.
 */
#include "main_logic.h"

#include "box_regs.h"

namespace tvsim {

MainLogic::MainLogic(BoxFile& cfg)
{
    const int loaded = cfg.choice("main_logic.loaded", {"none", "007CA000", "007CA003", "007CA004"}, 0);
    device_.set_faults(cfg.flag("fault.main_logic_rejects", false), cfg.flag("fault.main_logic_no_reset", false));
    // Indexed by the choice's position, so index 0 (none) preloads nothing.
    static const char* const kNames[] = {"", "007CA000", "007CA003", "007CA004"};
    if (loaded > 0)
        device_.preload(kNames[loaded]);
}

void MainLogic::write(uint8_t reg, uint8_t value)
{
    if (reg == reg::main_logic::kScratch) {
        if (device_.done())
            scratch_ = value;
        return;
    }
    const uint8_t rose = static_cast<uint8_t>(value & ~pins_);
    pins_ = value;
    // PROGRAM is active low: a 0 written in bit 3 passes true to program, which clears the device.
    device_.program((value & reg::main_logic::kProgram) == 0);
    if (!device_.done())
        scratch_ = 0;   // a cleared device forgets its registers
    if ((rose & reg::main_logic::kClock) && (value & reg::main_logic::kLoading))
        device_.clock(value & reg::main_logic::kData);
}

uint8_t MainLogic::read(uint8_t reg, uint8_t v)
{
    if (reg == reg::main_logic::kScratch)
        return device_.done() ? scratch_ : v;
    return device_.done() ? static_cast<uint8_t>(v | reg::main_logic::kDone) : v;
}

// The box reset clears the design's registers, not the configuration: only
// PROGRAM does that.
void MainLogic::reset()
{
    scratch_ = 0;
}

}  // namespace tvsim
