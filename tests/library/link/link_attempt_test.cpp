// Opening the link at one port: the port is granted for the attempt, and
// released with the link left at "no box" unless the attempt is committed;
// the search tries the standard ports in order.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "bus/data_files.h"
#include "fixture.h"
#include "port/port_session.h"
#include "procedures/link_attempt.h"
#include "tarvenix.h"
#include "tee_port.h"

using testsupport::LibraryTest;

namespace {

using Grants = std::vector<std::pair<uint16_t, bool>>;

class LinkAttemptTest : public LibraryTest {
protected:
    // The box behind a tee that logs every grant, registered as at start-up.
    void tee_box(const char* box_text)
    {
        use_box(box_text);
        tee_ = std::make_unique<TeePort>(port_session().sim());
        driver_close();
        port_session().set_override(tee_.get());
        ASSERT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
    }
    void TearDown() override
    {
        driver_close();
        port_session().set_override(nullptr);
        LibraryTest::TearDown();
    }
    std::unique_ptr<TeePort> tee_;
};

// One row per way an attempt ends: the link test fails, or passes and is
// committed, or passes and is dropped (the EEPROM programming's use).
TEST_F(LinkAttemptTest, ReleasesThePortUnlessCommitted)
{
    struct Case {
        const char* name;
        const char* box;
        uint16_t port;
        bool answers;
        bool commit;
        Grants grants;
        uint16_t iolpt_after;
    };
    const Case cases[] = {
        {"no box at the port", "box.present = no\nport.378 = bidir\n", 0x378, false, true,
         {{0x378, true}, {0x378, false}}, kNoBox},
        {"box that never answers the link test", "box.answers = no\n", 0x378, false, true,
         {{0x378, true}, {0x378, false}}, kNoBox},
        {"box found, committed", "", 0x378, true, true, {{0x378, true}}, 0x378},
        {"box found, dropped", "", 0x378, true, false, {{0x378, true}, {0x378, false}}, kNoBox},
        {"box elsewhere", "box.port = 278h\n", 0x3BC, false, true, {{0x3BC, true}, {0x3BC, false}}, kNoBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tee_box(c.box);
        {
            LinkAttempt attempt(g_device.link, c.port);
            // aimed at the port in nibble mode with the slowest reads, granted
            EXPECT_EQ(g_device.link.iolpt, c.port);
            EXPECT_EQ(g_device.link.io_status, 0x04);
            EXPECT_EQ(g_device.link.io_wait, 0xFF);
            EXPECT_EQ(tee_->grants, (Grants{{c.port, true}}));
            const bool answered = attempt.open(g_device.reg, kPortLogicFile);
            EXPECT_EQ(answered, c.answers);
            if (answered && c.commit)
                attempt.commit();
        }
        EXPECT_EQ(tee_->grants, c.grants);
        EXPECT_EQ(g_device.link.iolpt, c.iolpt_after);
        EXPECT_EQ(IsTarvenixInitialized(), c.iolpt_after != kNoBox ? 1 : 0);
        TearDown();
    }
}

// The port the link was last set to does not matter: the attempt withdraws
// the grant of its own port (a parameter file may name another one).
TEST_F(LinkAttemptTest, ReleasesItsOwnPortWhateverTheLinkWasSetTo)
{
    tee_box("");
    {
        LinkAttempt attempt(g_device.link, 0x378);
        g_device.link.iolpt = 0x278;
    }
    EXPECT_EQ(tee_->grants, (Grants{{0x378, true}, {0x378, false}}));
    EXPECT_EQ(g_device.link.iolpt, kNoBox);
}

TEST(LinkSearch, TriesTheStandardPortsInOrderUntilOneIsTaken)
{
    for (const uint16_t taken : {uint16_t{0x3BC}, uint16_t{0x378}, uint16_t{0x278}, kNoBox}) {
        std::vector<uint16_t> tried;
        const uint16_t found = search_ports([&](uint16_t p) {
            tried.push_back(p);
            return p == taken;
        });
        EXPECT_EQ(found, taken);
        std::vector<uint16_t> expect;
        for (uint16_t p : {0x3BC, 0x378, 0x278}) {
            expect.push_back(p);
            if (p == taken)
                break;
        }
        EXPECT_EQ(tried, expect);
    }
}

}  // namespace
