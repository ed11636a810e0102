/*
 * Writes the bus trace: one line per register access, appended to the file held in g_bus_trace,
 * stamped with the port's microsecond clock and carrying a name looked up for the register.
 * Opening closes any earlier trace first, so at most one file is open at a time.
 */
#include "bus/bus_trace.h"

#include <cerrno>
#include <cinttypes>

#include "bus/regs.h"
#include "platform/platform.h"
#include "port/port.h"

std::FILE* g_bus_trace = nullptr;

void bus_trace_open(const char* path)
{
    // Closing first means a second open never leaves the earlier file open; a null or empty path
    // leaves tracing off.
    bus_trace_close();
    if (path == nullptr || *path == '\0')
        return;
    // Append mode, so several processes can write to one file.
    g_bus_trace = std::fopen(path, "a");
    if (g_bus_trace == nullptr)
        diagnosticf("cannot open bus trace file '%s': %s", path, error_text(errno).c_str());
}

void bus_trace_close()
{
    if (g_bus_trace != nullptr)
        std::fclose(g_bus_trace);
    g_bus_trace = nullptr;
}

void bus_trace_line(char direction, uint8_t reg, uint8_t value)
{
    // A line is stamped 0 when there is no port object; g_bus_trace is written without a check, so
    // callers test it first, as the bus cycles do.
    const uint64_t t = g_port != nullptr ? g_port->now_us() : 0;
    std::fprintf(g_bus_trace, "%" PRIu64 " %c %02Xh %s %02Xh\n", t, direction, unsigned(reg), reg_name(reg),
                 unsigned(value));
}

const char* reg_name(uint8_t r)
{
    struct Name {
        uint8_t reg;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {reg::kMode8Bit, "mode-8bit"},
        {reg::kModeNibble, "mode-nibble"},
        {reg::kReset, "reset/ee-lines"},
        {reg::kOld03, "old-03"},
        {reg::kOld05, "old-05/logic013-data"},
        {reg::kTestOn, "test-on"},
        {reg::kTestOff, "test-off"},
        {reg::kP0, "p0/test/logic013"},
        {reg::kP1, "p1"},
        {reg::kStatus12, "status/ee-data/logic007"},
        {reg::kControl, "control"},
        {reg::kRefCount0, "ref-count0"},
        {reg::kRefCount1, "ref-count1"},
        {reg::kRefCount2, "ref-count2"},
        {reg::kRefControl, "ref-control"},
        {reg::kTimCount0, "tim-count0"},
        {reg::kTimCount1, "tim-count1"},
        {reg::kTimCount2, "tim-count2"},
        {reg::kTimControl, "tim-control"},
        {reg::kScratch, "scratch"},
        {reg::kCardUpdate, "card-update"},
        {reg::kCardControl, "card-control"},
        {reg::kAdGain1, "ad-gain1"},
        {reg::kAdGain10, "ad-gain10"},
        {reg::kAdGain100, "ad-gain100"},
        {reg::kAdStatus, "ad-status"},
        {reg::kAdHigh, "ad-high"},
        {reg::kAo1Low, "ao1-low"},
        {reg::kAo1High, "ao1-high"},
        {reg::kAo2Low, "ao2-low"},
        {reg::kAo2High, "ao2-high"},
        {reg::kDaUpdate, "da-update"},
        {reg::kTimMode, "tim-mode"},
        {reg::kTimFreqStart, "tim-freq-start"},
        {reg::kSampling, "sampling"},
    };
    // Addresses shared by two blocks appear once in the table under a combined name, so the first
    // match is the only one.
    for (const Name& n : kNames)
        if (n.reg == r)
            return n.name;
    // the expansion card's eight D/A channels and three ports
    static constexpr const char* kCardDa[16] = {"card-da1-low", "card-da1-high", "card-da2-low", "card-da2-high",
                                                "card-da3-low", "card-da3-high", "card-da4-low", "card-da4-high",
                                                "card-da5-low", "card-da5-high", "card-da6-low", "card-da6-high",
                                                "card-da7-low", "card-da7-high", "card-da8-low", "card-da8-high"};
    // Card D/A registers C0h-CFh map by offset: C3h gives index 3, "card-da2-high".
    if (r >= reg::kCardDa1 && r < reg::kCardDa1 + 16)
        return kCardDa[r - reg::kCardDa1];
    static constexpr const char* kCardPort[3] = {"card-port1", "card-port2", "card-port3"};
    if (r >= reg::kCardPort1 && r < reg::kCardPort1 + 3)
        return kCardPort[r - reg::kCardPort1];
    // Any register not named above.
    return "-";
}
