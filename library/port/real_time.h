// Timing of the backends that drive a real port: the read busy-wait spins,
// sleeps and ticks are the machine's own (the simulated box has virtual ones).
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

#include "port/port.h"

class RealTimeBackend : public PortBackend {
public:
    void delay(uint32_t n) override
    {
        // volatile keeps the loop: one decrement per unit of io_wait
        volatile uint32_t i = n;
        while (i != 0)
            i = i - 1u;
    }
    void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint32_t tick_ms() override
    {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    uint64_t now_us() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
};
