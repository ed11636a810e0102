// The program under a host locale with a decimal comma: what it reads from
// commands and writes to the console stays in C notation.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "app_fixture.h"
#include "cmdline.h"
#include "comma_locale.h"
#include "setup_commands.h"
#include "sim/dac.h"
#include "text_match.h"

namespace {

using apptest::AppOnBox;

// Sets the whole C locale of the process for one test, and restores it.
class CommaLocale {
public:
    explicit CommaLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr))
    {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

class CommaLocaleOnBox : public AppOnBox {
protected:
    void SetUp() override
    {
        AppOnBox::SetUp();
        name_ = testsupport::comma_locale();
        if (name_ == nullptr)
            GTEST_SKIP() << "no comma locale: localedef or the de_DE source is missing";
    }
    const char* name_ = nullptr;
};

TEST_F(CommaLocaleOnBox, TheLocaleReallyWritesAComma)
{
    CommaLocale loc(name_);
    ASSERT_TRUE(loc.ok());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%f", 3.378);
    EXPECT_STREQ(buf, "3,378000") << "the test would prove nothing";
}

TEST_F(CommaLocaleOnBox, TestCommandsReadAndWriteCNotation)
{
    start_set_up("adc.noise = 0\nadc.in0 = dc 1.5\n");
    CommaLocale loc(name_);
    ASSERT_TRUE(loc.ok());
    // the voltage reaches the box whole, not as 3 V
    run("J 1 3.378");
    EXPECT_NEAR(box_->dac().ao_volts(1), 3.378, 0.01);
    // and the console shows a point
    const std::string out = run("G 1 F0");
    EXPECT_TRUE(testsupport::full_match(out, R"( G 1 F0 \r\n MUX: F0   VOLTAGE: 1\.\d{6}\r\n\r\n)")) << out;
    const std::string udc = run("J 1 50");
    EXPECT_TRUE(testsupport::contains(udc, " 50.000000 V is outside")) << udc;
}

TEST_F(CommaLocaleOnBox, CommandLineAndSetupVoltage)
{
    CommaLocale loc(name_);
    ASSERT_TRUE(loc.ok());
    int32_t port = 0x278, choice = 3;
    float volts = 0.0f;
    EXPECT_EQ(quorin::apply_command_line("378 4.6 KPRZ 0 0", port, choice, volts), quorin::CommandLineKind::Kprz);
    EXPECT_EQ(port, 0x378);
    EXPECT_EQ(volts, 4.6f);
    EXPECT_EQ(quorin::format_ref_voltage(4.6f), "4.6");
    // the setup field takes the point and, as users type it, the comma
    for (const char* field : {"4.6", "4,6"}) {
        float v = 0.0f;
        EXPECT_EQ(quorin::validate_ref_voltage(field, &v), quorin::RefCheck::Valid) << field;
        EXPECT_EQ(v, 4.6f) << field;
    }
}

}  // namespace
