// What a setup stores must mean the same to every program that opens the
// box: a host with a decimal-comma locale and one in the C locale read each
// other's calibration, the tuned link survives into the next initialisation,
// and values no box can have are refused wherever they come from.
#include <gtest/gtest.h>

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "bus/state.h"
#include "comma_locale.h"
#include "crlf_lines.h"
#include "fixture.h"
#include "procedures/config_calibration_limits.h"
#include "tarvenix.h"

using testsupport::all_messages;
using testsupport::LibraryTest;

namespace {

constexpr float kTrueIn1 = 1.234f;

// The process's locale for the life of the object; "C" again afterwards.
class HostLocale {
public:
    explicit HostLocale(const char* name) { ok_ = setlocale(LC_ALL, name) != nullptr; }
    ~HostLocale() { setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

const char* comma_locale_or_skip()
{
    const char* name = testsupport::comma_locale();
    // CI installs Debian's locales: there a missing comma locale is a failure
    if (name == nullptr && std::getenv("CI") != nullptr)
        ADD_FAILURE() << "no comma locale could be made (localedef, package locales)";
    return name;
}

struct Crossing {
    const char* name;
    bool older;
    bool setup_in_comma;   // else the initialisation runs in the comma locale
};

class CommaLocale : public LibraryTest, public testing::WithParamInterface<Crossing> {
protected:
    std::string box_text() const
    {
        std::string t = "box.port = 378h\nexpansion.present = no\nadc.in1 = dc 1.234\neeprom.image = " +
                        dir_.file("eeprom.bin") + "\n";
        if (GetParam().older)
            t += "box.family = older\n";
        return t;
    }
};

TEST_P(CommaLocale, SetupInOneLocaleIsReadInTheOther)
{
    const Crossing& c = GetParam();
    const std::regex decimal_comma("[0-9],[0-9]");
    const char* comma = comma_locale_or_skip();
    if (comma == nullptr)
        GTEST_SKIP() << "no comma locale";
    {
        HostLocale host(c.setup_in_comma ? comma : "C");
        ASSERT_TRUE(host.ok());
        use_box(box_text());
        int32_t port = 0x378;
        float ref = c.older ? 4.591f : 0.0f;
        ASSERT_EQ(AutoSetup(0, 1, &port, &ref), 1) << all_messages();
        const std::string m = all_messages();
        EXPECT_FALSE(std::regex_search(m, decimal_comma)) << m;   // "UDC+: 12.05 Volt", "4.591V"
        EXPECT_TRUE(std::regex_search(m, std::regex("UDC\\+: 1[0-9]\\.[0-9][0-9] Volt"))) << m;
        // every number of the file in the C notation, as the C locale writes it
        for (const std::string& line : testsupport::split_lines(dir_.read("TARVENIX.PAR")))
            EXPECT_FALSE(std::regex_search(line, decimal_comma)) << line;
    }
    HostLocale host(c.setup_in_comma ? "C" : comma);
    ASSERT_TRUE(host.ok());
    testsupport::reset_state(dir_.path());
    use_box(box_text());
    ASSERT_EQ(InitTarvenixDevice(0x378), 1) << all_messages();
    EXPECT_NEAR(getADVm(1, 0x1F, 100), kTrueIn1, 0.003);
    // the host's own formatting is its locale's, also inside the library's sink
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, c.setup_in_comma ? "1.5" : "1,5");
}

INSTANTIATE_TEST_SUITE_P(
    Families, CommaLocale,
    testing::Values(Crossing{"NewerSetUpWithCommaReadInC", false, true},
                    Crossing{"NewerSetUpInCReadWithComma", false, false},
                    Crossing{"OlderSetUpWithCommaReadInC", true, true},
                    Crossing{"OlderSetUpInCReadWithComma", true, false}),
    [](const testing::TestParamInfo<Crossing>& i) { return std::string(i.param.name); });

// The message sink runs in the host's locale, not in the library's C one.
const char* g_sink_format = nullptr;
std::string g_sink_number;
void formatting_sink(const char* text)
{
    testsupport::collect(text);
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    g_sink_number = number;
    (void)g_sink_format;
}

TEST_F(CommaLocale, SinkSeesTheHostsLocale)
{
    const char* comma = comma_locale_or_skip();
    if (comma == nullptr)
        GTEST_SKIP() << "no comma locale";
    HostLocale host(comma);
    ASSERT_TRUE(host.ok());
    use_box("expansion.present = no\n");
    ASSERT_EQ(enableDLLmessages_PortwardInit(formatting_sink), 1);
    g_sink_number.clear();
    EXPECT_EQ(InitTarvenixDevice(0x3BC), 0);   // any call that says something
    EXPECT_EQ(g_sink_number, "1,5");
}

// The mode and wait state that the setup tuned are the ones the next
// initialisation works with: both bytes are read in the mode the box is in
// before either is applied.
TEST_F(LibraryTest, InitialisationKeepsTheTunedWaitState)
{
    const std::string box = "box.port = 378h\nexpansion.present = no\neeprom.image = " + dir_.file("eeprom.bin") + "\n";
    use_box(box);
    int32_t port = 0x378;
    float ref = 0.0f;
    ASSERT_EQ(AutoSetup(0, 1, &port, &ref), 1) << all_messages();
    const uint8_t mode = g_device.link.io_status;
    const uint8_t wait = g_device.link.io_wait;
    ASSERT_EQ(mode, 0xA4);   // the default box works in 8-bit mode
    ASSERT_LT(wait, 0xFF);   // with a tuned wait state
    const int32_t rate_after_setup = FindMaxTesRate(5);

    testsupport::reset_state(dir_.path());
    use_box(box);
    ASSERT_EQ(InitTarvenixDevice(0x378), 1) << all_messages();
    EXPECT_EQ(g_device.link.io_status, mode);
    EXPECT_EQ(g_device.link.io_wait, wait);
    const int32_t rate_after_init = FindMaxTesRate(5);
    EXPECT_EQ(rate_after_init, rate_after_setup);
    std::printf("FindMaxTesRate: %d us after the setup, %d us after the initialisation\n", rate_after_setup,
                rate_after_init);
}

// The limits against a calibration a box can have: inside, and each field
// pushed out on its own.
TEST(CalibrationLimits, EachFieldOutsideIsNamed)
{
    Calibration d{};
    testsupport::set_plausible_calibration(d);
    ASSERT_EQ(implausible_calibration(d, true), nullptr);
    d.DA0VoltProDigit = d.DA1VoltProDigit = 0.0f;   // outputs the setup could not calibrate
    ASSERT_EQ(implausible_calibration(d, true), nullptr);
    d.DA0VoltProDigit = d.DA1VoltProDigit = -0.00245f;   // 0..-10 V outputs
    ASSERT_EQ(implausible_calibration(d, true), nullptr);

    struct Case {
        const char* field;
        float Calibration::*value;
        float bad;
    };
    const Case cases[] = {
        {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, 0.0f},
        {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, 0.0012f},   // below 5 V over 4095 codes
        {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, 0.01f},
        {"ADx1Zero", &Calibration::ADx1Zero, 0.0f},
        {"ADx1Zero", &Calibration::ADx1Zero, 2304.5f},
        {"ADx100Zero", &Calibration::ADx100Zero, -0.5f},
        {"DA0Lc", &Calibration::DA0Lc, -11.5f},
        {"DA0VoltProDigit", &Calibration::DA0VoltProDigit, 0.001f},
        {"DA1VoltProDigit", &Calibration::DA1VoltProDigit, std::nanf("")},
        {"UM_m", &Calibration::UM_m, -0.0125f},
        {"U0_m", &Calibration::U0_m, 0.06f},
        {"U1_1", &Calibration::U1_1, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " = " << c.bad);
        Calibration bad = d;
        bad.*c.value = c.bad;
        const char* named = implausible_calibration(bad, true);
        ASSERT_NE(named, nullptr);
        EXPECT_STREQ(named, c.field);
    }
    // UM and U1 are kept only in the EEPROM: a box without one is not asked
    Calibration older = d;
    older.UM_m = std::nanf("");
    older.U1_1 = std::nanf("");
    EXPECT_EQ(implausible_calibration(older, false), nullptr);
}

}  // namespace
