// Two threads on one box: every export holds the library's lock, so a
// measurement in one thread never sees the bus cycles of the other.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "bus/state.h"
#include "fixture.h"
#include "sim/box.h"
#include "sim/dac.h"
#include "sim/digital_ports.h"
#include "tarvenix.h"

using testsupport::LibraryTest;

namespace {

class Threads : public LibraryTest {
protected:
    void start()
    {
        use_box("port_logic.loaded = yes\nadc.gain_error = 0\nadc.noise = 0\nadc.in5 = dc 3.3\np1 = 3Ch\n");
        bring_up();
        // the box file's truth as calibration: -10..10 V, true zeros
        g_device.cal.ADx1Zero = 2048 + 2.6f;
        g_device.cal.ADx10Zero = 2048 + 7.3f;
        g_device.cal.ADx100Zero = 2048 + 21.8f;
        g_device.cal.ADx1VoltProDigit = 20.0f / 4096;
        g_device.cal.DA0Lc = -10.0f;
        g_device.cal.DA0VoltProDigit = 20.0f / 4096;
        g_device.cal.DA1Lc = -10.0f;
        g_device.cal.DA1VoltProDigit = 20.0f / 4096;
    }
};

TEST_F(Threads, ReadingsStayRightWhileAnotherThreadSetsOutputs)
{
    start();
    constexpr int kRounds = 400;
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            SetDigitalPortP0(static_cast<uint8_t>(i));
            putDAVolt(1, static_cast<float>(i % 20) - 9.5f, 1);
            BcKestel1SetDigitalPort(1, static_cast<uint8_t>(i));
            writes.fetch_add(1);
        }
    });
    // both threads must really run side by side, whatever the scheduler does
    while (writes.load() == 0)
        std::this_thread::yield();
    int wrong = 0;
    for (int i = 0; i < kRounds || writes.load() < kRounds; ++i) {
        const float input = getADV(1, 0xF5);
        const float reference = getADV(1, 0xFE);
        const uint8_t p1 = GetDigitalPortP1();
        // one digit is 4.9 mV; a reading cut by another thread's cycles is volts off
        if (std::fabs(input - 3.3f) > 0.02f || std::fabs(reference - 4.591f) > 0.02f || p1 != 0x3C)
            ++wrong;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(writes.load(), kRounds);
    // and the last output setting arrived whole
    const int last = writes.load() - 1;
    EXPECT_EQ(box_->digital().p0(), static_cast<uint8_t>(last));
    const double ao = box_->dac().ao_volts(1);
    putDAVolt(1, static_cast<float>(last % 20) - 9.5f, 1);
    EXPECT_EQ(box_->dac().ao_volts(1), ao);
}

// The sink runs on the caller's thread with the lock held; calling the
// library from inside it works instead of deadlocking.
TEST_F(Threads, SinkMayCallTheLibraryAgain)
{
    start();
    static std::thread::id sink_thread;
    static uint8_t p1_in_sink;
    static int calls;
    calls = 0;
    auto sink = [](const char*) {
        sink_thread = std::this_thread::get_id();
        p1_in_sink = GetDigitalPortP1();
        ++calls;
    };
    std::thread caller([&] {
        // a registration only delivers its text; the box stays where it is
        EXPECT_EQ(enableDLLmessages_PortwardInit(sink), 1);
        EXPECT_EQ(sink_thread, std::this_thread::get_id());
    });
    caller.join();
    EXPECT_EQ(calls, 1);
    bring_up();
    EXPECT_EQ(getADmStat(1, 0xF5, 4) != 0xFFFF, true);   // sends its statistics line to the sink
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p1_in_sink, 0x3C);
}

}  // namespace
