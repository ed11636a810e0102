// Raw port access: the backend interface and the dispatch under every bus
// cycle. Sleeps and ticks belong here too: they are backend operations (on
// the simulated box they advance its virtual clock).
//
// port_out/port_in are one indirect call into the open backend, nothing else
// (no lock, no allocation, no system call in the direct backend).
#pragma once
#include <cstdint>

class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual void out(uint16_t port, uint8_t value) = 0;
    virtual uint8_t in(uint16_t port) = 0;
    // The bus-read busy-wait: n iterations of an empty loop.
    virtual void delay(uint32_t n) = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
    virtual uint32_t tick_ms() = 0;
    // Time for trace lines, in microseconds (virtual time on the simulated box).
    virtual uint64_t now_us() = 0;
    // Grant (on) or withdraw port access for first..first+count-1.
    virtual bool grant(uint16_t first, uint32_t count, bool on) = 0;
};

// The open backend; null while port access is closed. Written only by the
// port session (port_session.h).
extern PortBackend* g_port;

inline void port_out(uint16_t port, uint8_t value)
{
    if (g_port != nullptr)
        g_port->out(port, value);
}

inline uint8_t port_in(uint16_t port)
{
    // Without port access a read sees an empty bus.
    return g_port != nullptr ? g_port->in(port) : 0xFF;
}

// Busy-wait of n iterations (n = 0: none); what io_wait calibrates.
void io_delay(uint32_t n);
// Millisecond sleep and tick of the open backend; real time while closed.
void sleep_ms(uint32_t ms);
uint32_t tick_ms();

int driver_enable_ports(uint16_t first, uint32_t count);
int driver_disable_ports(uint16_t first, uint32_t count);
