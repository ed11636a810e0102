// The strobe protocol: exact port sequences against a recording port, and
// round trips through the simulated box's bus logic.
#include <gtest/gtest.h>

#include "bus/bus.h"
#include "bus/state.h"
#include "bus_events.h"
#include "fixture.h"
#include "tarvenix.h"

using testsupport::LibraryTest;

namespace {

class BusSequence : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Status 00h and a wait of 7. The 7 shows up in every recorded delay entry as ('D', 7, 0).
        use_recorder_at(0x00, 7);
    }
};

TEST_F(BusSequence, OutbyteIsSixWritesWithStrobesOnTheCycleBase)
{
    // B4h without the direction bit 20h and the mode flag 80h leaves the cycle base 14h. The
    // address strobe adds 08h (1Ch), and the data strobe adds 01h (15h).
    g_device.link.io_status = 0xB4;   // direction bit and mode flag never reach a write cycle
    outbyte(0x13, 0x8A);
    const std::vector<PortAccess> want = {
        {'W', 0x378, 0x13}, {'W', 0x37A, 0x1C}, {'W', 0x37A, 0x14},
        {'W', 0x378, 0x8A}, {'W', 0x37A, 0x15}, {'W', 0x37A, 0x14},
    };
    EXPECT_EQ(rec_.io(), want);
}

// TARVENIX_BUS_TRACE: one line per register access with the register's
// name; the _na cycles name the register addressed last.
TEST_F(BusSequence, BusTraceNamesEveryRegisterAccess)
{
    const std::string path = dir_.file("bus.trace");
    // The variable is read when the port is opened, so it is set just before use_recorder_at and
    // removed right after.
    setenv("TARVENIX_BUS_TRACE", path.c_str(), 1);
    use_recorder_at(0xA4, 7);   // the trace opens with port access
    unsetenv("TARVENIX_BUS_TRACE");
    rec_.script[0x378] = {0x01, 0x3C};
    outbyte(0x13, 0x8B);
    EXPECT_EQ(inbyte(0xE4), 0x01);
    outbyte_na(0x55);
    outbyte(0xC3, 0x07);
    EXPECT_EQ(inbyte(0xD9), 0x3C);
    EXPECT_EQ(inbyte(0x77), 0xFF);
    ASSERT_EQ(DeInitTarvenix(), 1);   // closes the trace with port access
    const std::string trace = dir_.read("bus.trace");
    // Everything before the first access line must be digits, the time field.
    EXPECT_EQ(trace.substr(0, trace.find(" W 13h control 8Bh\n")).find_first_not_of("0123456789"),
              std::string::npos);
    std::vector<std::string> lines;
    // Keeps each line from its first space on, dropping the leading time.
    for (size_t b = 0, e; (e = trace.find('\n', b)) != std::string::npos; b = e + 1)
        lines.push_back(trace.substr(trace.find(' ', b) + 1, e - trace.find(' ', b) - 1));   // without the time
    ASSERT_GE(lines.size(), 6u) << trace;
    const std::vector<std::string> want = {"W 13h control 8Bh",        "R E4h ad-status 01h",
                                           "W E4h ad-status 55h",      "W C3h card-da2-high 07h",
                                           "R D9h card-port2 3Ch",     "R 77h - FFh"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), want);
}

TEST_F(BusSequence, NibbleReadSelectsHalvesAndAssemblesStatusBits)
{
    struct Case {
        uint8_t high, low, expect;
    };
    // Bit 7 of the status port gives a nibble's bit 0, and bits 5, 4 and 3 give bits 1 to 3. So
    // 80h reads as 1, 38h as Eh, B8h as Fh. The first read, with select 01h, is the high nibble.
    const Case cases[] = {{0x80, 0x80, 0x11}, {0x38, 0x38, 0xEE}, {0x00, 0x00, 0x00}, {0xB8, 0x00, 0xF0}};
    for (const Case& c : cases) {
        rec_.log.clear();
        g_device.link.io_status = 0x04;
        rec_.script[0x379] = {c.high, c.low};
        EXPECT_EQ(inbyte(0xE4), c.expect);
        const std::vector<PortAccess> want = {
            {'W', 0x378, 0xE4}, {'W', 0x37A, 0x0C}, {'W', 0x37A, 0x04}, {'W', 0x37A, 0x06},
            {'W', 0x378, 0x01}, {'R', 0x379, c.high}, {'W', 0x378, 0x00}, {'R', 0x379, c.low},
            {'W', 0x37A, 0x04}, {'W', 0x37A, 0x04},
        };
        EXPECT_EQ(rec_.io(), want);
    }
    // each half waits io_wait iterations
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), PortAccess{'D', 7, 0}), 2);
}

TEST_F(BusSequence, ByteReadSetsDirectionWithTheStrobeAndReadsDataOnce)
{
    g_device.link.io_status = 0xA4;
    rec_.script[0x378] = {0x5A};
    EXPECT_EQ(inbyte(0x10), 0x5A);
    // Control A6h is A4h plus the strobe bit 02h, so the direction is set in the same write. Data
    // is then read from 378h once.
    const std::vector<PortAccess> want = {
        {'W', 0x378, 0x10}, {'W', 0x37A, 0x0C}, {'W', 0x37A, 0x04}, {'W', 0x37A, 0xA6},
        {'R', 0x378, 0x5A}, {'W', 0x37A, 0xA4}, {'W', 0x37A, 0x04},
    };
    EXPECT_EQ(rec_.io(), want);
}

TEST_F(BusSequence, ModeFlagAloneAnnouncesNibbleButReadsEightBit)
{
    // 84h has the mode flag but no direction bit. The announce writes 00h to register 01h, while
    // reads still go eight-bit with no nibble selects.
    g_device.link.io_status = 0x84;
    g_device.link.rev_dev = 0x1000;
    announce_mode();
    EXPECT_EQ(bus_writes(rec_.log, 0x378), (std::vector<BusEvent>{{'w', 0x01, 0x00}}));
    rec_.log.clear();
    rec_.script[0x378] = {0x33};
    EXPECT_EQ(inbyte(0x10), 0x33);
    EXPECT_EQ(rec_.writes_to(0x378), (std::vector<uint8_t>{0x10}));   // no nibble selects
}

TEST_F(BusSequence, ZeroWaitReadsWithoutDelayAndOlderFamilyClearsRegisters)
{
    g_device.link.io_wait = 0;
    g_device.link.io_status = 0xA4;
    g_device.link.rev_dev = 0x12;
    inbyte(0x10);
    for (const auto& a : rec_.log)
        EXPECT_NE(a.kind, 'D');
    rec_.log.clear();
    // With rev_dev 12h, set_irq_bit(0) clears the status bit 10h (B4h becomes A4h). It writes 01h
    // to register 00h, then 00h to registers 03h and 05h.
    g_device.link.io_status = 0xB4;
    set_irq_bit(0);
    EXPECT_EQ(g_device.link.io_status, 0xA4);
    EXPECT_EQ(bus_writes(rec_.log, 0x378),
              (std::vector<BusEvent>{{'w', 0x00, 0x01}, {'w', 0x03, 0x00}, {'w', 0x05, 0x00}}));
}

TEST_F(BusSequence, FixedSequences)
{
    g_device.link.io_status = 0x04;
    port_reset();
    EXPECT_EQ(rec_.writes_to(0x378), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(rec_.writes_to(0x37A), (std::vector<uint8_t>{0x04, 0x00}));
    // port_reset sleeps 104 ms in all while driving the data pattern and two control writes.
    EXPECT_EQ(rec_.slept_ms(), 104u);
    rec_.log.clear();
    box_reset_pulse();
    // Register 17h gets 30h first, then register 14h takes the word 1234h low byte first: 34h,
    // then 12h.
    outbyte_word(0x17, 0x30, 0x14, 0x1234);
    EXPECT_EQ(bus_writes(rec_.log, 0x378), (std::vector<BusEvent>{{'w', 0x02, 0x01},
                                                                  {'w', 0x02, 0x00},
                                                                  {'w', 0x17, 0x30},
                                                                  {'w', 0x14, 0x34},
                                                                  {'w', 0x14, 0x12}}));
}

TEST_F(BusSequence, LinkTestTakesAtLeast760msAndFailsOnStuckAcknowledge)
{
    g_device.link.io_status = 0x04;
    rec_.script[0x379] = {0xBF, 0xBF};   // acknowledge stays low after 07h
    EXPECT_EQ(link_test(), 0);
    EXPECT_GE(rec_.slept_ms(), 760u);
    rec_.log.clear();
    // Only the script that first reads BFh and then FFh passes. All-BFh and all-FFh both fail.
    rec_.script[0x379] = {0xBF, 0xFF};
    EXPECT_EQ(link_test(), 1);
    rec_.script[0x379] = {0xFF};
    EXPECT_EQ(link_test(), 0);
}

// Round trips through the simulated box's bus logic in both read modes.
class BusOnBox : public LibraryTest {};

TEST_F(BusOnBox, RegisterRoundTripInBothModesAndLinkTest)
{
    use_box("box.family = older\n");
    // 04h reads in nibbles and A4h reads eight-bit. Both must give back every byte written.
    for (uint8_t mode : {uint8_t(0x04), uint8_t(0xA4)}) {
        bring_up(mode, 40);
        // Steps of 37 cover 0, 37, up to 222 across both nibbles. inbyte_na rereads the register
        // addressed last.
        for (int v = 0; v < 256; v += 37) {
            outbyte(0x10, static_cast<uint8_t>(v));
            EXPECT_EQ(inbyte(0x10), v) << "mode " << int(mode);
            EXPECT_EQ(inbyte_na(), v);
        }
        outbyte(0x10, 0x00);
        // outbyte_na writes to register 10h, the one addressed last, so 5Ch replaces the 00h.
        outbyte_na(0x5C);
        EXPECT_EQ(inbyte(0x10), 0x5C);
        // the box control register reads back with bit 7 forced
        outbyte(0x13, 0x0A);
        EXPECT_EQ(inbyte(0x13), 0x8A);
    }
    EXPECT_EQ(link_test(), 1);
}

TEST_F(BusOnBox, TooShortWaitStateReadsWrongValues)
{
    use_box("box.family = older\ntiming.settle_ns = 3000\ntiming.delay_ns = 100\n");
    bring_up(0x04, 5);   // 1000 ns access + 500 ns wait < 3000 ns settle
    outbyte(0x10, 0x42);
    EXPECT_NE(inbyte(0x10), 0x42);
    g_device.link.io_wait = 20;  // 1000 + 2000 >= 3000
    EXPECT_EQ(inbyte(0x10), 0x42);
}

TEST_F(BusOnBox, UnloadedNewerBoxIgnoresTheBus)
{
    // Without port_logic.loaded the newer box does not answer the bus, so even the link test
    // fails.
    use_box("box.family = newer\n");
    bring_up(0x04, 40);
    outbyte(0x13, 0x42);
    EXPECT_EQ(link_test(), 0);
}

}  // namespace
