// The direct backend over a fake grant layer and a fake port: what it asks
// the system for, and that no access leaves the range it was granted. The
// tests can never get real port access, so the instructions never run here.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "bus/state.h"
#include "fixture.h"
#include "host_hooks.h"
#include "port/backend_direct.h"
#include "port/port.h"
#include "port/port_session.h"
#include "tarvenix.h"

using testsupport::LibraryTest;

namespace {

struct FakeGrants final : PortGrants {
    std::vector<std::string> calls;
    int ioperm_errno = 0;   // non-zero: refuse with this error
    int iopl_errno = 0;
    int ioperm(unsigned long first, unsigned long count, int on) override
    {
        calls.push_back("ioperm " + hex(first) + " " + std::to_string(count) + " " + std::to_string(on));
        if (ioperm_errno != 0) {
            errno = ioperm_errno;
            return -1;
        }
        return 0;
    }
    int iopl(int level) override
    {
        calls.push_back("iopl " + std::to_string(level));
        if (iopl_errno != 0) {
            errno = iopl_errno;
            return -1;
        }
        return 0;
    }
    static std::string hex(unsigned long v)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%lX", v);
        return b;
    }
};

// The port as the instructions would see it: every access that got through.
struct FakePortIo {
    static inline std::vector<std::string> log;
    static void out(uint16_t port, uint8_t value)
    {
        char b[32];
        std::snprintf(b, sizeof b, "W %X %02X", port, value);
        log.push_back(b);
    }
    static uint8_t in(uint16_t port)
    {
        char b[32];
        std::snprintf(b, sizeof b, "R %X", port);
        log.push_back(b);
        return 0x5A;
    }
};

using Vs = std::vector<std::string>;

class PortGrant : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        FakePortIo::log.clear();
    }
    // Every port of a range and one either side: what passes, what reads.
    Vs probe(DirectBackend<FakePortIo>& b, uint16_t first)
    {
        Vs seen;
        for (int p = first - 1; p <= first + 3; ++p) {
            b.out(static_cast<uint16_t>(p), 0x11);
            const uint8_t v = b.in(static_cast<uint16_t>(p));
            char s[32];
            std::snprintf(s, sizeof s, "%X:%02X", p, v);
            seen.push_back(s);
        }
        return seen;
    }
    FakeGrants grants_;
};

TEST_F(PortGrant, NothingPassesBeforeAGrantOrAfterItsWithdrawal)
{
    DirectBackend<FakePortIo> b(grants_);
    EXPECT_EQ(probe(b, 0x378), (Vs{"377:FF", "378:FF", "379:FF", "37A:FF", "37B:FF"}));
    ASSERT_TRUE(b.grant(0x378, 3, true));
    EXPECT_EQ(probe(b, 0x378), (Vs{"377:FF", "378:5A", "379:5A", "37A:5A", "37B:FF"}));
    EXPECT_EQ(FakePortIo::log, (Vs{"W 378 11", "R 378", "W 379 11", "R 379", "W 37A 11", "R 37A"}));
    EXPECT_FALSE(b.grant(0x278, 3, false));   // never granted: nothing withdrawn
    ASSERT_TRUE(b.grant(0x378, 3, false));
    FakePortIo::log.clear();
    EXPECT_EQ(probe(b, 0x378), (Vs{"377:FF", "378:FF", "379:FF", "37A:FF", "37B:FF"}));
    EXPECT_TRUE(FakePortIo::log.empty());
    EXPECT_EQ(grants_.calls, (Vs{"ioperm 378 3 1", "ioperm 378 3 0"}));
}

TEST_F(PortGrant, PortsAbove3FFhAreOpenedWithIoplAndGivenBack)
{
    {
        DirectBackend<FakePortIo> b(grants_);
        ASSERT_TRUE(b.grant(0x3FD, 3, true));   // ends at 3FFh: still ioperm
        ASSERT_TRUE(b.grant(0xD000, 3, true));  // the earlier range is given back first
        EXPECT_EQ(probe(b, 0xD000), (Vs{"CFFF:FF", "D000:5A", "D001:5A", "D002:5A", "D003:FF"}));
        ASSERT_TRUE(b.grant(0xFFFD, 3, true));  // the top of the I/O space
        EXPECT_EQ(b.in(0xFFFF), 0x5A);
        EXPECT_EQ(b.in(0x0000), 0xFF);          // no wrap-around past FFFFh
    }
    // the backend's end gives back what it still held
    EXPECT_EQ(grants_.calls,
              (Vs{"ioperm 3FD 3 1", "ioperm 3FD 3 0", "iopl 3", "iopl 0", "iopl 3", "iopl 0"}));
}

TEST_F(PortGrant, RefusedGrantLeavesNothingOpenAndSaysWhy)
{
    grants_.ioperm_errno = EPERM;
    grants_.iopl_errno = EPERM;
    DirectBackend<FakePortIo> b(grants_);
    for (uint16_t first : {0x378, 0xD000}) {
        testsupport::g_host.diagnostics.clear();
        EXPECT_FALSE(b.grant(first, 3, true));
        EXPECT_EQ(probe(b, first)[1].substr(first > 0x400 ? 5 : 4), "FF");
        ASSERT_EQ(testsupport::g_host.diagnostics.size(), 1u);
        const std::string& d = testsupport::g_host.diagnostics[0];
        EXPECT_NE(d.find(first == 0x378 ? "378h..37Ah" : "D000h..D002h"), std::string::npos) << d;
        EXPECT_NE(d.find("Operation not permitted"), std::string::npos) << d;
        EXPECT_NE(d.find("CAP_SYS_RAWIO"), std::string::npos) << d;
    }
    EXPECT_TRUE(FakePortIo::log.empty());
}

// An export called while no port is granted (before an initialisation, after
// a failed one, with iolpt FFFFh) reaches no port instead of faulting.
TEST_F(PortGrant, ExportsWithoutAGrantTouchNoPort)
{
    DirectBackend<FakePortIo> b(grants_);
    port_session().set_override(&b);
    ASSERT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
    EXPECT_EQ(g_device.link.iolpt, kNoBox);
    outbyte(0x10, 0x55);
    EXPECT_EQ(inbyte(0x11), 0xFF);
    SetDigitalPortP0(0xA5);
    EXPECT_EQ(GetDigitalPortP1(), 0xFF);
    EXPECT_TRUE(FakePortIo::log.empty());
    g_device.link.iolpt = 0x378;                        // as a failed initialisation may leave it
    SetDigitalPortP0(0xA5);
    EXPECT_TRUE(FakePortIo::log.empty());
    // the grant, and only the grant, lets the same call through
    ASSERT_EQ(driver_enable_ports(0x378, 3), 1);
    SetDigitalPortP0(0xA5);
    EXPECT_FALSE(FakePortIo::log.empty());
    ASSERT_EQ(driver_disable_ports(0x378, 3), 1);
    FakePortIo::log.clear();
    SetDigitalPortP0(0xA5);
    EXPECT_TRUE(FakePortIo::log.empty());
    EXPECT_EQ(grants_.calls, (Vs{"ioperm 378 3 1", "ioperm 378 3 0"}));
    port_session().reset();
}

class DriverLoad : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        const char* v = std::getenv("TARVENIX_BACKEND");
        had_ = v != nullptr;
        if (had_)
            saved_ = v;
    }
    void TearDown() override
    {
        if (had_)
            setenv("TARVENIX_BACKEND", saved_.c_str(), 1);
        else
            unsetenv("TARVENIX_BACKEND");
        LibraryTest::TearDown();
    }
    bool had_ = false;
    std::string saved_;
    FakeGrants grants_;
};

TEST_F(DriverLoad, RefusedPortAccessGivesTheFixedTextAndTheReasonBeside)
{
    for (const char* name : {"direct", "DIRECT", "Direct", ""}) {
        SCOPED_TRACE(name);
        setenv("TARVENIX_BACKEND", name, 1);
        grants_.ioperm_errno = EPERM;
        grants_.iopl_errno = EPERM;
        port_session().set_port_grants(&grants_);
        testsupport::g_messages.clear();
        testsupport::g_host.clear();
        EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 0);
        EXPECT_EQ(testsupport::all_messages(),
                  "\n FATAL ERROR: The driver for hardware access could not be loaded.\n");
        EXPECT_EQ(testsupport::g_host.beeps, (std::vector<int>{0}));
        ASSERT_EQ(testsupport::g_host.diagnostics.size(), 1u);
        const std::string& d = testsupport::g_host.diagnostics[0];
        for (const char* part : {"Operation not permitted", "root", "CAP_SYS_RAWIO", "TARVENIX_BACKEND=ppdev",
                                 "TARVENIX_BACKEND=sim"})
            EXPECT_NE(d.find(part), std::string::npos) << part << " in " << d;
    }
}

TEST_F(DriverLoad, BackendNamesInAnyLetterCaseAndUnknownNamesTold)
{
    for (const char* name : {"sim", "SIM", "Sim"}) {
        setenv("TARVENIX_BACKEND", name, 1);
        EXPECT_EQ(enableDLLmessages_PortwardInitVb(), 1) << name;
    }
    setenv("TARVENIX_BACKEND", "parport9", 1);
    testsupport::g_messages.clear();
    EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 0);
    EXPECT_EQ(testsupport::all_messages(), "\n FATAL ERROR: The driver for hardware access could not be loaded.\n");
    ASSERT_EQ(testsupport::g_host.diagnostics.size(), 1u);
    EXPECT_NE(testsupport::g_host.diagnostics[0].find("'parport9'"), std::string::npos);
}

}  // namespace
