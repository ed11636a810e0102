// The four logic-device loaders with arbitrary file contents. The first byte
// chooses the loader and its bit order; the rest is the file. The simulated
// box's logic devices decode what arrives, so their bitstream checks are
// fuzzed as well.
#include <cstdint>

#include "bus/bus.h"
#include "bus/state.h"
#include "fuzz_common.h"
#include "sandbox.h"
#include "sim/box.h"
#include "tarvenix.h"

namespace {
const char kBox[] = "box.port = 378h\nport_logic.loaded = yes\nlogic013.present = yes\n"
                                "expansion.present = yes\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::fresh_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    fuzzing::put_file("FUZZ.LCB", data + 1, size - 1);
    fuzzing::fresh_state();
    auto box = fuzzing::attach_box(kBox);   // fresh per input: a finding replays from its input alone
    sandbox::open_link(0x378, 0x04, 40);
    announce_mode();
    const int lsb_first = (choice >> 2) & 1;
    switch (choice & 3) {
    case 0: (void)lcasetup("FUZZ.LCB"); break;
    case 1: (void)lcasetup_013("FUZZ.LCB"); break;
    case 2: (void)lcaLPTsetup("FUZZ.LCB", lsb_first); break;
    default: (void)lcaMM0setup("FUZZ.LCB", lsb_first); break;
    }
    fuzzing::detach_box();
    return 0;
}
