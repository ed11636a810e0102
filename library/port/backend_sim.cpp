/*
 * A port backend over the simulated box. Every access, delay and sleep is forwarded to the
 * session's current box, time is the box's virtual time, and grants always succeed.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "port/backends.h"
#include "sim/box.h"

namespace {

class SimBackend final : public PortBackend {
public:
    explicit SimBackend(tvsim::Box* const* box) : box_(box)
    {
        const char* rt = std::getenv("TARVENIX_SIM_REALTIME");
        // Real sleeping alongside virtual time is turned on only when TARVENIX_SIM_REALTIME is
        // exactly "1".
        realtime_ = rt != nullptr && std::strcmp(rt, "1") == 0;
    }
    // The pointer is dereferenced on each call, so a box replaced in the session is used from the
    // next access on.
    void out(uint16_t port, uint8_t value) override { (*box_)->port_write(port, value); }
    uint8_t in(uint16_t port) override { return (*box_)->port_read(port); }
    void delay(uint32_t n) override { (*box_)->delay_loop(n); }
    void sleep_ms(uint32_t ms) override
    {
        (*box_)->sleep_ns(static_cast<uint64_t>(ms) * 1000000u);
        if (realtime_)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Virtual nanoseconds are truncated to milliseconds; the 32-bit result wraps after about 49.7
    // days.
    uint32_t tick_ms() override { return static_cast<uint32_t>((*box_)->now_ns() / 1000000u); }
    uint64_t now_us() override { return (*box_)->now_ns() / 1000u; }
    bool grant(uint16_t, uint32_t, bool) override { return true; }

private:
    tvsim::Box* const* box_;   // the session's current box, never null while open
    bool realtime_ = false;
};

}  // namespace

std::unique_ptr<PortBackend> make_sim_backend(tvsim::Box* const* box)
{
    return std::make_unique<SimBackend>(box);
}
