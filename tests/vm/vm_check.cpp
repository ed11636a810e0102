// Host side of the virtual-machine test: reads what the guest reported (one
// file per section) and QEMU's trace of parallel-port register writes, and
// checks them against the simulated box and against each other.
//   vm_check <section dir> <qemu trace>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

void fail(const std::string& what)
{
    std::printf("FAIL %s\n", what.c_str());
    ++g_failures;
}

void pass(const std::string& what)
{
    std::printf("ok   %s\n", what.c_str());
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        v.push_back(line);
    return v;
}

// A register write as QEMU sees it: offset from the port's base, value.
// care: the bits that must match (an expectation may leave one to the kernel).
struct Write {
    unsigned offset;
    unsigned value;
    unsigned care = 0xFF;
    bool operator==(const Write& o) const { return offset == o.offset && ((value ^ o.value) & care & o.care) == 0; }
};

// QEMU's trace, cut at the guest's marker writes (offset 7, which the
// library never writes): phase code -> writes after that marker.
std::map<unsigned, std::vector<Write>> qemu_phases(const std::string& path)
{
    std::map<unsigned, std::vector<Write>> phases;
    std::vector<Write>* cur = nullptr;
    for (const std::string& line : lines_of(slurp(path))) {
        const size_t at = line.find(" addr 0x");
        unsigned offset = 0, value = 0;
        if (at == std::string::npos || std::sscanf(line.c_str() + at, " addr 0x%x val 0x%x", &offset, &value) != 2)
            continue;
        if (offset == 7) {
            cur = &phases[value];
            continue;
        }
        if (cur != nullptr)
            cur->push_back({offset, value});
    }
    return phases;
}

struct Access {
    bool write;
    unsigned port;
    unsigned value;
};

std::vector<Access> library_trace(const std::string& path)
{
    std::vector<Access> v;
    for (const std::string& line : lines_of(slurp(path))) {
        unsigned long long t = 0;
        char kind = 0;
        unsigned port = 0, value = 0;
        if (std::sscanf(line.c_str(), "%llu %c %x %x", &t, &kind, &port, &value) == 4)
            v.push_back({kind == 'W', port, value});
    }
    return v;
}

// Base of the QEMU port that holds this register, or 0.
unsigned qemu_base(unsigned port)
{
    for (unsigned base : {0x378u, 0x278u})
        if (port >= base && port < base + 3)
            return base;
    return 0;
}

std::string show(const std::vector<Write>& v, size_t from, size_t n)
{
    std::string s;
    for (size_t i = from; i < v.size() && i < from + n; ++i) {
        char b[24];
        std::snprintf(b, sizeof b, " %u:%02X", v[i].offset, v[i].value);
        s += b;
    }
    return s;
}

void compare_writes(const std::string& what, const std::vector<Write>& expected, const std::vector<Write>& seen)
{
    size_t i = 0;
    while (i < expected.size() && i < seen.size() && expected[i] == seen[i])
        ++i;
    if (i == expected.size() && i == seen.size() && !expected.empty()) {
        pass(what + ": " + std::to_string(seen.size()) + " register writes, same values in the same order");
        return;
    }
    const size_t from = i > 4 ? i - 4 : 0;
    fail(what + ": first difference at write " + std::to_string(i) + " of " + std::to_string(expected.size()) +
         " expected / " + std::to_string(seen.size()) + " seen\n     expected" + show(expected, from, 12) +
         "\n     QEMU    " + show(seen, from, 12));
}

// Direct: every library write to a register of QEMU's ports reaches it as is.
std::vector<Write> expected_direct(const std::vector<Access>& trace)
{
    std::vector<Write> v;
    for (const Access& a : trace)
        if (a.write && qemu_base(a.port) != 0)
            v.push_back({a.port - qemu_base(a.port), a.value});
    return v;
}

// ppdev: what the kernel's parallel-port driver makes of the library's
// writes. Claiming the port writes the control register twice: the kernel's
// restored image 0Ch and then that image with the interrupt enabled. The
// interrupt-enable bit 4 is the kernel's (it depends on how the port was set
// up, not only on whether it got an interrupt): left out of the comparison
// here, and checked to stay as the claim left it for the whole grant. The
// kernel writes the library's bits 0-3 and the direction bit 5, and 0 in the
// unconnected bits 6-7. A library write that changes the direction and the
// strobe lines at once takes two kernel calls: direction first when the data
// lines turn to input, strobes first when they turn back to output, so the
// port never strobes the box while both sides drive the data lines.
struct PpdevExpectation {
    std::vector<Write> writes;
    std::vector<size_t> claims;   // index of each claim's second write
};

PpdevExpectation expected_ppdev(const std::vector<Access>& trace)
{
    PpdevExpectation e;
    std::vector<Write>& v = e.writes;
    constexpr unsigned kNotIrq = 0xEF;
    unsigned run_base = ~0u;
    std::map<unsigned, unsigned> image;   // kernel's control image per base, bits 0-3 and 5
    for (const Access& a : trace) {
        const unsigned base = qemu_base(a.port);
        const unsigned run = base != 0 ? base : (a.port & ~3u);
        if (run != run_base) {
            run_base = run;
            // a new run of accesses at a port follows its grant
            if (base != 0) {
                v.push_back({2, 0x0C, kNotIrq});
                e.claims.push_back(v.size());
                v.push_back({2, 0x0C, kNotIrq});
                image[base] = 0x0C;
            }
        }
        if (!a.write || base == 0)
            continue;
        if (a.port != base + 2) {
            v.push_back({a.port - base, a.value});
            continue;
        }
        unsigned& k = image[base];
        const unsigned low = a.value & 0x0F, dir = a.value & 0x20;
        if (dir != (k & 0x20)) {
            if (dir != 0) {
                v.push_back({2, (k & 0x0F) | 0x20, kNotIrq});
                if (low != (k & 0x0F))
                    v.push_back({2, low | 0x20, kNotIrq});
            } else {
                if (low != (k & 0x0F))
                    v.push_back({2, low | 0x20, kNotIrq});
                v.push_back({2, low, kNotIrq});
            }
        } else {
            v.push_back({2, low | dir, kNotIrq});
        }
        k = low | dir;
    }
    return e;
}

// The kernel's interrupt-enable bit stays as each claim set it, up to the next claim.
void check_irq_bit(const std::vector<size_t>& claims, const std::vector<Write>& seen)
{
    for (size_t c = 0; c < claims.size(); ++c) {
        const size_t from = claims[c], to = c + 1 < claims.size() ? claims[c + 1] - 1 : seen.size();
        if (from >= seen.size())
            break;
        const unsigned bit = seen[from].value & 0x10;
        for (size_t i = from; i < to && i < seen.size(); ++i)
            if (seen[i].offset == 2 && (seen[i].value & 0x10) != bit) {
                fail("ppdev: the interrupt-enable bit changed within a grant at write " + std::to_string(i));
                return;
            }
    }
    pass("ppdev: the kernel's interrupt-enable bit constant within each of " + std::to_string(claims.size()) +
         " grants");
}

// The elapsed time of the setup is wall time in the VM and the box's
// virtual time on the simulated box: the one number that may differ.
std::string mask_elapsed(const std::string& text)
{
    static const std::regex elapsed("(Elapsed time since start of setup: )[0-9]+");
    return std::regex_replace(text, elapsed, "$1N");
}

void compare_texts(const std::string& what, const std::string& expected, const std::string& seen)
{
    const std::vector<std::string> e = lines_of(mask_elapsed(expected)), s = lines_of(mask_elapsed(seen));
    if (e == s && !e.empty()) {
        pass(what + ": " + std::to_string(e.size()) + " lines as on the simulated box");
        return;
    }
    size_t i = 0;
    while (i < e.size() && i < s.size() && e[i] == s[i])
        ++i;
    fail(what + ": differs at line " + std::to_string(i + 1) + "\n     simulated box: " +
         (i < e.size() ? e[i] : "(end)") + "\n     VM:            " + (i < s.size() ? s[i] : "(end)"));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Kind of port the library found at base, from its own port test in the
// trace: the data register read back with the lines driven (any port) and
// with the lines released (only a bidirectional port gives other values).
std::string found_kind(const std::vector<Access>& trace, unsigned base)
{
    bool released = false, tested_in = false, tested_out = false, echo_in = true, echo_out = true;
    unsigned last_data = 0;
    for (const Access& a : trace) {
        if (a.write && a.port == base + 2) {
            released = (a.value & 0x20) != 0;
        } else if (a.write && a.port == base) {
            last_data = a.value;
        } else if (!a.write && a.port == base) {
            (released ? tested_in : tested_out) = true;
            (released ? echo_in : echo_out) &= a.value == last_data;
        }
    }
    if (!tested_out || !echo_out)
        return "none";
    return tested_in && !echo_in ? "bidirectional" : "output";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <section dir> <qemu trace>\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    auto section = [&](const std::string& name) { return slurp(dir + name); };
    const auto phases = qemu_phases(argv[2]);
    auto phase = [&](unsigned code) {
        auto it = phases.find(code);
        return it == phases.end() ? std::vector<Write>{} : it->second;
    };

    // Ports as the kernel found them.
    std::map<unsigned, bool> has_irq;
    std::map<unsigned, std::string> kernel_kind = {{0x3BC, "none"}, {0x378, "none"}, {0x278, "none"}};
    for (const std::string& line : lines_of(section("kernel.ports"))) {
        char name[32], modes[128] = "";
        unsigned base = 0;
        long irq = -1;
        if (std::sscanf(line.c_str(), "%31s %x %ld %127s", name, &base, &irq, modes) >= 3) {
            has_irq[base] = irq >= 0;
            kernel_kind[base] = contains(modes, "TRISTATE") ? "bidirectional" : "output";
        }
    }
    if (has_irq.count(0x378) == 0 || has_irq.count(0x278) == 0) {
        fail("the kernel did not find the ports at 378h and 278h:\n" + section("kernel.ports") + section("modules"));
        return 1;
    }

    // The nodes as the library's udev rule leaves them.
    const std::string rule = section("udev.rule");
    if (contains(rule, "/dev/parport0 group lp") && contains(rule, "/dev/parport1 group lp") && !contains(rule, "failed"))
        pass("udev rule applied to the nodes:\n     " + std::regex_replace(rule, std::regex("\n(.)"), "\n     $1"));
    else
        fail("udev rule not applied: " + rule);

    const std::string sim = section("sim.scenario.out");
    for (const char* backend : {"direct", "ppdev"}) {
        const std::string b = backend;
        const std::string status = section(b + ".scenario.status");
        if (status != "exit 0\n")
            fail(b + " scenario ended with " + status + section(b + ".scenario.err"));
        compare_texts(b + " texts of AutoSetup with search and InitTarvenixDevice(0)", sim,
                      section(b + ".scenario.out"));
        const std::vector<Access> trace = library_trace(dir + b + ".trace");
        std::string kinds;
        bool kinds_ok = true;
        for (unsigned base : {0x3BCu, 0x378u, 0x278u}) {
            const std::string k = found_kind(trace, base);
            char line[96];
            std::snprintf(line, sizeof line, " %Xh %s", base, k.c_str());
            kinds += line;
            kinds_ok &= k == kernel_kind[base];
        }
        if (kinds_ok)
            pass(b + " port kinds found match QEMU's ports:" + kinds);
        else
            fail(b + " port kinds found:" + kinds + ", not those of QEMU's ports");
        if (b == "direct")
            compare_writes("direct trace = QEMU's trace", expected_direct(trace), phase(0xD1));
        else {
            const PpdevExpectation e = expected_ppdev(trace);
            compare_writes("ppdev trace = QEMU's trace (with the kernel's claims and control bits)", e.writes,
                           phase(0xD4));
            check_irq_bit(e.claims, phase(0xD4));
        }

        const std::string ug = section(b + ".ungranted.status");
        const std::string ug_out = section(b + ".ungranted.out");
        const bool survived = ug == "exit 0\n" && contains(ug_out, "R register 1") &&
                              contains(ug_out, "R before-init inbyte FF inbyte_na FF") &&
                              contains(ug_out, "R after-failed-init inbyte FF");
        if (survived) {
            pass(b + " exports without a granted port: no fault, reads FFh");
        } else {
            fail(b + " exports without a granted port: " + ug + ug_out + section(b + ".ungranted.err"));
        }
    }
    // No permission: the driver-failure text and a diagnostic naming the node and the reason.
    const std::string np = section("ppdev.no_permission.out"), np_err = section("ppdev.no_permission.err");
    if (contains(np, "R register 0") && contains(np, "FATAL ERROR: The driver for hardware access could not be loaded") &&
        contains(np_err, "/dev/parport") && contains(np_err, "Permission denied"))
        pass("ppdev without permission: driver failure, diagnostic: " + lines_of(np_err).front());
    else
        fail("ppdev without permission:\n" + np + np_err);

    // A node claimed by another program: not found, and a diagnostic naming it.
    const std::string held = lines_of(section("ppdev.held")).empty() ? "" : lines_of(section("ppdev.held")).front();
    const std::string busy = section("ppdev.busy.out"), busy_err = section("ppdev.busy.err");
    if (!held.empty() && held.rfind("/dev/parport", 0) == 0 && held.find(' ') == std::string::npos &&
        contains(busy, " --> not found") && contains(busy_err, held))
        pass("ppdev with 378h held by another program: not found, diagnostic: " + lines_of(busy_err).front());
    else
        fail("ppdev with 378h held by another program (" + held + "):\n" + busy + busy_err);

    // Per-access cost, direct against ppdev.
    const std::string bench = section("bench.out");
    double direct_ns = 0, ppdev_ns = 0;
    const size_t at = bench.find("B ppdev ");
    if (std::sscanf(bench.c_str(), "B direct %lf", &direct_ns) == 1 && at != std::string::npos &&
        std::sscanf(bench.c_str() + at, "B ppdev %lf", &ppdev_ns) == 1 && direct_ns > 0 && ppdev_ns > 0)
        std::printf("cost of one port access in the VM (TCG, not real hardware): direct %.0f ns, ppdev %.0f ns, "
                    "ratio %.1f\n", direct_ns, ppdev_ns, ppdev_ns / direct_ns);
    else
        fail("cost of a port access: " + bench + section("bench.err"));

    std::printf(g_failures == 0 ? "vm test: all checks passed\n" : "vm test: %d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
