// The D/A self-test of the setup on the built-in default box, over many
// seeds. The setup seeds it from the clock, so a trial voltage the box cannot
// reproduce within 20 mV makes some setups fail at random: every seed must pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "procedures/calib_adjust.h"
#include "sim/box.h"
#include "tarvenix.h"

namespace {

// Under the sanitizers a self-test runs about ten times slower; the sweep is
// about the box's numbers, which the sanitized build does not change.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kSeeds = 160;
#else
constexpr uint32_t kSeeds = 1200;
#endif

// The built-in default box with its EEPROM in memory only, so that the
// user's image is neither read nor written.
std::string default_box_in_memory()
{
    std::string text = tvsim::Box::default_box_text();
    const auto at = text.find("eeprom.image");
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// The seeds in four parts, so that the test runner spreads them over the
// machine's cores. Part p takes the seed numbers first_seed(p) ..
// first_seed(p) + kPerPart - 1.
constexpr uint32_t kParts = 4;
constexpr uint32_t kPerPart = kSeeds / kParts;
static_assert(kSeeds % kParts == 0);
constexpr uint32_t first_seed(uint32_t part) { return part * kPerPart + 1; }

class SelfTestSweep : public testsupport::LibraryTest, public testing::WithParamInterface<uint32_t> {
protected:
    void TearDown() override
    {
        unsetenv("TARVENIX_FIXED_TIME");
        LibraryTest::TearDown();
    }
};

TEST_P(SelfTestSweep, DefaultBoxPassesWithEverySeed)
{
    use_box(default_box_in_memory());
    setenv("TARVENIX_FIXED_TIME", "1797109329", 1);
    int32_t port = 0x378;
    float ref = 0.0f;
    ASSERT_EQ(AutoSetup(0, 1, &port, &ref), 1) << testsupport::all_messages();
    ASSERT_NE(testsupport::all_messages().find("AO1 -10V..+10V   AO2 -10V..+10V"), std::string::npos)
        << "the default box must run the self-test";

    // seeds spread over the 32-bit range, as clock values are
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<uint32_t> failed;
    const uint32_t first = first_seed(GetParam());
    for (uint32_t i = first; i < first + kPerPart; ++i) {
        const uint32_t seed = i * 0x9E3779B9u;
        if (!selftest_outputs(g_device.cal, seed))
            failed.push_back(seed);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[ timing   ] %u self-tests, %.1f ms each\n", kPerPart, ms / kPerPart);
    std::string list;
    for (uint32_t s : failed)
        list += " " + std::to_string(s);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << kPerPart << " seeds failed:" << list;
}

INSTANTIATE_TEST_SUITE_P(Parts, SelfTestSweep, testing::Range<uint32_t>(0, kParts),
                         [](const testing::TestParamInfo<uint32_t>& p) {
                             const uint32_t first = first_seed(p.param);
                             return "Seeds" + std::to_string(first) + "To" + std::to_string(first + kPerPart - 1);
                         });

}  // namespace
