// Copy of the parameter, per-port and bitstream files into another program's
// directory: the file set per port, replacement, the result and the error box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "bus/state.h"
#include "fixture.h"
#include "host_hooks.h"
#include "tarvenix.h"

using testsupport::LibraryTest;
using testsupport::TempLibDir;

namespace {

// error boxes as the host program's hook received them
auto& g_boxes = testsupport::g_host.error_boxes;

// Names as they must appear in the target, although the library's directory spells them in upper
// case; the order matches the one files_in reports.
const char* const kFixed[] = {"004ca000.lcb", "007ca000.lcb", "007ca003.lcb",
                              "007ca004.lcb", "012ca000.lcb", "Tarvenix.par"};

// Every test starts with a parameter file and port stamps for 378h and 3BCh in the library's
// directory, none for 278h, and no error boxes.
class DiademExport : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        g_boxes.clear();
        // the library's own spelling of its files is upper case
        dir_.write("TARVENIX.PAR", "parameters\n");
        dir_.write("AD.378", "stamp 378\n");
        dir_.write("AD.3BC", "stamp 3BC\n");
    }
    // Only the known names are checked, port files first and then kFixed, so any other file in d
    // goes unnoticed.
    std::vector<std::string> files_in(const TempLibDir& d) const
    {
        std::vector<std::string> out;
        for (const char* name : {"AD.378", "AD.3BC", "AD.278"})
            if (d.exists(name))
                out.emplace_back(name);
        for (const char* name : kFixed)
            if (d.exists(name))
                out.emplace_back(name);
        return out;
    }
    TempLibDir target_;
};

TEST_F(DiademExport, FileSetFollowsThePortOfTheBox)
{
    struct Case {
        uint16_t iolpt;
        const char* port_file;
    };
    const Case cases[] = {{0x378, "AD.378"}, {0x3BC, "AD.3BC"}, {0xFFFF, nullptr}, {0x2F8, nullptr}};
    for (const Case& c : cases) {
        // A fresh target per case keeps the copies of earlier cases from counting.
        TempLibDir target;
        g_device.link.iolpt = c.iolpt;
        EXPECT_EQ(CopyParaAndLcbFiles2DiademDir((target.path() + "Tarvenix.par").c_str()), 1);
        std::vector<std::string> want;
        if (c.port_file != nullptr)
            want.emplace_back(c.port_file);
        want.insert(want.end(), std::begin(kFixed), std::end(kFixed));
        EXPECT_EQ(files_in(target), want) << std::hex << c.iolpt;
        EXPECT_EQ(target.read("Tarvenix.par"), "parameters\n");
        // The bitstream is read from its upper-case source name and must arrive under the
        // lower-case one.
        EXPECT_EQ(target.read("007ca003.lcb"), dir_.read("007CA003.LCB"));
        if (c.port_file != nullptr) {
            EXPECT_EQ(target.read(c.port_file), dir_.read(c.port_file));
        }
    }
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(DiademExport, OnlyTheDirectoryPartOfTheTargetCountsAndOldFilesAreReplaced)
{
    // The old file is longer than the new content, so the exact match below shows the copy
    // replaced the whole file.
    target_.write("Tarvenix.par", "old parameters, longer than the new ones\n");
    target_.write("004ca000.lcb", "old");
    g_device.link.iolpt = 0x378;
    EXPECT_EQ(CopyParaAndLcbFiles2DiademDir((target_.path() + "whatever.name").c_str()), 1);
    EXPECT_EQ(target_.read("Tarvenix.par"), "parameters\n");
    EXPECT_EQ(target_.read("004ca000.lcb"), dir_.read("004CA000.LCB"));
    EXPECT_FALSE(target_.exists("whatever.name"));
}

TEST_F(DiademExport, TargetWithoutSlashIsThePrefixOfEveryName)
{
    g_device.link.iolpt = kNoBox;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The target "X" has no slash, so X is put in front of each name and the files land in the
    // working directory.
    ASSERT_EQ(chdir(target_.path().c_str()), 0);   // names without a directory land here
    const int32_t r = CopyParaAndLcbFiles2DiademDir("X");
    // The working directory is restored before any check runs.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(target_.exists("XTarvenix.par"));
    EXPECT_TRUE(target_.exists("X004ca000.lcb"));
}

TEST_F(DiademExport, MissingBitstreamsAndPortFileDoNotMatter)
{
    unlink(dir_.file("012CA000.LCB").c_str());
    g_device.link.iolpt = 0x278;   // no AD.278 in the library's directory
    EXPECT_EQ(CopyParaAndLcbFiles2DiademDir((target_.path() + "Tarvenix.par").c_str()), 1);
    EXPECT_FALSE(target_.exists("012ca000.lcb"));
    EXPECT_FALSE(target_.exists("AD.278"));
    EXPECT_TRUE(target_.exists("Tarvenix.par"));
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(DiademExport, FailedParameterCopyShowsOneErrorBoxWithTheSystemText)
{
    // no parameter file: the other copies stay
    unlink(dir_.file("TARVENIX.PAR").c_str());
    g_device.link.iolpt = 0x378;
    // Without a parameter file the result is 0 and the box carries the system's error text, while
    // the other copies still go through.
    EXPECT_EQ(CopyParaAndLcbFiles2DiademDir((target_.path() + "Tarvenix.par").c_str()), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].first, "Error");
    EXPECT_EQ(g_boxes[0].second, "No such file or directory");
    EXPECT_TRUE(target_.exists("AD.378"));
    EXPECT_TRUE(target_.exists("012ca000.lcb"));

    // a target directory that does not exist: every copy fails, one box
    dir_.write("TARVENIX.PAR", "parameters\n");
    g_boxes.clear();
    EXPECT_EQ(CopyParaAndLcbFiles2DiademDir((target_.path() + "missing/Tarvenix.par").c_str()), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].second, "No such file or directory");
}

TEST_F(DiademExport, TargetsOf260CharactersOrMoreAreRejected)
{
    g_device.link.iolpt = 0x378;
    // 259 characters still fit a path buffer, but the names appended do not
    std::string dir = target_.path();
    while (dir.size() < 250)
        dir += "d";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    dir += "/";
    // dir is 250 characters plus '/', 251 in all, and fits is 259. Appending AD.378 gives 257,
    // within the limit, while Tarvenix.par and every .lcb name give 263. So only AD.378 is
    // written, and the result is 0.
    const std::string fits = dir + std::string(259 - dir.size(), 'n');
    EXPECT_EQ(CopyParaAndLcbFiles2DiademDir(fits.c_str()), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].second, "File name too long");
    EXPECT_EQ(access((dir + "AD.378").c_str(), F_OK), 0);   // the one name short enough
    // Removing the one copy leaves dir empty for the rmdir at the end.
    unlink((dir + "AD.378").c_str());

    for (size_t len : {260u, 261u, 5000u}) {
        g_boxes.clear();
        // Pads target_'s path with 'x' to exactly len characters, with no slash after it.
        const std::string target = target_.path() + std::string(len - target_.path().size(), 'x');
        EXPECT_EQ(CopyParaAndLcbFiles2DiademDir(target.c_str()), 0) << len;
        EXPECT_EQ(g_boxes.size(), 1u);
    }
    // None of the known names appears directly in target_ after the rejected calls.
    EXPECT_EQ(files_in(target_), std::vector<std::string>{});
    EXPECT_EQ(rmdir(dir.c_str()), 0);
}

TEST_F(DiademExport, EveryAcceptedDataDirectoryIsCopiedFrom)
{
    // The longest data directory the library keeps is 258 characters and its
    // '/'; a file name appended to it passes 260 characters.
    g_device.link.iolpt = 0x378;
    for (size_t len : {247u, 248u, 258u}) {
        SCOPED_TRACE(len);
        std::string dir = dir_.path() + "long";
        while (dir.size() < len) {
            // EEXIST is accepted because every pass starts from the same "long" directory, which
            // the first pass already created.
            ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true) << dir;
            // Each component holds at most 100 characters, well under the usual per-name limit;
            // the minus one leaves room for the '/'.
            dir += "/" + std::string(std::min<size_t>(len - dir.size() - 1, 100), 'd');
        }
        ASSERT_EQ(dir.size(), len);
        ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true) << dir;
        dir += "/";
        // rel is relative to dir_, because dir_.write takes names inside the library's directory.
        const std::string rel = dir.substr(dir_.path().size());
        dir_.write(rel + "TARVENIX.PAR", "long parameters\n");
        dir_.write(rel + "AD.378", "long stamp\n");
        dir_.write(rel + "007CA003.LCB", "long bitstream");
        // snprintf would cut a path too long for dll_dir; the assert shows the whole directory was
        // stored.
        std::snprintf(g_device.reg.dll_dir, sizeof g_device.reg.dll_dir, "%s", dir.c_str());
        ASSERT_EQ(std::string(g_device.reg.dll_dir), dir);

        TempLibDir target;
        g_boxes.clear();
        EXPECT_EQ(CopyParaAndLcbFiles2DiademDir((target.path() + "Tarvenix.par").c_str()), 1);
        // Success without a box shows that source paths beyond 260 characters were still read.
        EXPECT_TRUE(g_boxes.empty());
        EXPECT_EQ(target.read("Tarvenix.par"), "long parameters\n");
        EXPECT_EQ(target.read("AD.378"), "long stamp\n");
        EXPECT_EQ(target.read("007ca003.lcb"), "long bitstream");
    }
}

}  // namespace
