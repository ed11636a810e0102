// Cost of the export lock (an export call, uncontended) and of the direct
// backend's grant check per port access, over a null port.
#include <benchmark/benchmark.h>

#include "bus/export_lock.h"
#include "bus/frame.h"
#include "bus/device.h"
#include "bus/state.h"
#include "port/backend_direct.h"
#include "port/port.h"
#include "port/port_session.h"
#include "tarvenix.h"

namespace {

// An export whose body is one field read: what remains is call and lock.
void BM_ExportCallLocked(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(IsTarvenixInitialized());
}
BENCHMARK(BM_ExportCallLocked);

// The lock alone, taken and released.
void BM_ExportLockOnly(benchmark::State& state)
{
    for (auto _ : state) {
        const ExportLock lock;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExportLockOnly);

// A port that takes every access and answers a constant.
struct NullPortIo {
    static void out(uint16_t port, uint8_t value)
    {
        benchmark::DoNotOptimize(port);
        benchmark::DoNotOptimize(value);
    }
    static uint8_t in(uint16_t port)
    {
        benchmark::DoNotOptimize(port);
        return 0x5A;
    }
};

struct GrantAll final : PortGrants {
    int ioperm(unsigned long, unsigned long, int) override { return 0; }
    int iopl(int) override { return 0; }
};

// The same backend without the check, for the difference.
class UncheckedNull final : public PortBackend {
public:
    void out(uint16_t port, uint8_t value) override { NullPortIo::out(port, value); }
    uint8_t in(uint16_t port) override { return NullPortIo::in(port); }
    void delay(uint32_t) override {}
    void sleep_ms(uint32_t) override {}
    uint32_t tick_ms() override { return 0; }
    uint64_t now_us() override { return 0; }
    bool grant(uint16_t, uint32_t, bool) override { return true; }
};

// Two accesses per iteration, through port_out/port_in as the bus makes them.
void run_accesses(benchmark::State& state, PortBackend* backend)
{
    port_session().set_override(backend);
    driver_load(g_device.reg);
    backend->grant(0x378, 3, true);
    uint8_t v = 0;
    for (auto _ : state) {
        port_out(0x37A, v);
        v = static_cast<uint8_t>(v + port_in(0x379));
    }
    benchmark::DoNotOptimize(v);
    state.counters["ns_per_port_access"] = benchmark::Counter(
        2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    driver_close();
    port_session().set_override(nullptr);
}

void BM_DirectAccessCheckedNull(benchmark::State& state)
{
    GrantAll grants;
    DirectBackend<NullPortIo> direct(grants);
    run_accesses(state, &direct);
}
BENCHMARK(BM_DirectAccessCheckedNull);

void BM_DirectAccessUncheckedNull(benchmark::State& state)
{
    UncheckedNull unchecked;
    run_accesses(state, &unchecked);
}
BENCHMARK(BM_DirectAccessUncheckedNull);

}  // namespace

BENCHMARK_MAIN();
