// The direct backend: x86 port instructions in user space, each access
// checked against the one port range granted (one compare). An access
// outside it writes nothing and reads FFh, as on a bus without port access,
// instead of a processor fault that would kill the host program.
#pragma once
#include <cstdint>
#include <memory>

#include "port/port.h"
#include "port/real_time.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TARVENIX_HAVE_PORT_IO 1
#endif

// The system calls that open port ranges to the process; tests and
// benchmarks put a fake in their place (they can never get real access).
class PortGrants {
public:
    virtual ~PortGrants() = default;
    // 0 on success, else -1 with errno set, as the system calls answer.
    virtual int ioperm(unsigned long first, unsigned long count, int on) = 0;
    virtual int iopl(int level) = 0;
};
PortGrants& system_port_grants();

// ioperm reaches only ports below 400h; above, iopl(3) opens all ports.
constexpr uint32_t kIopermLimit = 0x400;

// The port instructions themselves.
struct HardwarePortIo {
    static void out(uint16_t port, uint8_t value)
    {
#ifdef TARVENIX_HAVE_PORT_IO
        outb(value, port);
#else
        (void)port;
        (void)value;
#endif
    }
    static uint8_t in(uint16_t port)
    {
#ifdef TARVENIX_HAVE_PORT_IO
        return inb(port);
#else
        (void)port;
        return 0xFF;
#endif
    }
};

// The grant bookkeeping, apart from the instructions so that it is the same
// code over real ports and over a test's port.
class GrantedRange {
public:
    explicit GrantedRange(PortGrants& grants) : grants_(grants) {}
    ~GrantedRange() { withdraw_all(); }
    GrantedRange(const GrantedRange&) = delete;
    GrantedRange& operator=(const GrantedRange&) = delete;

    // The one compare per access: unsigned distance from the first granted port.
    bool covers(uint16_t port) const { return static_cast<uint16_t>(port - first_) < count_; }
    // Grants (on) or withdraws first..first+count-1; a failure is told
    // through the diagnostic channel and leaves nothing granted.
    bool grant(uint16_t first, uint32_t count, bool on);
    void withdraw_all();

private:
    PortGrants& grants_;
    uint16_t first_ = 0;
    uint32_t count_ = 0;       // 0: nothing granted
    bool by_iopl_ = false;     // the range was opened with iopl(3)
};

template <typename Io>
class DirectBackend final : public RealTimeBackend {
public:
    explicit DirectBackend(PortGrants& grants) : range_(grants) {}

    void out(uint16_t port, uint8_t value) override
    {
        if (range_.covers(port))
            Io::out(port, value);
    }
    uint8_t in(uint16_t port) override { return range_.covers(port) ? Io::in(port) : 0xFF; }
    bool grant(uint16_t first, uint32_t count, bool on) override { return range_.grant(first, count, on); }
    const GrantedRange& range() const { return range_; }

private:
    GrantedRange range_;
};

// Whether this process may get port access at all (probe with the grant
// calls); tells why not through the diagnostic channel.
bool direct_access_possible(PortGrants& grants);
