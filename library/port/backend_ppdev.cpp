// The port through the kernel's ppdev driver: /dev/parportN, reachable
// without root by members of group lp. A granted port is the node whose
// base address is the port's, opened and claimed exclusively until the
// grant is withdrawn; every access is one ioctl.
//
// What reaches the port: data writes as they are. The kernel keeps its own
// image of the control register and writes only what its calls pass:
// PPWCONTROL sets bits 0-3 (strobe, auto-feed, init, select-in) and leaves
// the rest of its image; the direction bit 5 goes through PPDATADIR; the
// interrupt-enable bit 4 belongs to the kernel (its claim sets it wherever
// the port's driver lets that bit be written, for ppdev's interrupt
// counting); bits 6-7 are not connected and the kernel writes them as 0.
// A port that is not granted is written nothing and reads FFh. A library write that changes the direction and bits 0-3 at once
// needs both calls, that is two port writes: the direction goes first when
// the data lines turn to input and last when they turn back to output, so the
// port never strobes the box while both sides drive the data lines.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/parport.h>
#include <linux/ppdev.h>

#include "platform/platform.h"
#include "port/backends.h"
#include "port/real_time.h"

namespace {

constexpr uint8_t kDirectionIn = 0x20;
constexpr uint8_t kControlLines = 0x0F;   // what PPWCONTROL passes
// The control image after a claim: the kernel restores its default 0Ch.
constexpr uint8_t kClaimedControl = 0x0C;

const char kProcDir[] = "/proc/sys/dev/parport";

void tell(const std::string& text)
{
    diagnosticf("ppdev: %s", text.c_str());
}

std::string hex(unsigned long v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%lXh", v);
    return b;
}

// The kernel's parallel ports: parportN and its base address.
struct KernelPort {
    std::string node;   // /dev/parportN
    unsigned long base;
};

std::vector<KernelPort> kernel_ports()
{
    std::vector<KernelPort> ports;
    DIR* d = opendir(kProcDir);
    if (d == nullptr)
        return ports;
    while (dirent* e = readdir(d)) {
        unsigned n = 0;
        char tail = 0;
        if (std::sscanf(e->d_name, "parport%u%c", &n, &tail) != 1)
            continue;
        const std::string file = std::string(kProcDir) + "/" + e->d_name + "/base-addr";
        std::FILE* f = std::fopen(file.c_str(), "r");
        if (f == nullptr)
            continue;
        unsigned long base = 0;
        if (std::fscanf(f, "%lu", &base) == 1)
            ports.push_back({std::string("/dev/") + e->d_name, base});
        std::fclose(f);
    }
    closedir(d);
    return ports;
}

std::string port_list(const std::vector<KernelPort>& ports)
{
    std::string s;
    for (const KernelPort& p : ports)
        s += (s.empty() ? "" : ", ") + hex(p.base) + " " + p.node;
    return s.empty() ? "none" : s;
}

std::string open_advice(int err)
{
    if (err == EACCES || err == EPERM)
        return "; add the user to group lp (and log in again), see the README";
    if (err == ENOENT || err == ENXIO || err == ENODEV)
        return "; load the kernel's ppdev driver: modprobe ppdev";
    return "";
}

class PpdevBackend final : public RealTimeBackend {
public:
    ~PpdevBackend() override
    {
        for (Claim& c : claims_)
            release(c);
    }

    void out(uint16_t port, uint8_t value) override
    {
        Claim* c = find(port);
        if (c == nullptr)
            return;   // not granted: nothing reaches a port
        if (port == c->base) {
            ioctl(c->fd, PPWDATA, &value);
        } else if (port == c->base + 2) {
            write_control(*c, value);
        }
    }

    uint8_t in(uint16_t port) override
    {
        Claim* c = find(port);
        uint8_t v = 0xFF;
        if (c == nullptr)
            return v;
        if (port == c->base)
            ioctl(c->fd, PPRDATA, &v);
        else if (port == c->base + 1)
            ioctl(c->fd, PPRSTATUS, &v);
        else
            v = c->control;   // the kernel keeps no readable copy of all bits
        return v;
    }


    bool grant(uint16_t first, uint32_t count, bool on) override
    {
        (void)count;   // a node always covers data, status and control
        Claim* c = find_base(first);
        if (!on) {
            if (c == nullptr)
                return false;
            release(*c);
            return true;
        }
        if (c != nullptr)
            return true;   // already claimed by this process
        for (Claim& slot : claims_)
            if (slot.fd < 0)
                return claim(slot, first);
        tell("too many ports granted at once");
        return false;
    }

private:
    struct Claim {
        int fd = -1;
        uint16_t base = 0;
        uint8_t control = kClaimedControl;   // last value the library wrote
    };

    Claim* find(uint16_t port)
    {
        for (Claim& c : claims_)
            if (c.fd >= 0 && port >= c.base && port - c.base < 3)
                return &c;
        return nullptr;
    }

    Claim* find_base(uint16_t base)
    {
        for (Claim& c : claims_)
            if (c.fd >= 0 && c.base == base)
                return &c;
        return nullptr;
    }

    static bool claim(Claim& slot, uint16_t base)
    {
        const std::vector<KernelPort> ports = kernel_ports();
        const KernelPort* kp = nullptr;
        for (const KernelPort& p : ports)
            if (p.base == base)
                kp = &p;
        if (kp == nullptr) {
            tell("no parallel port of the kernel at " + hex(base) + " (ports: " + port_list(ports) + ")");
            return false;
        }
        const int fd = open(kp->node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            tell(kp->node + " (" + hex(base) + "): " + std::strerror(err) + open_advice(err));
            return false;
        }
        // exclusive: no other driver (lp) or program may register on the port while we hold it
        if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
            const int err = errno;
            std::string why = std::strerror(err);
            if (err == ENXIO || err == EBUSY)
                why = "in use by another program or driver (for example lp: modprobe -r lp)";
            tell(kp->node + " (" + hex(base) + "): cannot claim the port: " + why);
            close(fd);
            return false;
        }
        slot.fd = fd;
        slot.base = base;
        slot.control = kClaimedControl;
        return true;
    }

    static void release(Claim& c)
    {
        if (c.fd < 0)
            return;
        ioctl(c.fd, PPRELEASE);
        close(c.fd);
        c.fd = -1;
    }

    static void set_direction(const Claim& c, bool input)
    {
        int mode = input ? 1 : 0;
        ioctl(c.fd, PPDATADIR, &mode);
    }

    static void set_lines(const Claim& c, uint8_t value)
    {
        uint8_t lines = value & kControlLines;
        ioctl(c.fd, PPWCONTROL, &lines);
    }

    static void write_control(Claim& c, uint8_t value)
    {
        const bool input = (value & kDirectionIn) != 0;
        const bool turn = input != ((c.control & kDirectionIn) != 0);
        const bool lines = ((value ^ c.control) & kControlLines) != 0;
        if (!turn) {
            set_lines(c, value);
        } else if (input) {
            set_direction(c, true);
            if (lines)
                set_lines(c, value);
        } else {
            if (lines)
                set_lines(c, value);
            set_direction(c, false);
        }
        c.control = value;
    }

    Claim claims_[4];
};

}  // namespace

std::unique_ptr<PortBackend> make_ppdev_backend()
{
    // Port access is possible when at least one node can be opened; which
    // port is claimed is decided at the grant.
    const std::vector<KernelPort> ports = kernel_ports();
    if (ports.empty()) {
        tell(std::string("the kernel knows no parallel port (") + kProcDir +
                   " is empty or missing); load its drivers: modprobe parport_pc ppdev");
        return nullptr;
    }
    std::vector<std::string> reasons;
    for (const KernelPort& p : ports) {
        const int fd = open(p.node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return std::make_unique<PpdevBackend>();
        }
        const int err = errno;
        reasons.push_back(p.node + " (" + hex(p.base) + "): " + std::strerror(err) + open_advice(err));
    }
    for (const std::string& r : reasons)
        tell(r);
    return nullptr;
}
