// Cost of one port access, direct backend against ppdev backend, on the port
// at 378h: loops of status reads and data writes, as the bus protocol's
// nibble reads do. The two backends take turns over many short rounds and
// each keeps its fastest round, so that a host busy with other work (the VM's
// clock runs on while QEMU waits for a processor) weighs on neither.
// Prints "B <backend> <ns per access>" for each and "B ratio <ppdev/direct>".
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "port/port.h"
#include "port/port_session.h"

namespace {

// ns per access of one round; negative when the backend cannot be used
double round_ns(const char* backend, unsigned pairs)
{
    setenv("TARVENIX_BACKEND", backend, 1);
    if (!port_session().open())
        return -1;
    if (driver_enable_ports(0x378, 3) != 1) {
        port_session().close();
        return -1;
    }
    using clock = std::chrono::steady_clock;
    unsigned sink = 0;
    const auto start = clock::now();
    for (unsigned i = 0; i < pairs; ++i) {
        sink += port_in(0x379);
        port_out(0x378, static_cast<uint8_t>(i));
    }
    const auto elapsed = clock::now() - start;
    driver_disable_ports(0x378, 3);
    port_session().close();
    if (sink == 0xFFFFFFFFu)
        std::puts("");   // keeps the reads
    return std::chrono::duration<double, std::nano>(elapsed).count() / (2.0 * pairs);
}

}  // namespace

int main()
{
    const char* backends[2] = {"direct", "ppdev"};
    double best[2] = {0, 0};
    // short rounds (about 1 ms direct), so that some fall between the host's
    // scheduling of other work
    for (int round = 0; round < 40; ++round) {
        for (int b = 0; b < 2; ++b) {
            const double ns = round_ns(backends[b], 2000);
            if (ns < 0) {
                std::printf("B %s failed\n", backends[b]);
                return 1;
            }
            if (round == 0 || ns < best[b])
                best[b] = ns;
        }
    }
    for (int b = 0; b < 2; ++b)
        std::printf("B %s %.1f\n", backends[b], best[b]);
    std::printf("B ratio %.1f\n", best[1] / best[0]);
    return 0;
}
