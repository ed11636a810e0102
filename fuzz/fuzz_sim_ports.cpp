// Arbitrary port accesses into the simulated box: every register of every
// block is reachable this way (a program may call outbyte with any address
// and value). Each input is a list of 3-byte accesses: kind, port offset or
// register, value. Kinds: raw port write/read, box register write/read, busy
// wait. The box starts configured, so the bus answers at once.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "sim/box.h"

namespace {
const char kBox[] = "box.port = 378h\nport_logic.loaded = yes\nmain_logic.loaded = 007CA003\n"
                                  "logic013.present = yes\nexpansion.present = yes\nexpansion.loaded = yes\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // a fresh box per input: a finding replays from its input alone
    std::string error;
    auto made = tvsim::Box::from_text(kBox, &error);
    if (!made)
        __builtin_trap();
    tvsim::Box& box = *made;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t kind = data[i] % 5;
        const uint8_t a = data[i + 1];
        const uint8_t v = data[i + 2];
        switch (kind) {
        case 0: box.port_write(static_cast<uint16_t>(0x378 + a % 3), v); break;
        case 1: (void)box.port_read(static_cast<uint16_t>(0x378 + a % 3)); break;
        case 2: box.reg_write(a, v); break;
        case 3: (void)box.reg_read(a); break;
        default: box.delay_loop(static_cast<uint32_t>(a) * 256u + v); break;
        }
    }
    return 0;
}
