// TARVENIX.PAR with arbitrary contents, read for a box of the older family
// (no EEPROM: every value comes from the file), and the calibration that an
// accepted file gives used the way a program would: A/D readings at every
// gain, both D/A outputs, the reference outputs, and a short triggered
// sampling whose level in volts is turned into digits by that calibration.
#include <cstdint>
#include <cstring>

#include "bus/device.h"
#include "bus/state.h"
#include "fuzz_common.h"
#include "procedures/config_calibration_store.h"
#include "sandbox.h"
#include "sim/box.h"
#include "tarvenix.h"

namespace {
const char kBox[] = "box.port = 378h\nbox.family = older\nexpansion.present = no\nadc.noise = 0\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::fresh_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::put_file("TARVENIX.PAR", data, size);
    fuzzing::fresh_state();
    auto box = fuzzing::attach_box(kBox);
    // as InitTarvenixDevice meets the box: found at 378h, nibble mode, slowest reads
    sandbox::open_link(0x378, 0x04, 0xFF);
    if (read_parameters(g_device, 0x378) != 0) {
        fuzzing::detach_box();
        return 0;
    }
    for (uint8_t gain : {1, 10, 100}) {
        (void)getADV(gain, 0x00);
        (void)getADV(gain, 0xEF);
    }
    (void)getADVm(1, 0x10, 3);
    (void)putDAVolt(1, 5.0f, 0);
    (void)putDAVolt(2, -7.5f, 1);
    (void)U0(2.5f);
    (void)SetIT1Volt(1.0f);
    // two entries of input 0 at gain 1, a rising trigger at 0.5 V on entry 1
    const uint16_t list[3] = {2, 0xE000, 0xE000};
    static uint16_t ring[24576];
    static float output[2 * 8 * 2];
    uint16_t index = 0;
    (void)getADTesDat(list, ring, output, 8, 50, 1, 2, 0.5f, 1, 1, &index);
    fuzzing::detach_box();
    return 0;
}
