// The sampling command's four files read back as a record: what the scope
// shows after "$", and the files it refuses to show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "sampling_files.h"
#include "scope.h"

namespace {

using apptest::AppOnBox;

TEST_F(AppOnBox, SamplingFilesReadBackAsTheRecordOfTheRun)
{
    start_set_up("adc.noise = 0\nadc.in0 = sine 0 4 50\nadc.in1 = dc 1.25\n");
    run("$ 50");
    tvfmt::Acquisition a;
    std::string error;
    ASSERT_TRUE(quorin::read_sampling_files(cwd_, &a, &error)) << error;
    EXPECT_EQ(a.interval_us, 50u);
    EXPECT_EQ(a.pre, 100u);
    EXPECT_EQ(a.count, 500u);
    EXPECT_EQ(a.names, (std::vector<std::string>{"in0", "in1"}));
    const auto tr = quorin::traces_of(a);
    ASSERT_EQ(tr.size(), 2u);
    // the times the files hold, sample by sample
    const std::string t0 = read_cwd("CH0TIME.DAT"), t1 = read_cwd("CH1TIME.DAT");
    for (std::size_t n = 0; n < 500; n += 7) {
        float f0, f1;
        std::memcpy(&f0, t0.data() + 4 * n, 4);
        std::memcpy(&f1, t1.data() + 4 * n, 4);
        EXPECT_NEAR(tr[0].time_of(n), f0, 1e-8) << n;   // a float's precision
        EXPECT_NEAR(tr[1].time_of(n), f1, 1e-8) << n;
    }
    // the box file's signals: a 50 Hz sine of 4 V, 1.25 V on in1
    const auto s0 = quorin::channel_stats(tr[0], tr[0].time_of(0), tr[0].time_of(499));
    const auto s1 = quorin::channel_stats(tr[1], tr[1].time_of(0), tr[1].time_of(499));
    EXPECT_NEAR(s0.frequency_hz, 50.0, 0.5);
    EXPECT_NEAR(s0.max, 4.0, 0.05);
    EXPECT_NEAR(s1.mean, 1.25, 0.01);
    EXPECT_NEAR(s1.peak_to_peak, 0.0, 0.01);
}

// Files made from a run's floats, then spoiled one way each: the file at
// fault is named, and nothing is returned.
TEST(SamplingFilesRead, AFileThatIsNoPartOfARunIsNamed)
{
    char tmpl[] = "/tmp/quorin-samplingXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::vector<float> result(2000);
    for (int n = 0; n < 500; ++n) {
        result[n] = static_cast<float>((n * 2 - 200) * 20e-6);          // 20 us interval, 100 before
        result[500 + n] = static_cast<float>(n % 10);
        result[1000 + n] = static_cast<float>((n * 2 - 199) * 20e-6);
        result[1500 + n] = -1.0f;
    }
    struct Case {
        const char* what;
        const char* file;
        long size;          // the file cut or grown to this; 0 = removed, -1 = as written
        int sample;         // this time sample spoiled (-1 = none)
        float value;
        const char* said;   // in the error after the file's path
    };
    const Case cases[] = {
        {"missing", "CH0VOLT.DAT", 0, -1, 0, ": No such file or directory"},
        {"short", "CH1VOLT.DAT", 1996, -1, 0, ": 1996 bytes instead of 2000"},
        {"long", "CH1TIME.DAT", 2004, -1, 0, ": more than 2000 bytes"},
        {"a time out of step", "CH0TIME.DAT", -1, 250, 1.0f, ": the times are not those of one sampling run"},
        {"a time not a number", "CH1TIME.DAT", -1, 3, NAN, ": the times are not those of one sampling run"},
        {"no interval", "CH1TIME.DAT", -1, 0, -4e-3f, ": the times are not those of one sampling run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> r = result;
        if (c.sample >= 0)
            r[(c.file == std::string("CH0TIME.DAT") ? 0 : 1000) + c.sample] = c.value;
        ASSERT_TRUE(quorin::write_sampling_files(r.data(), dir).empty());
        const std::string path = dir + "/" + c.file;
        if (c.size == 0) {
            ASSERT_EQ(std::remove(path.c_str()), 0);
        } else if (c.size > 0) {
            ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        }
        tvfmt::Acquisition a;
        a.count = 7;
        std::string error;
        EXPECT_FALSE(quorin::read_sampling_files(dir, &a, &error));
        EXPECT_EQ(error, path + c.said);
        EXPECT_EQ(a.count, 7u);   // untouched
    }
    // the files as written: a record of 20 us, 100 samples before the trigger
    ASSERT_TRUE(quorin::write_sampling_files(result.data(), dir).empty());
    tvfmt::Acquisition a;
    std::string error;
    ASSERT_TRUE(quorin::read_sampling_files(dir, &a, &error)) << error;
    EXPECT_EQ(a.interval_us, 20u);
    EXPECT_EQ(a.pre, 100u);
    EXPECT_EQ(a.volts[9], 9.0f);
    EXPECT_EQ(a.volts[500], -1.0f);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
