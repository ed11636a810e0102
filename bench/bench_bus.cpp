// Cost of one register cycle through the port layer, on the simulated box.
#include <benchmark/benchmark.h>

#include "bus/bus.h"
#include "bus/frame.h"
#include "bus/device.h"
#include "bus/state.h"
#include "port/port.h"
#include "port/port_session.h"
#include "sandbox.h"
#include "sim/box.h"

namespace {

// Builds the simulated box, makes the simulator the session's backend, loads the driver and opens
// the link at 0x378 with the given status: 0x04 for the nibble and write benchmarks, 0xA4 for the
// byte benchmark. Each benchmark detaches the box before it is destroyed.
std::unique_ptr<tvsim::Box> open_box(uint8_t io_status)
{
    std::string error;
    auto box = tvsim::Box::from_text("box.family = older\n", &error);
    port_session().attach_box(box.get());
    port_session().set_override(port_session().sim());
    driver_load(g_device.reg);
    sandbox::open_link(0x378, io_status, 40, 0x12);
    announce_mode();
    return box;
}

void BM_OutbyteSim(benchmark::State& state)
{
    auto box = open_box(0x04);
    uint8_t v = 0;
    for (auto _ : state)
        outbyte(0x13, v++);
    // six port accesses per write cycle
    state.counters["port_accesses_per_s"] = benchmark::Counter(6.0 * state.iterations(), benchmark::Counter::kIsRate);
    port_session().attach_box(nullptr);
}
BENCHMARK(BM_OutbyteSim);

void BM_InbyteNibbleSim(benchmark::State& state)
{
    auto box = open_box(0x04);
    for (auto _ : state)
        benchmark::DoNotOptimize(inbyte(0x13));
    port_session().attach_box(nullptr);
}
BENCHMARK(BM_InbyteNibbleSim);

void BM_InbyteByteSim(benchmark::State& state)
{
    auto box = open_box(0xA4);
    for (auto _ : state)
        benchmark::DoNotOptimize(inbyte(0x13));
    port_session().attach_box(nullptr);
}
BENCHMARK(BM_InbyteByteSim);

// The library's own cost: a backend that does nothing but count.
class NullBackend final : public PortBackend {
public:
    void out(uint16_t, uint8_t) override { ++accesses; }
    uint8_t in(uint16_t) override
    {
        ++accesses;
        return 0x5A;
    }
    void delay(uint32_t) override {}
    void sleep_ms(uint32_t) override {}
    uint32_t tick_ms() override { return 0; }
    uint64_t now_us() override { return 0; }
    bool grant(uint16_t, uint32_t, bool) override { return true; }
    uint64_t accesses = 0;
};

// Sets up the counting backend and the link, runs the cycle, then closes the driver and clears the
// override so the next benchmark starts from the default backend.
template <typename Cycle>
void run_null(benchmark::State& state, uint8_t io_status, Cycle cycle)
{
    NullBackend null;
    port_session().set_override(&null);
    driver_load(g_device.reg);
    sandbox::open_link(0x378, io_status, 0);
    for (auto _ : state)
        cycle();
    // kIsRate with kInvert turns the access count into elapsed time per port access.
    state.counters["ns_per_port_access"] = benchmark::Counter(
        static_cast<double>(null.accesses), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    driver_close();
    port_session().set_override(nullptr);
}

void BM_OutbyteNull(benchmark::State& state)
{
    uint8_t v = 0;
    run_null(state, 0x04, [&] { outbyte(0x13, v++); });
}
BENCHMARK(BM_OutbyteNull);

void BM_InbyteNibbleNull(benchmark::State& state)
{
    run_null(state, 0x04, [] { benchmark::DoNotOptimize(inbyte(0x13)); });
}
BENCHMARK(BM_InbyteNibbleNull);

void BM_InbyteByteNull(benchmark::State& state)
{
    run_null(state, 0xA4, [] { benchmark::DoNotOptimize(inbyte(0x13)); });
}
BENCHMARK(BM_InbyteByteNull);

}  // namespace

BENCHMARK_MAIN();
