// Bringing a box into service from stored parameters, the time stamps that
// tie parameters to their box, and the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blocks/link_eeprom.h"
#include "bus/state.h"
#include "bus_events.h"
#include "fixture.h"
#include "host_hooks.h"
#include "procedures/config_calibration_store.h"
#include "procedures/config_device_init.h"
#include "procedures/config_param_file.h"
#include "procedures/link_setup.h"
#include "sim/box.h"
#include "sim/box_control.h"
#include "sim/dac.h"
#include "sim/eeprom24c02.h"
#include "sim/ref_sources.h"
#include "tarvenix.h"
#include "tee_port.h"

using testsupport::all_messages;
using testsupport::g_messages;
using testsupport::LibraryTest;

namespace {

class DeviceInit : public LibraryTest {
protected:
    // What an earlier automatic setup leaves behind: the link found and
    // tuned, parameters stored (EEPROM and file) and, for the newer family,
    // the time stamp. Then a fresh library state on the same box.
    void store_parameters(uint16_t port, bool time_stamp = true)
    {
        const uint16_t s = link_setup(g_device, port, "004CA000.LCB", 0, 0x1000);
        ASSERT_EQ(s & 0x300, 0) << std::hex << s;
        testsupport::set_plausible_calibration(g_device.cal);
        ASSERT_EQ(write_parameters(g_device, 0, 0x0055), 0);
        if (time_stamp && g_device.link.rev_dev >= 0x1000) {
            ASSERT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD"), 0);
        }
        fresh_library();
    }
    void fresh_library()
    {
        testsupport::reset_state(dir_.path());
        ASSERT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
        g_messages.clear();
    }
};

TEST_F(DeviceInit, SearchTriesThePortsInOrderAndKeepsTheThird)
{
    use_box("box.port = 278h\nport.378 = bidir\n");
    store_parameters(0x278);
    ASSERT_EQ(InitTarvenixDevice(0), 1);
    const std::vector<std::string> want = {
        "\n please wait...\n",
        "Init device on I/O address 3BCh ...", " --> not found\n",
        "Init device on I/O address 378h ...", " --> not found\n",
        "Init device on I/O address 278h ...", " --> found\n",
        "-> Box Card Kestel-1 found and initialized\n",
    };
    EXPECT_EQ(g_messages, want);
    EXPECT_EQ(g_device.link.iolpt, 0x278);
    EXPECT_EQ(IsTarvenixInitialized(), 1);
    EXPECT_EQ(box_->control().control13(), 0x8B);
    EXPECT_EQ(g_device.cal.ADx1VoltProDigit, 10.0f / 2048.0f);
    // both outputs at 0 V within the stored calibration (the box's own
    // offsets are a few millivolts)
    EXPECT_LT(std::fabs(box_->dac().ao_volts(1)), 0.03);
    EXPECT_LT(std::fabs(box_->dac().ao_volts(2)), 0.03);
}

TEST_F(DeviceInit, TimeStampDecidesWhetherParametersBelongToTheBox)
{
    use_box("");
    store_parameters(0x378);
    ASSERT_EQ(InitTarvenixDevice(0x378), 1);
    // file deleted: rejected although the parameters are valid
    fresh_library();
    ASSERT_EQ(std::remove(dir_.file("AD.378").c_str()), 0);
    EXPECT_EQ(InitTarvenixDevice(0x378), 0);
    EXPECT_EQ(all_messages(), "\n please wait...\nInit device on I/O address 378h ... --> found\n"
                              "-> ERROR: Time stamp not valid re-run Setup or AutoSetup\n");
    EXPECT_EQ(g_device.link.iolpt, 0xFFFF);
    // a file whose value differs from the EEPROM's
    fresh_library();
    dir_.write("AD.378", "12345678\n");
    EXPECT_EQ(InitTarvenixDevice(0x378), 0);
}

TEST_F(DeviceInit, MissingParametersAndTimeStampGiveBothMessagesAndStatus40h)
{
    // a box never set up: no record in its EEPROM, so the file is needed
    // (rev_dev is not exactly 1000h), and neither file exists
    use_box("");
    EXPECT_EQ(init_at_port(g_device, 0x378, "004CA000.LCB", "007CA003.LCB", "012CA000.LCB"), 0x40);
    const std::string m = all_messages();
    const auto a = m.find("-> ERROR: Parameter file missing or parameter not valid\n");
    const auto b = m.find("-> ERROR: Time stamp not valid re-run Setup or AutoSetup\n");
    ASSERT_NE(a, std::string::npos) << m;
    ASSERT_NE(b, std::string::npos) << m;
    EXPECT_LT(a, b);
    EXPECT_EQ(g_device.link.iolpt, 0xFFFF);
}

// A box whose EEPROM record is blank (never set up, or wiped) fails its
// initialisation with the messages it always gave; the diagnostics name the
// blank record instead of the file's lines, which only stand beside it.
TEST_F(DeviceInit, BlankRecordIsNamedAsTheCause)
{
    const std::string stray_file = "garbage\n";   // from no box: no line reads
    const struct {
        const char* name;
        const char* box;
        bool with_file;
        std::size_t diagnostics;
        const char* cause;       // in the first diagnostic
        const char* last;        // in the last one
        const char* not_blamed;  // in none of them
    } cases[] = {
        {"programmed, no file", "", false, 2,
         "the box at 378h has a blank parameter record in its EEPROM", "cannot read", "no parameter record"},
        {"programmed, stray file", "", true, 1,
         "the box at 378h has a blank parameter record in its EEPROM", "run the setup (AutoSetup) at this port",
         "is not a calibration a box can have"},
        // no identity either: a box without EEPROM or with a blank one
        {"blank EEPROM, no file", "eeprom.contents = blank\n", false, 2, "cannot read",
         "the box at 378h has no parameter record in an EEPROM either (a box without EEPROM, or its EEPROM is "
         "blank: program it with Initialize EEPROM, then run the setup)",
         "blank parameter record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use_box(std::string("box.port = 378h\n") + c.box);
        fresh_library();
        std::remove(dir_.file("TARVENIX.PAR").c_str());
        if (c.with_file)
            dir_.write("TARVENIX.PAR", stray_file);
        testsupport::g_host.clear();
        EXPECT_EQ(InitTarvenixDevice(0), 0);
        const std::string m = all_messages();
        EXPECT_NE(m.find("Init device on I/O address 378h ... --> found\n"), std::string::npos) << m;
        EXPECT_NE(m.find("-> ERROR: Parameter file missing or parameter not valid\n"), std::string::npos) << m;
        EXPECT_NE(m.find("-> ERROR: Time stamp not valid re-run Setup or AutoSetup\n"), std::string::npos) << m;
        EXPECT_EQ(m.find("blank"), std::string::npos) << m;   // the message texts stay the library's own
        const auto& d = testsupport::g_host.diagnostics;
        ASSERT_EQ(d.size(), c.diagnostics);
        EXPECT_NE(d.front().find(c.cause), std::string::npos) << d.front();
        EXPECT_NE(d.back().find(c.last), std::string::npos) << d.back();
        for (const std::string& line : d)
            EXPECT_EQ(line.find(c.not_blamed), std::string::npos) << line;
    }
}

// Set up once, then its record erased (all FFh) as a wipe leaves it, the
// file and time stamp of the setup still in place.
TEST_F(DeviceInit, WipedRecordAfterASetupIsNamedAndNothingElse)
{
    use_box("");
    store_parameters(0x378);
    ASSERT_EQ(InitTarvenixDevice(0x378), 1);
    std::vector<uint8_t> wipe(kRecordEnd - kRecordFirst, 0xFF);
    ASSERT_EQ(ee_write_block(kRecordFirst, static_cast<int32_t>(wipe.size()), wipe.data()), 0);
    DeInitTarvenix();
    for (int off = kRecordFirst; off < kRecordEnd; ++off)
        ASSERT_EQ(box_->eeprom().cell(off), 0xFF) << off;
    fresh_library();
    testsupport::g_host.clear();
    EXPECT_EQ(InitTarvenixDevice(0x378), 0);
    const auto& d = testsupport::g_host.diagnostics;
    ASSERT_EQ(d.size(), 1u) << (d.empty() ? "" : d.back());
    EXPECT_NE(d[0].find("the box at 378h has a blank parameter record in its EEPROM"), std::string::npos) << d[0];
}

// A box that was set up gives no such diagnostic.
TEST_F(DeviceInit, SetUpBoxHasNoBlankRecordDiagnostic)
{
    use_box("");
    store_parameters(0x378);
    testsupport::g_host.clear();
    ASSERT_EQ(InitTarvenixDevice(0x378), 1);
    EXPECT_TRUE(testsupport::g_host.diagnostics.empty());
}

TEST_F(DeviceInit, OlderFamilyNeedsNoTimeStamp)
{
    use_box("box.family = older\n");
    store_parameters(0x378);
    EXPECT_FALSE(dir_.exists("AD.378"));
    ASSERT_EQ(InitTarvenixDevice(0x378), 1) << all_messages();
    EXPECT_EQ(g_device.link.rev_dev, 0x12);
}

TEST_F(DeviceInit, MainLogicThatDoesNotLoadReleasesThePort)
{
    use_box("fault.main_logic_rejects = yes\n");
    store_parameters(0x378);
    const int resets = box_->control().resets();
    EXPECT_EQ(init_at_port(g_device, 0x378, "004CA000.LCB", "007CA003.LCB", "012CA000.LCB"), 0x02);
    EXPECT_EQ(all_messages(), "Init device on I/O address 378h ... --> found\n"
                              "ERROR: 007LAxxx LCA configuration failed, DONE-pin low\n");
    EXPECT_EQ(g_device.link.iolpt, 0xFFFF);
    EXPECT_GT(box_->control().resets(), resets);
    EXPECT_LT(std::fabs(box_->dac().ao_volts(1)), 0.05);
    EXPECT_LT(std::fabs(box_->dac().ao_volts(2)), 0.05);
    g_messages.clear();
    EXPECT_EQ(InitTarvenixDevice(0x378), 0);
    EXPECT_EQ(all_messages().find("Kestel"), std::string::npos);
}

TEST_F(DeviceInit, NoBoxAnywhere)
{
    use_box("box.present = no\n");
    EXPECT_EQ(InitTarvenixDevice(0), 0);
    EXPECT_EQ(all_messages(), "\n please wait...\n"
                              "Init device on I/O address 3BCh ... --> not found\n"
                              "Init device on I/O address 378h ... --> not found\n"
                              "Init device on I/O address 278h ... --> not found\n");
    EXPECT_EQ(IsTarvenixInitialized(), 0);
}

TEST_F(DeviceInit, ReleaseLeavesOutputsAtZeroCountersStoppedAndPortAtRest)
{
    use_box("");
    store_parameters(0x378);
    ASSERT_EQ(InitTarvenixDevice(0x378), 1);
    putDAVolt(1, 5.0f, 0);
    putDAVolt(2, -5.0f, 1);
    const int resets = box_->control().resets();
    EXPECT_EQ(DeInitTarvenix(), 1);
    EXPECT_EQ(box_->control().resets(), resets + 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(box_->refs().count(c), 1) << c;
        EXPECT_EQ(box_->refs().mode(c), 0) << c;
    }
    // outputs back near 0 V (within the stored, not the true, calibration)
    EXPECT_LT(std::fabs(box_->dac().ao_volts(1)), 0.05);
    EXPECT_LT(std::fabs(box_->dac().ao_volts(2)), 0.05);
    // the control register at rest; the mode announcement of the release
    // is the last thing on the data lines
    EXPECT_EQ(box_->port_read(0x37A), 0x04);
    // still counts as initialised; a second release has no driver to close
    EXPECT_EQ(IsTarvenixInitialized(), 1);
    EXPECT_EQ(DeInitTarvenix(), 0);
    EXPECT_EQ(driver_disable_ports(0x378, 3), 0);
}

// The box is brought up with sampling stopped (FCh) and the control
// register at run (13h = 8Bh), then both outputs go to 0 V with the stored
// calibration (-10 V at code 0, 20 V over 4096 codes: code 800h).
TEST_F(DeviceInit, InitialisationStopsSamplingAndRunsTheBox)
{
    use_box("");
    store_parameters(0x378);
    TeePort tee(port_session().sim());
    port_session().set_override(&tee);
    ASSERT_TRUE(port_session().open());
    ASSERT_EQ(InitTarvenixDevice(0x378), 1);
    const std::vector<BusEvent> writes = bus_writes(tee.log, 0x378);
    const std::vector<BusEvent> run = {{'w', 0xFC, 0x00}, {'w', 0x13, 0x8B}, {'w', 0xE8, 0x00},
                                       {'w', 0xE9, 0x08}, {'w', 0xEA, 0x00}, {'w', 0xEB, 0x08}};
    EXPECT_NE(std::search(writes.begin(), writes.end(), run.begin(), run.end()), writes.end());
    port_session().set_override(nullptr);
}

// After the outputs and the box reset pulse, the port's own registers go to
// rest (data 00h, control 04h) and the interrupt enable is withdrawn; the
// mode announcement that follows carries the cleared control bits and is
// the last thing the box sees.
TEST_F(DeviceInit, ReleaseEndsWithThePortAtRestAndInterruptsOff)
{
    use_box("");
    store_parameters(0x378);
    ASSERT_EQ(InitTarvenixDevice(0x378), 1);
    ASSERT_EQ(g_device.link.io_status, 0xA4);
    g_device.link.io_status |= 0x10;   // interrupts enabled by the application
    TeePort tee(port_session().sim());
    port_session().set_override(&tee);
    ASSERT_TRUE(port_session().open());
    EXPECT_EQ(DeInitTarvenix(), 1);
    const std::vector<PortAccess> tail = {
        {'W', 0x378, 0x00}, {'W', 0x37A, 0x04},                        // raw data and control registers
        {'W', 0x378, 0x00}, {'W', 0x37A, 0x0C}, {'W', 0x37A, 0x04},   // address 00h (8-bit mode register)
        {'W', 0x378, 0x01}, {'W', 0x37A, 0x05}, {'W', 0x37A, 0x04},   // 01h: the library reads 8 bits
    };
    const std::vector<PortAccess>& io = tee.log;   // writes and reads only
    ASSERT_GE(io.size(), tail.size());
    EXPECT_EQ(std::vector<PortAccess>(io.end() - static_cast<long>(tail.size()), io.end()), tail);
    const std::vector<BusEvent> writes = bus_writes(tee.log, 0x378);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(std::vector<BusEvent>(writes.end() - 3, writes.end()),
              (std::vector<BusEvent>{{'w', 0x02, 0x01}, {'w', 0x02, 0x00}, {'w', 0x00, 0x01}}));
    EXPECT_EQ(g_device.link.io_status, 0xA4);
    port_session().set_override(nullptr);
}

TEST_F(DeviceInit, ReleaseWithoutBoxTouchesNoPort)
{
    use_recorder();
    EXPECT_EQ(DeInitTarvenix(), 1);
    EXPECT_TRUE(rec_.log.empty());
    // without registration there is nothing to close
    testsupport::reset_state(dir_.path());
    EXPECT_EQ(DeInitTarvenix(), 0);
    EXPECT_TRUE(rec_.log.empty());
}

TEST_F(DeviceInit, TimeStampFileAndEepromCarryTheSameSeconds)
{
    use_box("port_logic.loaded = yes\n");
    bring_up(0x04, 40);
    setenv("TARVENIX_FIXED_TIME", "1000000000", 1);
    EXPECT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD"), 0);
    unsetenv("TARVENIX_FIXED_TIME");
    EXPECT_EQ(dir_.read("AD.378"), "3B9ACA00\n");
    uint8_t b[4];
    ee_read_block(0xFC, 4, b);
    EXPECT_EQ(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24), 1000000000u);
    // a value of fewer digits is padded to eight columns with blanks
    setenv("TARVENIX_FIXED_TIME", "2748", 1);
    EXPECT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD"), 0);
    unsetenv("TARVENIX_FIXED_TIME");
    EXPECT_EQ(dir_.read("AD.378"), "     ABC\n");
    setenv("TARVENIX_FIXED_TIME", "1000000000", 1);   // the stamp the checks below compare with
    EXPECT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD"), 0);
    unsetenv("TARVENIX_FIXED_TIME");

    struct Case {
        const char* file;   // null: no file
        int expect;
    };
    const Case cases[] = {{"3B9ACA00\n", 0}, {"   3b9aca00\n", 0}, {"3B9ACA01\n", 2}, {"none\n", 2}, {"", 2},
                          {nullptr, 1}};
    for (const Case& c : cases) {
        std::remove(dir_.file("AD.378").c_str());
        if (c.file != nullptr)
            dir_.write("AD.378", c.file);
        EXPECT_EQ(check_time_stamp(g_device.reg, 0x378, "AD"), c.expect) << (c.file ? c.file : "(missing)");
    }
    // other ports have their own files; an unknown base gets no extension
    g_device.link.iolpt = 0x3BC;
    char path[400];
    time_stamp_path(g_device.reg, path, sizeof path, 0x3BC, "AD");
    EXPECT_EQ(std::string(path), dir_.file("AD.3BC"));
    time_stamp_path(g_device.reg, path, sizeof path, 0x2F8, "AD");
    EXPECT_EQ(std::string(path), dir_.file("AD"));
}

TEST_F(DeviceInit, UnwritableDirectoryReportsTheFileButStillStoresTheEeprom)
{
    use_box("port_logic.loaded = yes\n");
    bring_up(0x04, 40);
    std::snprintf(g_device.reg.dll_dir, sizeof g_device.reg.dll_dir, "/nonexistent-dir/");
    EXPECT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD"), 1);
}

}  // namespace
