// The simulated box's box file with arbitrary contents. A box that builds is
// also reset and asked once for its port registers.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "sim/box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto box = tvsim::Box::from_text(std::string(reinterpret_cast<const char*>(data), size), &error);
    if (box) {
        box->reset();
        for (uint16_t base : {uint16_t(0x3BC), uint16_t(0x378), uint16_t(0x278), box->box_base()})
            for (uint16_t off = 0; off < 3; ++off)
                (void)box->port_read(static_cast<uint16_t>(base + off));
    }
    return 0;
}
