// Digital ports: the register each export touches, and the ports' behaviour
// on the simulated box (P0 latch, P1 inputs, expansion ports by direction).
#include <gtest/gtest.h>

#include "bus/state.h"
#include "bus_events.h"
#include "fixture.h"
#include "sim/digital_ports.h"
#include "sim/expansion_ports.h"
#include "tarvenix.h"

using testsupport::LibraryTest;

namespace {

// Fixture that swaps the port for a recorder and checks register traffic on the link opened at
// 0x378.
class DigitalBus : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        use_recorder();
        testsupport::open_link(0x378, 0xA4, 0);   // 8-bit reads: one data-port read per register read
        // Dropping what opening the link logged leaves only the traffic of the test's own calls.
        rec_.log.clear();
    }
    // Reduces the recorded log of port 0x378 to register-level read and write events.
    std::vector<BusEvent> events() const { return bus_events(rec_.log, 0x378); }
};

TEST_F(DigitalBus, EachExportIsOneRegisterAccess)
{
    struct Case {
        const char* what;
        void (*call)();
        BusEvent expect;
    };
    // Each nonzero direction argument sets one bit, the first argument in bit 0: (1,0,0,7) sets
    // bits 0 and 3, giving 09h, and 80h counts as set just like 1. Port n is register D7h plus n,
    // so ports 1 to 3 are D8h to DAh.
    const Case cases[] = {
        {"P0", [] { SetDigitalPortP0(0xAF); }, {'w', 0x10, 0xAF}},
        {"P1", [] { (void)GetDigitalPortP1(); }, {'r', 0x11, 0}},
        {"dir 1,0,0,7", [] { BcKestel1SetDigitalPortDir(1, 0, 0, 7); }, {'w', 0xDF, 0x09}},
        {"dir 0,0,0,0", [] { BcKestel1SetDigitalPortDir(0, 0, 0, 0); }, {'w', 0xDF, 0x00}},
        {"dir 0,0,1,1", [] { BcKestel1SetDigitalPortDir(0, 0, 1, 1); }, {'w', 0xDF, 0x0C}},
        {"dir 80h x4", [] { BcKestel1SetDigitalPortDir(0x80, 0x80, 0x80, 0x80); }, {'w', 0xDF, 0x0F}},
        {"set port 1", [] { BcKestel1SetDigitalPort(1, 0x55); }, {'w', 0xD8, 0x55}},
        {"set port 2", [] { BcKestel1SetDigitalPort(2, 0x66); }, {'w', 0xD9, 0x66}},
        {"set port 3", [] { BcKestel1SetDigitalPort(3, 0x77); }, {'w', 0xDA, 0x77}},
        {"get port 1", [] { (void)BcKestel1GetDigitalPort(1); }, {'r', 0xD8, 0}},
        {"get port 3", [] { (void)BcKestel1GetDigitalPort(3); }, {'r', 0xDA, 0}},
    };
    for (const Case& c : cases) {
        rec_.log.clear();
        c.call();
        // The one-element vector fails on any extra access, not only on a wrong register or value.
        EXPECT_EQ(events(), std::vector<BusEvent>{c.expect}) << c.what;
    }
}

TEST_F(DigitalBus, ReadsReturnTheRegisterValue)
{
    // Scripted data-port reads are used in order, one per register read, so P1 gets 3Ch and port 2
    // gets C3h.
    rec_.script[0x378] = {0x3C, 0xC3};
    EXPECT_EQ(GetDigitalPortP1(), 0x3C);
    EXPECT_EQ(BcKestel1GetDigitalPort(2), 0xC3);
}

TEST_F(DigitalBus, PortNumbersOutsideOneToThreeTouchNoRegister)
{
    // 0x101 has low byte 1, so a port number cut to a byte would reach port 1; it must still be
    // rejected.
    for (int32_t port : {0, 4, -1, 0x100 + 1}) {
        BcKestel1SetDigitalPort(port, 0x55);
        EXPECT_EQ(BcKestel1GetDigitalPort(port), 0x00) << port;
    }
    EXPECT_TRUE(rec_.log.empty());
}

class DigitalBox : public LibraryTest {
protected:
    void start(const std::string& extra)
    {
        use_box("port_logic.loaded = yes\n" + extra);
        bring_up(0xA4, 10);
    }
};

TEST_F(DigitalBox, P0LatchesAndP1ReadsTheInputs)
{
    start("p1 = 5Ah\n");
    SetDigitalPortP0(0xA5);
    EXPECT_EQ(box_->digital().p0(), 0xA5);
    EXPECT_EQ(inbyte(0x10), 0xA5);
    EXPECT_EQ(GetDigitalPortP1(), 0x5A);
    // A change of the box's input lines shows on the next read, so P1 is read from the box each
    // time.
    box_->digital().set_p1(0x81);
    EXPECT_EQ(GetDigitalPortP1(), 0x81);
}

TEST_F(DigitalBox, SupplyMeasurementOfNewerBoxesClearsP0)
{
    start("");
    g_device.link.rev_dev = 0x1002;
    // The revision is set after bring-up; the P0 latch written next must read 00h once GetUDC has
    // run.
    SetDigitalPortP0(0xAF);
    (void)GetUDC();
    EXPECT_EQ(box_->digital().p0(), 0x00);
}

TEST_F(DigitalBox, ExpansionPortsFollowTheirDirections)
{
    start("expansion.loaded = yes\n"
          "expansion_ports.in1 = 11h\n"
          "expansion_ports.in2 = 22h\n"
          "expansion_ports.in3 = 3Ch\n");
    // port 1 out, port 2 in, port 3: low nibble out, high nibble in
    BcKestel1SetDigitalPortDir(1, 0, 1, 0);
    BcKestel1SetDigitalPort(1, 0xA5);
    BcKestel1SetDigitalPort(2, 0xFF);
    BcKestel1SetDigitalPort(3, 0x99);
    EXPECT_EQ(BcKestel1GetDigitalPort(1), 0xA5);
    EXPECT_EQ(BcKestel1GetDigitalPort(2), 0x22);
    // Port 3 mixes: low nibble 9 from the written 99h and high nibble 3 from the input 3Ch give
    // 39h.
    EXPECT_EQ(BcKestel1GetDigitalPort(3), 0x39);
    EXPECT_EQ(box_->expansion_ports().latch(1), 0xA5);

    // all inputs: every port shows its input lines
    BcKestel1SetDigitalPortDir(0, 0, 0, 0);
    // Port 1 still latches A5h but, as an input, shows its input value 11h.
    EXPECT_EQ(BcKestel1GetDigitalPort(1), 0x11);
    EXPECT_EQ(BcKestel1GetDigitalPort(3), 0x3C);
    // all outputs: the latches written before come out
    BcKestel1SetDigitalPortDir(1, 1, 1, 1);
    // Port 2 was an input when FFh was written, yet its latch kept the value and shows it once the
    // port is an output.
    EXPECT_EQ(BcKestel1GetDigitalPort(2), 0xFF);
    EXPECT_EQ(BcKestel1GetDigitalPort(3), 0x99);
}

TEST_F(DigitalBox, ExpansionPortsAreDeadWithoutTheCardLogic)
{
    start("expansion.loaded = no\nexpansion_ports.in1 = 11h\n");
    BcKestel1SetDigitalPortDir(1, 1, 1, 1);
    BcKestel1SetDigitalPort(1, 0xA5);
    // Without the card logic, the write is not latched and reads return 00h.
    EXPECT_EQ(BcKestel1GetDigitalPort(1), 0x00);
    EXPECT_EQ(box_->expansion_ports().latch(1), 0x00);
}

}  // namespace
