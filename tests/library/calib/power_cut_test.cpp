// A setup cut off while it stores the calibration: the power fails after
// the n-th byte written into the box's EEPROM, for every n of the setup's
// record and time stamp. Whatever is left, the next initialisation must
// either refuse the box or take the new calibration whole, never a mix.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "link/state.h"
#include "sim/box.h"
#include "sim/eeprom24c02.h"
#include "tarvenix.h"

using testsupport::all_messages;
using testsupport::LibraryTest;

namespace {

constexpr int kCut = 41;     // child's exit status: the power failed during the setup
constexpr int kWhole = 42;   // the setup ran to its end

struct Calibration {
    float ad_zero1, ad_zero10, ad_vpd, da0_lc, da0_vpd, da1_lc, da1_vpd, um_m, u0_m;
    static Calibration now()
    {
        const DeviceState& d = g_dev;
        return {d.ADx1Zero, d.ADx10Zero, d.ADx1VoltProDigit, d.DA0Lc, d.DA0VoltProDigit,
                d.DA1Lc, d.DA1VoltProDigit, d.UM_m, d.U0_m};
    }
    bool operator==(const Calibration&) const = default;
};

class PowerCut : public LibraryTest {
protected:
    // The same box before and after: only its converters drifted, so the
    // old and the new calibration differ in every value.
    std::string box_text(bool drifted, int cut_after = 0) const
    {
        std::string t = "box.port = 378h\nexpansion.present = no\neeprom.image = " + dir_.file("eeprom.bin") + "\n";
        if (drifted)
            t += "adc.zero1 = 3.9\nadc.zero10 = 8.8\ndac.ao1_offset = 0.0121\n"
                 "dac.ao2_offset = -0.0094\n";
        if (cut_after > 0)
            t += "fault.power_cut_after_eeprom_bytes = " + std::to_string(cut_after) + "\n";
        return t;
    }
    int32_t setup()
    {
        int32_t port = 0x378;
        float ref = 0.0f;
        return AutoSetup(0, 1, &port, &ref);
    }
    void save_state()
    {
        saved_[0] = dir_.read("TARVENIX.PAR");
        saved_[1] = dir_.read("AD.378");
        saved_[2] = dir_.read("eeprom.bin");
    }
    void restore_state() const
    {
        dir_.write("TARVENIX.PAR", saved_[0]);
        dir_.write("AD.378", saved_[1]);
        dir_.write("eeprom.bin", saved_[2]);
    }
    // A fresh program start on the box as the EEPROM image left it.
    int32_t init_fresh()
    {
        testsupport::reset_state(dir_.path());
        use_box(box_text(true));
        return InitTarvenixDevice(0x378);
    }
    std::string saved_[3];
};

TEST_F(PowerCut, EveryByteOfTheStoredRecordLeavesABoxThatIsRefusedOrWhole)
{
    setenv("TARVENIX_FIXED_TIME", "1000000000", 1);
    use_box(box_text(false));
    ASSERT_EQ(setup(), 1) << all_messages();
    const Calibration old_cal = Calibration::now();
    save_state();

    // the uninterrupted setup of the drifted box, for its calibration
    setenv("TARVENIX_FIXED_TIME", "1000000777", 1);
    testsupport::reset_state(dir_.path());
    use_box(box_text(true));
    const uint64_t writes_before = box_->eeprom().writes_committed();
    ASSERT_EQ(setup(), 1) << all_messages();
    const Calibration new_cal = Calibration::now();
    const int bytes = static_cast<int>(box_->eeprom().writes_committed() - writes_before);
    ASSERT_FALSE(old_cal == new_cal);
    ASSERT_EQ(init_fresh(), 1);
    ASSERT_TRUE(Calibration::now() == new_cal);

    const auto start = std::chrono::steady_clock::now();
    int refused = 0;
    for (int n = 1; n <= bytes + 1; ++n) {
        SCOPED_TRACE(testing::Message() << "power cut after EEPROM byte " << n << " of " << bytes);
        restore_state();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            testsupport::reset_state(dir_.path());
            use_box(box_text(true, n));
            box_->on_power_cut([] { _exit(kCut); });
            (void)setup();
            _exit(kWhole);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), n <= bytes ? kCut : kWhole);

        testsupport::g_messages.clear();
        const int32_t ok = init_fresh();
        if (n < bytes) {
            EXPECT_EQ(ok, 0);
            const std::string m = all_messages();
            EXPECT_TRUE(m.find("-> ERROR: Time stamp not valid re-run Setup or AutoSetup\n") != std::string::npos ||
                        m.find("-> ERROR: Parameter file missing or parameter not valid\n") != std::string::npos)
                << m;
            refused += ok == 0;
        } else {
            // the last byte of the time stamp made it: everything is new
            EXPECT_EQ(ok, 1) << all_messages();
            EXPECT_TRUE(Calibration::now() == new_cal);
        }
    }
    unsetenv("TARVENIX_FIXED_TIME");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(refused, bytes - 1);
    RecordProperty("eeprom_bytes_per_setup", bytes);
    RecordProperty("sweep_ms", static_cast<int>(seconds * 1000));
    std::printf("power-cut sweep: %d cuts in %.2f s\n", bytes, seconds);
}

}  // namespace
