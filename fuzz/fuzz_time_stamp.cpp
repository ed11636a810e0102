// The per-port time-stamp file with arbitrary contents against the stamp in
// the box's EEPROM.
#include <cstdint>

#include "blocks/link_eeprom.h"
#include "bus/device.h"
#include "bus/state.h"
#include "fuzz_common.h"
#include "procedures/config_calibration_store.h"
#include "procedures/config_device_init.h"
#include "sandbox.h"
#include "sim/box.h"

namespace {
std::unique_ptr<tvsim::Box> g_box;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::fresh_state();
    // the stamp at FCh holds 3B9ACA00h (1 000 000 000 s)
    g_box = fuzzing::attach_box("box.port = 378h\nport_logic.loaded = yes\nexpansion.present = no\n");
    sandbox::open_link(0x378, 0x04, 40);
    const uint8_t stamp[4] = {0x00, 0xCA, 0x9A, 0x3B};
    for (int i = 0; i < 4; ++i)
        ee_write_byte(0xFC + i, stamp[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::put_file("AD.378", data, size);
    (void)check_time_stamp(g_device.reg, 0x378, "AD");
    return 0;
}
