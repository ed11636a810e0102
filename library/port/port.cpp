/*
 * Routes delays, sleeps, ticks and port grants to the open backend in g_port; while none is open,
 * sleeps and ticks use the machine's steady clock, delays do nothing and grants report 0.
 */
#include "port/port.h"

#include <chrono>
#include <thread>

PortBackend* g_port = nullptr;

void io_delay(uint32_t n)
{
    if (n != 0 && g_port != nullptr)
        g_port->delay(n);
}

void sleep_ms(uint32_t ms)
{
    if (g_port != nullptr)
        g_port->sleep_ms(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t tick_ms()
{
    if (g_port != nullptr)
        return g_port->tick_ms();
    using namespace std::chrono;
    // Truncated to 32 bits, so the tick wraps around.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int driver_enable_ports(uint16_t first, uint32_t count)
{
    return g_port != nullptr && g_port->grant(first, count, true) ? 1 : 0;
}

int driver_disable_ports(uint16_t first, uint32_t count)
{
    return g_port != nullptr && g_port->grant(first, count, false) ? 1 : 0;
}
