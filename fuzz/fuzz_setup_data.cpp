// AD_SETUP_DATA.TXT with arbitrary contents, through InitTarvenix_EEPROM:
// the file is read, and when it names the box's port the EEPROM is
// programmed from it and the file rewritten.
#include <cstdint>

#include "fuzz_common.h"
#include "sim/box.h"
#include "tarvenix.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::fresh_state();
    fuzzing::link_bitstreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // a blank box each time, so that every input reaches the programming
    fuzzing::fresh_state();
    auto box = fuzzing::attach_box("box.port = 378h\neeprom.contents = blank\nexpansion.present = no\n"
                                   "eeprom.write_cycle_us = 100\n");
    fuzzing::put_file("AD_SETUP_DATA.TXT", data, size);
    (void)InitTarvenix_EEPROM(0);
    fuzzing::detach_box();
    return 0;
}
