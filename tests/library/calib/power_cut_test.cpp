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
#include <vector>

#include "bus/state.h"
#include "eeprom_cells.h"
#include "fixture.h"
#include "host_hooks.h"
#include "sim/box.h"
#include "sim/eeprom24c02.h"
#include "tarvenix.h"

using testsupport::all_messages;
using testsupport::LibraryTest;

namespace {

constexpr int kCut = 41;     // child's exit status: the power failed during the setup
constexpr int kWhole = 42;   // the setup ran to its end

struct Snapshot {
    float ad_zero1, ad_zero10, ad_vpd, da0_lc, da0_vpd, da1_lc, da1_vpd, um_m, u0_m;
    static Snapshot now()
    {
        const ::Calibration& d = g_device.cal;
        return {d.ADx1Zero, d.ADx10Zero, d.ADx1VoltProDigit, d.DA0Lc, d.DA0VoltProDigit,
                d.DA1Lc, d.DA1VoltProDigit, d.UM_m, d.U0_m};
    }
    bool operator==(const Snapshot&) const = default;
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
    // The box set up once (its state saved: the old calibration), then its
    // drifted self set up without a fault (the new calibration). Returns the
    // number of EEPROM bytes the second setup wrote.
    int set_up_old_and_new()
    {
        setenv("TARVENIX_FIXED_TIME", "1000000000", 1);
        use_box(box_text(false));
        EXPECT_EQ(setup(), 1) << all_messages();
        old_cal_ = Snapshot::now();
        save_state();
        setenv("TARVENIX_FIXED_TIME", "1000000777", 1);
        testsupport::reset_state(dir_.path());
        use_box(box_text(true));
        const uint64_t writes_before = box_->eeprom().writes_committed();
        EXPECT_EQ(setup(), 1) << all_messages();
        new_cal_ = Snapshot::now();
        return static_cast<int>(box_->eeprom().writes_committed() - writes_before);
    }
    std::string saved_[3];
    Snapshot old_cal_{};
    Snapshot new_cal_{};
};

// What the next initialisation makes of what a failed setup left.
struct Outcome {
    int refused = 0, old_whole = 0, new_whole = 0, mixed = 0;
    void count(int32_t init_result, const Snapshot& now, const Snapshot& old_cal, const Snapshot& new_cal)
    {
        if (init_result == 0)
            ++refused;
        else if (now == old_cal)
            ++old_whole;
        else if (now == new_cal)
            ++new_whole;
        else
            ++mixed;
    }
    std::string text() const
    {
        return "refused " + std::to_string(refused) + " / old whole " + std::to_string(old_whole) + " / new whole " +
               std::to_string(new_whole) + " / mixed " + std::to_string(mixed);
    }
};

TEST_F(PowerCut, EveryByteOfTheStoredRecordLeavesABoxThatIsRefusedOrWhole)
{
    const int bytes = set_up_old_and_new();
    ASSERT_FALSE(HasFailure());
    const Snapshot old_cal = old_cal_;
    const Snapshot new_cal = new_cal_;
    ASSERT_FALSE(old_cal == new_cal);
    ASSERT_EQ(init_fresh(), 1);
    ASSERT_TRUE(Snapshot::now() == new_cal);

    const auto start = std::chrono::steady_clock::now();
    int refused = 0;
    Outcome outcome;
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
        outcome.count(ok, Snapshot::now(), old_cal, new_cal);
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
            EXPECT_TRUE(Snapshot::now() == new_cal);
        }
    }
    unsetenv("TARVENIX_FIXED_TIME");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(refused, bytes - 1);
    RecordProperty("eeprom_bytes_per_setup", bytes);
    RecordProperty("sweep_ms", static_cast<int>(seconds * 1000));
    std::printf("power-cut sweep: %d cuts in %.2f s: %s\n", bytes, seconds, outcome.text().c_str());
    EXPECT_EQ(outcome.mixed, 0);
}

// A worn EEPROM cell (it keeps its value) in the parameter record, in the
// time stamp or under the reference voltage and its check value: the setup
// of the drifted box fails or succeeds, and the box is then refused, or
// measures with the old or the new calibration whole, never with a mix.
TEST_F(PowerCut, WornCellsLeaveABoxThatIsRefusedOrWhole)
{
    (void)set_up_old_and_new();
    ASSERT_FALSE(HasFailure());
    const Snapshot old_cal = old_cal_;
    const Snapshot new_cal = new_cal_;

    struct Area {
        const char* name;
        std::vector<int> cells;
        float new_ref;        // 0: the stored reference is used, else this one is entered and stored
        bool keeps_working;   // the box is never refused: the setup stops before the record
    };
    std::vector<int> record;
    for (int off = 0x0C; off < 0x50; off += 4)
        record.push_back(off);
    const Area areas[] = {
        {"record", record, 0.0f, false},
        {"time stamp", {0xFC, 0xFD, 0xFE, 0xFF}, 0.0f, true},
        {"reference and its check", {0x04, 0x05, 0x06, 0x07, 0x50, 0x51, 0x52, 0x53}, 4.6f, true},
    };
    for (const Area& a : areas) {
        Outcome outcome;
        for (int cell : a.cells) {
            SCOPED_TRACE(testing::Message() << a.name << ": cell " << std::hex << cell);
            restore_state();
            testsupport::reset_state(dir_.path());
            char fault[64];
            std::snprintf(fault, sizeof fault, "fault.eeprom_stuck_cells = %Xh\n", unsigned(cell));
            use_box(box_text(true) + fault);
            testsupport::g_host.clear();
            testsupport::g_host.answers.push_back(1);   // store the new reference
            int32_t port = 0x378;
            float ref = a.new_ref;
            // a worn cell that holds the byte to be written does not fail
            // the setup: the new calibration is then this run's own (with a
            // new reference voltage it differs from new_cal)
            const int32_t r = AutoSetup(0, 1, &port, &ref);
            Snapshot this_new = new_cal;
            if (r == 1)
                this_new = Snapshot::now();
            else
                EXPECT_EQ(IsTarvenixParFileWritten(), 0);
            testsupport::g_messages.clear();
            testsupport::reset_state(dir_.path());
            use_box(box_text(true) + fault);
            const int32_t ok = InitTarvenixDevice(0x378);
            outcome.count(ok, Snapshot::now(), old_cal, this_new);
        }
        std::printf("worn cell in the %s: %s\n", a.name, outcome.text().c_str());
        EXPECT_EQ(outcome.mixed, 0) << a.name;
        if (a.keeps_working) {
            EXPECT_EQ(outcome.refused, 0) << a.name << ": " << outcome.text();
        }
    }
    unsetenv("TARVENIX_FIXED_TIME");
}

// The power fails inside the write of a new reference voltage (its void
// check, its four bytes, its new check): the next setup on the stored value
// finds the old or the new reference whole, or refuses the torn one.
TEST_F(PowerCut, EveryByteOfANewReferenceLeavesItWholeOrRefused)
{
    use_box(box_text(false));
    ASSERT_EQ(setup(), 1) << all_messages();
    const float old_ref = testsupport::eeprom_value<float>(*box_, 0x04);
    const float new_ref = 4.6f;
    save_state();
    Outcome outcome;
    // 4 bytes of void check, 4 of reference, 4 of check; the 13th run is not cut
    for (int n = 1; n <= 13; ++n) {
        SCOPED_TRACE(testing::Message() << "power cut after EEPROM byte " << n);
        restore_state();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            testsupport::reset_state(dir_.path());
            use_box(box_text(false, n <= 12 ? n : 0));
            box_->on_power_cut([] { _exit(kCut); });
            testsupport::g_host.answers.push_back(1);
            int32_t port = 0x378;
            float ref = new_ref;
            (void)AutoSetup(0, 1, &port, &ref);
            _exit(kWhole);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), n <= 12 ? kCut : kWhole);

        testsupport::reset_state(dir_.path());
        use_box(box_text(false));
        int32_t port = 0x378;
        float ref = 0.0f;
        const int32_t r = AutoSetup(0, 1, &port, &ref);
        if (r == 0) {
            ++outcome.refused;
            EXPECT_NE(all_messages().find("-> FATAL ERROR, reference voltage not valid"), std::string::npos)
                << all_messages();
        } else if (ref == old_ref) {
            ++outcome.old_whole;
        } else if (ref == new_ref) {
            ++outcome.new_whole;
        } else {
            ++outcome.mixed;
        }
    }
    std::printf("power cut in a new reference voltage: %s\n", outcome.text().c_str());
    EXPECT_EQ(outcome.mixed, 0);
    EXPECT_GE(outcome.new_whole, 1);   // the uncut write, at least
}

}  // namespace
