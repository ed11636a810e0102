/*
 * Port-range grants for the direct backend, and a check that this process can get port access at
 * all. SystemPortGrants passes ioperm and iopl to the system where port instructions exist, and
 * otherwise fails with ENOSYS. GrantedRange keeps one range at a time and remembers which call
 * opened it, so withdrawal uses the same call. make_direct_backend builds a backend only after the
 * probe succeeds.
 */
#include "port/backend_direct.h"

#include <cerrno>

#include "platform/platform.h"
#include "port/backends.h"

namespace {

class SystemPortGrants final : public PortGrants {
public:
    int ioperm(unsigned long first, unsigned long count, int on) override
    {
#ifdef TARVENIX_HAVE_PORT_IO
        return ::ioperm(first, count, on);
#else
        (void)first;
        (void)count;
        (void)on;
        errno = ENOSYS;
        return -1;
#endif
    }
    int iopl(int level) override
    {
#ifdef TARVENIX_HAVE_PORT_IO
        return ::iopl(level);
#else
        (void)level;
        errno = ENOSYS;
        return -1;
#endif
    }
};

constexpr const char* kWhatToDo =
    "run as root or with CAP_SYS_RAWIO (setcap cap_sys_rawio+ep on the program), "
    "or use the kernel's parallel-port driver (TARVENIX_BACKEND=ppdev, group lp), "
    "or try without a box on the simulated one (TARVENIX_BACKEND=sim)";

}  // namespace

PortGrants& system_port_grants()
{
    static SystemPortGrants grants;
    return grants;
}

bool GrantedRange::grant(uint16_t first, uint32_t count, bool on)
{
    if (!on) {
        // only the range granted last is withdrawn; anything else was never ours
        if (count_ == 0 || first != first_)
            return false;
        withdraw_all();
        return true;
    }
    withdraw_all();
    if (count == 0)
        return false;
    // The end is computed in 32 bits, so ranges that reach the top of the space do not wrap. For
    // example, 378h+3 ends at 37Bh and uses ioperm; E000h+8 ends at E008h, past 400h, and uses
    // iopl(3); FFFFh+2 ends at 10001h and is refused.
    const uint32_t end = static_cast<uint32_t>(first) + count;
    if (end > 0x10000u) {
        diagnosticf("port range %Xh+%u lies beyond the I/O space; not granted", first, count);
        return false;
    }
    if (end <= kIopermLimit) {
        if (grants_.ioperm(first, count, 1) != 0) {
            diagnosticf("port access to %Xh..%Xh refused (ioperm: %s); %s", first, end - 1,
                        error_text(errno).c_str(), kWhatToDo);
            return false;
        }
    } else {
        if (grants_.iopl(3) != 0) {
            diagnosticf("port access to %Xh..%Xh refused (iopl: %s); %s", first, end - 1,
                        error_text(errno).c_str(), kWhatToDo);
            return false;
        }
        by_iopl_ = true;
    }
    first_ = first;
    count_ = count;
    return true;
}

void GrantedRange::withdraw_all()
{
    if (count_ == 0)
        return;
    if (by_iopl_)
        grants_.iopl(0);
    else
        grants_.ioperm(first_, count_, 0);
    count_ = 0;
    by_iopl_ = false;
}

bool direct_access_possible(PortGrants& grants)
{
#ifndef TARVENIX_HAVE_PORT_IO
    // Only the system's grants are turned away here; a fake grants object is still probed below.
    if (&grants == &system_port_grants()) {
        diagnosticf("no port instructions on this processor; "
                    "use TARVENIX_BACKEND=ppdev, or TARVENIX_BACKEND=sim to try without a box");
        return false;
    }
#endif
    // Ask for the port-80h diagnostic byte and give it back at once.
    if (grants.ioperm(0x80, 1, 1) == 0) {
        grants.ioperm(0x80, 1, 0);
        return true;
    }
    // errno is saved before iopl can overwrite it, so the message gives ioperm's reason.
    const int err = errno;
    if (grants.iopl(3) == 0) {
        grants.iopl(0);
        return true;
    }
    diagnosticf("no port access for the direct backend: %s; %s", error_text(err).c_str(), kWhatToDo);
    return false;
}

std::unique_ptr<PortBackend> make_direct_backend(PortGrants& grants)
{
    if (!direct_access_possible(grants))
        return nullptr;
    return std::make_unique<DirectBackend<HardwarePortIo>>(grants);
}
