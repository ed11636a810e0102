// Where the library's files live and what it says when one fails: the
// directory choice, a read-only directory, missing and truncated bitstreams,
// the installed data directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "blocks/config_loaders.h"
#include "bus/frame.h"
#include "bus/state.h"
#include "fixture.h"
#include "host_hooks.h"
#include "platform/platform.h"
#include "procedures/config_calibration_store.h"
#include "procedures/config_param_file.h"
#include "sim/expansion_card.h"
#include "tarvenix.h"
#include "text_match.h"

using testsupport::LibraryTest;
using testsupport::TempLibDir;

namespace {

// A directory in which no file can be created, also for root (who ignores
// the mode bits): sysfs takes no new files. Where the directory is to be
// judged without a write, root's is the kernel's sysctl tree, whose
// permission check refuses root too (sysfs says yes and fails later).
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(const char* for_root = "/sys/")
    {
        if (geteuid() == 0) {
            path_ = for_root;
        } else {
            chmod(dir_.path().c_str(), 0555);
            path_ = dir_.path();
        }
    }
    ~ReadOnlyDir() { chmod(dir_.path().c_str(), 0755); }
    const std::string& path() const { return path_; }

private:
    TempLibDir dir_;
    std::string path_;
};

using testsupport::contains;

std::string diagnostics()
{
    std::string all;
    for (const auto& d : testsupport::g_host.diagnostics)
        all += d + "\n";
    return all;
}

TEST(DataDir, EnvironmentThenBuildFolderThenStateDirectory)
{
    TempLibDir lib;
    TempLibDir state;
    ReadOnlyDir read_only("/proc/sys/");
    const std::string build = testsupport::build_bin_dir();   // the test programs sit in the build folder
    EXPECT_EQ(choose_data_dir("/opt/box-data", lib.path(), state.path()), "/opt/box-data/");
    EXPECT_EQ(choose_data_dir("", build, state.path()), build);
    EXPECT_EQ(choose_data_dir(nullptr, build, state.path()), build);
    // an installed library, even one whose directory could be written
    // (a prefix in the user's home), keeps its files in the state directory
    EXPECT_EQ(choose_data_dir(nullptr, lib.path(), state.path()), state.path());
    EXPECT_EQ(choose_data_dir("", lib.path(), state.path()), state.path());
    EXPECT_EQ(choose_data_dir(nullptr, read_only.path(), state.path()), state.path());
    // a state directory that does not exist yet is made (here: by root or
    // the owner of its parent)
    const std::string fresh = state.path() + "made";
    EXPECT_EQ(choose_data_dir(nullptr, read_only.path(), fresh), fresh + "/");
    struct stat st;
    EXPECT_EQ(stat(fresh.c_str(), &st), 0);
    rmdir(fresh.c_str());
}

TEST(DataDir, WritabilityProbeLeavesNothingEvenWhenKilled)
{
    TempLibDir dir;
    ReadOnlyDir read_only("/proc/sys/");
    EXPECT_TRUE(dir_writable(dir.path()));
    EXPECT_FALSE(dir_writable(read_only.path()));
    EXPECT_FALSE(dir_writable(dir.path() + "no-such-dir/"));
    // processes killed while they probe, at whatever step they are
    for (int i = 0; i < 40; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;)
                (void)dir_writable(dir.path());
        }
        usleep(static_cast<useconds_t>(200 + 50 * i));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::vector<std::string> left;
    DIR* d = opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name.find(".LCB") == std::string::npos)
            left.push_back(name);
    }
    closedir(d);
    EXPECT_EQ(left, std::vector<std::string>{});
}

class Files : public LibraryTest {};

TEST_F(Files, FailedWriteInAReadOnlyDirectoryNamesThePathAndTheReason)
{
    ReadOnlyDir read_only;
    use_box("box.family = older\nexpansion.present = no\n");
    bring_up();
    testsupport::reset_state(read_only.path());
    bring_up();
    EXPECT_EQ(write_parameters(g_device, 0, 0x55) & 1, 1);
    EXPECT_EQ(IsTarvenixParFileWritten(), 0);
    const std::string d = diagnostics();
    EXPECT_TRUE(contains(d, read_only.path() + "TARVENIX.PAR")) << d;
    EXPECT_TRUE(contains(d, "Permission denied")) << d;
    // the sink's texts are the fixed ones only
    EXPECT_FALSE(contains(testsupport::all_messages(), "Permission")) << testsupport::all_messages();
}

TEST_F(Files, MissingCardBitstreamIsNamedThoughTheLoaderStaysSilent)
{
    use_box("port_logic.loaded = yes\n");
    bring_up();
    ASSERT_EQ(unlink(dir_.file("012CA000.LCB").c_str()), 0);
    EXPECT_EQ(lcaMM0setup("012CA000.LCB", 0), 0x10);
    EXPECT_TRUE(testsupport::g_messages.empty());
    const std::string d = diagnostics();
    EXPECT_TRUE(contains(d, dir_.file("012CA000.LCB"))) << d;
    EXPECT_TRUE(contains(d, "No such file or directory")) << d;
}

TEST_F(Files, TruncatedBitstreamsAreNamedWhereTheFixedTextsDoNot)
{
    struct Case {
        const char* file;
        size_t keep;   // bytes kept of the generated file
    };
    for (const Case& c : {Case{"012CA000.LCB", 1000}, Case{"012CA000.LCB", 10}, Case{"012CA000.LCB", 0},
                          Case{"004CA000.LCB", 600}}) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.keep);
        testsupport::reset_state(dir_.path());
        testsupport::g_host.clear();
        const std::string whole = dir_.read(c.file);
        ASSERT_GT(whole.size(), 1000u);
        const std::string cut = std::string("CUT") + c.file;
        dir_.write(cut, whole.substr(0, c.keep));
        std::string d;
        if (c.file[1] == '1') {
            // the card: absent to the loader, a cut file to the user
            use_box("port_logic.loaded = yes\n");
            bring_up();
            EXPECT_EQ(lcaMM0setup(cut.c_str(), 0), 0);
            EXPECT_FALSE(box_->expansion().loaded());
            EXPECT_TRUE(testsupport::g_messages.empty());
            // the whole file on the same box: found
            testsupport::g_host.clear();
            EXPECT_EQ(lcaMM0setup(c.file, 0), 8);
            EXPECT_TRUE(testsupport::g_host.diagnostics.empty()) << diagnostics();
            testsupport::g_host.clear();
            EXPECT_EQ(lcaMM0setup(cut.c_str(), 0), 0);
        } else {
            // the port-side logic: the box is "not found" on the port
            use_box("");
            g_device.link.iolpt = box_->box_base();
            EXPECT_EQ(lcaLPTsetup(cut.c_str(), 0), 0);
        }
        d = diagnostics();
        EXPECT_TRUE(contains(d, dir_.file(cut))) << d;
        EXPECT_TRUE(contains(d, "truncated")) << d;
        EXPECT_TRUE(contains(d, std::to_string(c.keep) + " bytes")) << d;
        unlink(dir_.file(cut).c_str());
    }
}

TEST_F(Files, BitstreamsComeFromTheInstalledDataDirectoryWhenNotInTheDataDirectory)
{
    TempLibDir installed;   // holds every bitstream
    use_box("port_logic.loaded = yes\n");
    bring_up();
    ASSERT_EQ(unlink(dir_.file("012CA000.LCB").c_str()), 0);
    EXPECT_EQ(lcaMM0setup("012CA000.LCB", 0), 0x10);
    bitstream_dirs() = {"/nonexistent/", installed.path()};
    EXPECT_EQ(lcaMM0setup("012CA000.LCB", 0), 8);
    EXPECT_TRUE(box_->expansion().loaded());
    // a copy in the data directory comes first
    dir_.write("012CA000.LCB", "not a bitstream");
    EXPECT_EQ(lcaMM0setup("012CA000.LCB", 0), 0);
}

}  // namespace
