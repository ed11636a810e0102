// The reference voltage is the scale of the whole calibration: a value that
// cannot be a reference voltage never reaches the adjustment or the EEPROM,
// whether it comes from the caller or from the box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "bus/state.h"
#include "eeprom_cells.h"
#include "fixture.h"
#include "host_hooks.h"
#include "procedures/config_calibration_limits.h"
#include "procedures/config_calibration_store.h"
#include "tarvenix.h"

using testsupport::all_messages;
using testsupport::g_host;
using testsupport::LibraryTest;

namespace {

class ReferenceCheck : public LibraryTest {};

// Above 0 V and at most 10 V, both ends as floats.
TEST(ReferenceVoltage, UsableFromAboveZeroUpToTenVolts)
{
    struct Case {
        float volts;
        bool usable;
    };
    const Case cases[] = {
        {10.0f, true},
        {std::nextafter(10.0f, 11.0f), false},
        {std::numeric_limits<float>::denorm_min(), true},
        {0.0f, false},
        {-0.0f, false},
        {4.591f, true},
        {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reference_voltage_usable(c.volts), c.usable) << c.volts;
}

TEST_F(ReferenceCheck, CallersValueThatCannotBeAReferenceIsRefused)
{
    const float cases[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -4.591f, 1e38f, 12.0f};
    for (float given : cases) {
        SCOPED_TRACE(given);
        testsupport::reset_state(dir_.path());
        g_host.clear();
        use_box("box.port = 378h\nexpansion.present = no\n");
        g_host.answers.push_back(1);   // a Yes would store it
        int32_t port = 0x378;
        float ref = given;
        EXPECT_EQ(AutoSetup(0, 1, &port, &ref), 0);
        const std::string m = all_messages();
        EXPECT_NE(m.find("reference voltage"), std::string::npos) << m;
        EXPECT_TRUE(g_host.questions.empty());
        EXPECT_FLOAT_EQ(testsupport::eeprom_value<float>(*box_, 0x04), 4.591f);   // stored value kept
        EXPECT_FALSE(dir_.exists("TARVENIX.PAR"));
        EXPECT_EQ(IsTarvenixInitialized(), 0);
    }
}

TEST_F(ReferenceCheck, StoredValueThatCannotBeAReferenceIsNotUsed)
{
    use_box("box.port = 378h\nexpansion.present = no\neeprom.ref_voltage = -4.591\n");
    int32_t port = 0x378;
    float ref = 0.0f;   // the box's own value
    EXPECT_EQ(AutoSetup(0, 1, &port, &ref), 0);
    const std::string m = all_messages();
    EXPECT_NE(m.find("-> Stored Reference Voltage: -4.591V\n"), std::string::npos) << m;
    EXPECT_NE(m.find("re-run Setup and input reference voltage"), std::string::npos) << m;
    EXPECT_EQ(m.find("Jumper-Settings"), std::string::npos) << m;   // no adjustment ran
    EXPECT_FALSE(dir_.exists("TARVENIX.PAR"));
}

}  // namespace
