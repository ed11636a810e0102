// What users and machines do to stored calibration: damaged or hand-edited
// parameter files, a box moved to another port, setup data files with values
// out of range, files that cannot be written, and writers killed mid-way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bus/data_files.h"
#include "bus/state.h"
#include "crlf_lines.h"
#include "eeprom_cells.h"
#include "file_size_limit.h"
#include "fixture.h"
#include "host_hooks.h"
#include "port/port.h"
#include "port/port_session.h"
#include "procedures/config_calibration_store.h"
#include "procedures/config_device_init.h"
#include "procedures/config_eeprom_program.h"
#include "procedures/config_param_file.h"
#include "procedures/link_setup.h"
#include "sim/box.h"
#include "tarvenix.h"

using testsupport::all_messages;
using testsupport::fixture;
using testsupport::join_lines;
using testsupport::LibraryTest;
using testsupport::split_lines;

namespace {

// The exact line the library prints when it refuses stored parameters; the tests look for it as a
// substring of all collected messages, so text before or after it does not matter.
const char kParInvalid[] = "-> ERROR: Parameter file missing or parameter not valid\n";

// Names in dir that look like a temporary file of an atomic write.
std::vector<std::string> temporary_files(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // Any name that contains ".tmp" anywhere counts, not only as a suffix. A directory
            // that cannot be opened gives an empty list, the same result as a directory with no
            // such files.
            if (n.find(".tmp") != std::string::npos)
                out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// Passes every access on to the simulated box and counts those that reach
// a port outside the ranges granted at that moment: on the real port such
// an access is a processor fault that ends the program.
class GrantCheckingPort final : public PortBackend {
public:
    // inner_ is kept as a plain pointer and never deleted here, so the caller must keep the
    // wrapped backend alive for as long as this object is installed.
    explicit GrantCheckingPort(PortBackend* inner) : inner_(inner) {}
    void out(uint16_t port, uint8_t value) override
    {
        check(port);
        inner_->out(port, value);
    }
    uint8_t in(uint16_t port) override
    {
        check(port);
        return inner_->in(port);
    }
    void delay(uint32_t n) override { inner_->delay(n); }
    void sleep_ms(uint32_t ms) override { inner_->sleep_ms(ms); }
    uint32_t tick_ms() override { return inner_->tick_ms(); }
    uint64_t now_us() override { return inner_->now_us(); }
    // The set is changed before the call is passed on, and whatever the inner backend answers.
    // first + i is cut to 16 bits, so grant(0xFFFF, 2, true) records 0xFFFF and 0x0000. A count of
    // 0 changes nothing but is still forwarded.
    bool grant(uint16_t first, uint32_t count, bool on) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (on)
                granted.insert(static_cast<uint16_t>(first + i));
            else
                granted.erase(static_cast<uint16_t>(first + i));
        }
        return inner_->grant(first, count, on);
    }
    // The ports granted at this moment; a test reads it after release to see that every grant was
    // withdrawn.
    std::set<uint16_t> granted;
    int ungranted = 0;
    uint16_t first_ungranted = 0;

private:
    void check(uint16_t port)
    {
        // ungranted only grows when the port is outside the set. The post-increment stores only
        // the first such port: accesses to 278h (granted), then 37Ah and 378h, leave ungranted at
        // 2 and first_ungranted at 37Ah.
        if (granted.count(port) == 0 && ungranted++ == 0)
            first_ungranted = port;
    }
    PortBackend* inner_;
};

class DataSafety : public LibraryTest {
protected:
    // The older family keeps everything in the file.
    int32_t init_older_with(const std::vector<std::string>& lines)
    {
        // Writes the given lines as the parameter file of a box of the older family and
        // initialises at 378h. The result is what InitTarvenixDevice returns, 1 for accepted and 0
        // for refused in these tests.
        use_box("box.family = older\nexpansion.present = no\n");
        dir_.write("TARVENIX.PAR", join_lines(lines));
        return InitTarvenixDevice(0x378);
    }
    template <typename T>
    T stored(int offset)
    {
        // Reads a value of type T at a byte offset of the simulated box's EEPROM, so tests can see
        // what was programmed without going through the library.
        return testsupport::eeprom_value<T>(*box_, offset);
    }
};

TEST_F(DataSafety, UnusableCalibrationInTheParameterFileIsRefused)
{
    const auto good = split_lines(fixture("tarvenix_older.par"));
    // The untouched fixture must load first. That way each case below fails only because of its
    // own single change.
    ASSERT_EQ(init_older_with(good), 1);
    ASSERT_EQ(g_device.cal.ADx1VoltProDigit, 0.004883f);

    struct Case {
        const char* name;
        int line;            // 1-based; 0: the file is cut after `keep` lines
        const char* text;
        size_t keep;
        const char* field;   // named in the diagnostic
    };
    const Case cases[] = {
        {"nan volts per digit", 16, "        nan  float ADx1VoltProDigit", 0, "ADx1VoltProDigit"},
        {"negative nan offset", 17, "       -nan  float DA0Lc", 0, "DA0Lc"},
        {"infinite zero", 13, "        inf  float ADx1Zero", 0, "ADx1Zero"},
        {"too large for a float", 18, "      1e39  float DA0VoltProDigit", 0, "DA0VoltProDigit"},
        {"nan reference slope", 11, "nan float U0_m", 0, "U0_m"},
        {"lines lost behind line 12", 0, nullptr, 12, "ADx1Zero"},
        {"lines lost behind line 19", 0, nullptr, 19, "DA1VoltProDigit"},
        {"0 volts per digit reads every input as 0 V", 16, "   0.000000  float ADx1VoltProDigit", 0,
         "ADx1VoltProDigit"},
        {"negative volts per digit flips every sign", 16, "  -0.004900  float ADx1VoltProDigit", 0,
         "ADx1VoltProDigit"},
        {"a zero beyond the converter", 13, "3000000000.000000  float ADx1Zero", 0, "ADx1Zero"},
        {"an output's zero beyond its range", 19, "  50.000000  float DA1Lc", 0, "DA1Lc"},
        {"a decimal comma, as a comma locale writes it", 16, "   0,004883  float ADx1VoltProDigit", 0,
         "ADx1VoltProDigit"},
        {"a port that wraps to 378h", 6, "66424 (10378h) USHORT iolpt", 0, "iolpt"},
        {"DevError 65536 that wraps to 0", 5, "65536 (10000h) USHORT DevError", 0, "DevError"},
        {"io_status 256 that wraps to 0", 8, " 256 ( 100h) BYTE io_status", 0, "io_status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = good;
        if (c.line > 0)
            lines[static_cast<size_t>(c.line - 1)] = c.text;
        else
            lines.resize(c.keep);
        // Library state, messages and host diagnostics are cleared for each case, so the single
        // diagnostic demanded below comes from this case alone.
        testsupport::reset_state(dir_.path());
        testsupport::g_messages.clear();
        testsupport::g_host.clear();
        EXPECT_EQ(init_older_with(lines), 0);
        EXPECT_NE(all_messages().find(kParInvalid), std::string::npos) << all_messages();
        EXPECT_EQ(IsTarvenixInitialized(), 0);
        ASSERT_EQ(testsupport::g_host.diagnostics.size(), 1u);
        EXPECT_NE(testsupport::g_host.diagnostics[0].find(c.field), std::string::npos)
            << testsupport::g_host.diagnostics[0];
    }
}

TEST_F(DataSafety, OverlongLineLosesOnlyItsRemark)
{
    auto lines = split_lines(fixture("tarvenix_older.par"));
    // a user's remark behind a value, and a longer banner line
    lines[12] += "   <- checked after the jumper change on the bench, see the lab book page 112";
    lines[1] += std::string(60, '*');
    ASSERT_GT(lines[12].size(), 89u);
    ASSERT_EQ(init_older_with(lines), 1) << all_messages();
    EXPECT_EQ(g_device.cal.ADx1Zero, 2048.25f);
    EXPECT_EQ(g_device.cal.ADx10Zero, 2047.5f);
    EXPECT_EQ(g_device.cal.ADx1VoltProDigit, 0.004883f);
    EXPECT_EQ(g_device.cal.DA1VoltProDigit, -0.004883f);
    EXPECT_EQ(g_device.link.io_status, 0xA4);
}

TEST_F(DataSafety, ParameterFileOfAnotherPortTouchesNoUngrantedPort)
{
    // the box was set up at 378h and now hangs on 278h; the file still says 378h
    const auto lines = split_lines(fixture("tarvenix_older.par"));
    // Tried once with the port named and once with 0, which lets the library search the ports
    // itself.
    for (int32_t asked : {0x278, 0}) {
        SCOPED_TRACE(asked);
        testsupport::reset_state(dir_.path());
        use_box("box.family = older\nbox.port = 278h\nport.378 = bidir\nexpansion.present = no\n");
        dir_.write("TARVENIX.PAR", join_lines(lines));
        // Every access of the library now passes through checking, which counts any port touched
        // outside a grant.
        GrantCheckingPort checking(port_session().sim());
        port_session().set_override(&checking);
        // Messages are enabled before the list is cleared, so only the initialisation's own
        // messages remain to be searched.
        ASSERT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
        testsupport::g_messages.clear();

        EXPECT_EQ(InitTarvenixDevice(asked), 0);
        EXPECT_EQ(checking.ungranted, 0) << "first at " << std::hex << checking.first_ungranted;
        EXPECT_TRUE(checking.granted.empty());
        EXPECT_NE(all_messages().find(kParInvalid), std::string::npos) << all_messages();
        EXPECT_EQ(IsTarvenixInitialized(), 0);
        // The override must be removed before checking, a local of this iteration, goes out of
        // scope, since the session holds a pointer to it.
        driver_close();
        port_session().set_override(nullptr);
    }
}

TEST_F(DataSafety, ImplausibleCalibrationInTheEepromRecordIsRefused)
{
    struct Case {
        const char* field;
        // A pointer to member lets one table spoil any float field of Calibration.
        float Calibration::*value;
        float bad;
    };
    const Case cases[] = {
        {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, std::numeric_limits<float>::quiet_NaN()},
        {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, 0.0f},
        {"ADx1VoltProDigit", &Calibration::ADx1VoltProDigit, -0.0049f},
        {"ADx1Zero", &Calibration::ADx1Zero, 3e9f},
        {"ADx10Zero", &Calibration::ADx10Zero, -1.0f},
        {"DA0Lc", &Calibration::DA0Lc, 50.0f},
        {"DA1VoltProDigit", &Calibration::DA1VoltProDigit, 0.5f},
        {"UM_m", &Calibration::UM_m, 0.0f},
        {"U1_1", &Calibration::U1_1, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " = " << c.bad);
        testsupport::reset_state(dir_.path());
        // a box described by its EEPROM alone, with a valid time stamp
        use_box("port_logic.loaded = yes\nexpansion.present = no\n");
        ASSERT_EQ(link_setup(g_device, 0x378, "004CA000.LCB", 0, 0x1000) & 0x300, 0);
        testsupport::set_plausible_calibration(g_device.cal);
        // Starts from a plausible set and replaces exactly one field, so that field is the only
        // reason to refuse the record.
        g_device.cal.*c.value = c.bad;
        ASSERT_EQ(write_parameters(g_device, 0, 0x55), 0);
        // The time stamp is written too, so a refusal cannot come from a missing stamp.
        ASSERT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD"), 0);
        // A second reset drops the calibration held in memory. InitTarvenixDevice then has only
        // the EEPROM record to read.
        testsupport::reset_state(dir_.path());
        ASSERT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
        testsupport::g_messages.clear();
        testsupport::g_host.clear();

        EXPECT_EQ(InitTarvenixDevice(0x378), 0);
        EXPECT_NE(all_messages().find(kParInvalid), std::string::npos) << all_messages();
        EXPECT_EQ(IsTarvenixInitialized(), 0);
        ASSERT_EQ(testsupport::g_host.diagnostics.size(), 1u);
        // The trailing space keeps a field name from matching a longer name that begins with it.
        EXPECT_NE(testsupport::g_host.diagnostics[0].find(std::string("EEPROM: ") + c.field + " "), std::string::npos)
            << testsupport::g_host.diagnostics[0];
    }
}

// Five lines, one value each. The out-of-range test below changes one line at a time and expects
// that line number in the message.
const char kSetupGood[] = "378h\n1000\n7a03h\n4.5912\n41\n";

TEST_F(DataSafety, SetupDataFileThatCannotBeAdvancedProgramsNothing)
{
    use_box("eeprom.contents = blank\nexpansion.present = no\n");
    dir_.write(kSetupDataFileName, kSetupGood);
    int32_t result;
    {
        // The limit lasts only for this block, so the file reads and checks after it are not
        // limited.
        FileSizeLimit limit(16);   // the advanced file cannot be written whole
        result = InitTarvenix_EEPROM(0);
    }
    EXPECT_EQ(result, 4);
    // The refused advance leaves the file byte for byte as it was.
    EXPECT_EQ(dir_.read(kSetupDataFileName), kSetupGood);
    // a serial that the file does not move past is never given to a box
    EXPECT_EQ(stored<uint16_t>(0x00), 0xFFFF);
    EXPECT_EQ(stored<uint32_t>(0x08), 0xFFFFFFFFu);
    EXPECT_NE(all_messages().find("ERROR: Could not write file AD_SETUP_DATA.TXT\n"), std::string::npos);
    EXPECT_EQ(all_messages().find("EEProm programmed:"), std::string::npos) << all_messages();
    EXPECT_EQ(testsupport::g_messages.back(), "Device disabled\n");
}

TEST_F(DataSafety, SetupDataValuesOutOfRangeAreRefusedNamingTheLine)
{
    struct Case {
        const char* file;
        int line;
    };
    const Case cases[] = {
        {"10378h\n1000\n7a03h\n4.5912\n41\n", 1},
        {"378h\n10000\n7a03h\n4.5912\n41\n", 2},     // would wrap to the blank marker
        {"378h\nFFFF\n7a03h\n4.5912\n41\n", 2},      // is the blank marker
        {"378h\n-1\n7a03h\n4.5912\n41\n", 2},
        {"378h\n1000\n17a03h\n4.5912\n41\n", 3},
        {"378h\n1000\n7a03h\nnan\n41\n", 4},
        {"378h\n1000\n7a03h\ninf\n41\n", 4},
        {"378h\n1000\n7a03h\n-4.591\n41\n", 4},
        {"378h\n1000\n7a03h\n0\n41\n", 4},
        {"378h\n1000\n7a03h\n1e38\n41\n", 4},
        {"378h\n1000\n7a03h\n4.5912\n-1\n", 5},
        {"378h\n1000\n7a03h\n4.5912\n4294967295\n", 5},   // the next serial would not fit
        {"378h\n1000\n7a03h\n4.5912\n99999999999\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::reset_state(dir_.path());
        use_box("eeprom.contents = blank\nexpansion.present = no\n");
        dir_.write(kSetupDataFileName, c.file);
        // 4 is the refusal result here, as in the test above.
        EXPECT_EQ(InitTarvenix_EEPROM(1), 4);
        const std::string m = all_messages();
        EXPECT_NE(m.find("line " + std::to_string(c.line)), std::string::npos) << m;
        // The absence of "Enable Device" shows the box was never touched before the value was
        // refused.
        EXPECT_EQ(m.find("Enable Device"), std::string::npos) << m;   // the box is not touched
        EXPECT_EQ(stored<uint16_t>(0x00), 0xFFFF);
        // A refused file is not rewritten either.
        EXPECT_EQ(dir_.read(kSetupDataFileName), c.file);
    }
}

TEST_F(DataSafety, FailedParameterWriteNamesTheFileAndTheReason)
{
    use_box("box.family = older\nexpansion.present = no\n");
    bring_up(0x04, 40);
    // a directory where the file belongs: the rename fails, also for root
    const std::string in_the_way = dir_.file("TARVENIX.PAR");
    ASSERT_EQ(mkdir(in_the_way.c_str(), 0755), 0);
    // Only the stderr of the write itself is captured, and the diagnostic is searched for the full
    // path and the system's reason text.
    testing::internal::CaptureStderr();
    const uint16_t result = write_parameters(g_device, 0, 0x55);
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    // The directory is removed before the checks, so it is gone even when an expectation fails.
    rmdir(in_the_way.c_str());
    // Bit 0 of the result marks the failed write.
    EXPECT_EQ(result & 1, 1);
    EXPECT_NE(diagnostic.find(in_the_way), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find("Is a directory"), std::string::npos) << diagnostic;
    // The failed rename must not leave its temporary file behind.
    EXPECT_TRUE(temporary_files(dir_.path()).empty());
}

// A child rewrites the parameter file and the time stamp in a loop,
// alternating between two records, and is killed at random moments.
TEST_F(DataSafety, KilledWriterLeavesWholeFilesAndNoTemporaryFile)
{
    use_box("port_logic.loaded = yes\nexpansion.present = no\n");
    bring_up(0x04, 40);
    g_device.link.rev_dev = 0x12;   // the file only: no EEPROM record between the writes
    // Two records that differ in two fields, so a file half of one and half of the other matches
    // neither.
    auto record = [](int which) {
        g_device.cal.ADx1Zero = which == 0 ? 2048.25f : 2051.75f;
        g_device.cal.DA0Lc = which == 0 ? -10.0f : -9.75f;
    };
    auto stamp_time = [](int which) { return which == 0 ? "1000000000" : "1000000777"; };
    std::string par[2];
    // The hex of the two fixed times: 1000000000 is 3B9ACA00h, and 777 more (309h) gives
    // 3B9ACD09h.
    const std::string stamp[2] = {"3B9ACA00\n", "3B9ACD09\n"};
    for (int w = 0; w < 2; ++w) {
        record(w);
        // The expected whole text of each record, built with the same last argument, 55h + w, that
        // the child passes.
        par[w] = parameter_file_text(g_device.link, g_device.cal, 0, static_cast<uint16_t>(0x55 + w));
    }
    // A known, complete state before any kill, so a kill before the child's first write still
    // finds whole files.
    record(0);
    ASSERT_EQ(write_parameters(g_device, 0, 0x55), 0);
    setenv("TARVENIX_FIXED_TIME", stamp_time(0), 1);
    ASSERT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD") & 1, 0);
    unsetenv("TARVENIX_FIXED_TIME");

    // A fixed seed makes the 300 kill moments the same on every run.
    std::mt19937 rng(13);
    constexpr int kKills = 300;
    size_t most_left = 0;
    for (int k = 0; k < kKills; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child is killed as well if the test process dies, so no writer is left running.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int i = 1;; ++i) {
                // i starts at 1, so the child first writes record 1 and then alternates with
                // record 0.
                const int w = i & 1;
                record(w);
                (void)write_parameters(g_device, 0, static_cast<uint16_t>(0x55 + w));
                setenv("TARVENIX_FIXED_TIME", stamp_time(w), 1);
                (void)write_time_stamp(g_device.reg, g_device.link.iolpt, "AD");
            }
        }
        // Waits between 0 and 15000 microseconds, so kills land at different points of the write
        // cycle.
        usleep(std::uniform_int_distribution<useconds_t>(0, 15000)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string p = dir_.read("TARVENIX.PAR");
        const std::string s = dir_.read("AD.378");
        // Each file must equal one of the two complete texts; a truncated or mixed file fails
        // here.
        ASSERT_TRUE(p == par[0] || p == par[1]) << "kill " << k << ": " << p.size() << " bytes";
        ASSERT_TRUE(s == stamp[0] || s == stamp[1]) << "kill " << k << ": '" << s << "'";
        // a kill may catch one write between its temporary file and the
        // rename; the next write must clear it away
        const size_t left = temporary_files(dir_.path()).size();
        most_left = std::max(most_left, left);
        // At most two are allowed, which is one for each of the two files the child writes.
        ASSERT_LE(left, 2u) << "kill " << k;
    }
    record(0);
    // One clean write of each file after the last kill must clear every temporary file that is
    // left.
    ASSERT_EQ(write_parameters(g_device, 0, 0x55), 0);
    setenv("TARVENIX_FIXED_TIME", stamp_time(0), 1);
    ASSERT_EQ(write_time_stamp(g_device.reg, g_device.link.iolpt, "AD") & 1, 0);
    unsetenv("TARVENIX_FIXED_TIME");
    EXPECT_TRUE(temporary_files(dir_.path()).empty());
    // The largest count seen is stored as a test property in the test report.
    RecordProperty("most_temporary_files_after_a_kill", static_cast<int>(most_left));
}

}  // namespace
