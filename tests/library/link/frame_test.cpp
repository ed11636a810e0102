// Registration, the small queries and the library directory.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "bus/state.h"
#include "fixture.h"
#include "host_hooks.h"
#include "port/port.h"
#include "tarvenix.h"

using testsupport::all_messages;
using testsupport::g_host;
using testsupport::LibraryTest;

namespace {

// Adds nothing to the shared fixture; each test sets up its own box, backend, port override or
// environment.
class Frame : public LibraryTest {};

TEST_F(Frame, NoBoxIsInitialisedBeforeOrRightAfterRegistration)
{
    // the load entry starts with "no box" (the loaded library itself: exports/load_test)
    EXPECT_EQ(IsTarvenixInitialized(), 0);
    use_box("box.family = older\n");
    EXPECT_EQ(IsTarvenixInitialized(), 0);
    // Loading a box description alone leaves the port address at FFFFh, the "no box" value, so the
    // library still reports no box.
    EXPECT_EQ(g_device.link.iolpt, 0xFFFF);
}

TEST_F(Frame, RegistrationReportsThroughTheSinkAndResetsState)
{
    // The recorder stands in for the port, and the prefilled port address and parameter-file flag
    // show that registration resets both.
    port_session().set_override(&rec_);
    g_device.link.iolpt = 0x378;
    g_device.reg.par_written = 1;
    EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
    EXPECT_EQ(all_messages(), "\n The driver for hardware access was loaded successfully.\n");
    EXPECT_EQ(g_device.link.iolpt, 0xFFFF);
    EXPECT_EQ(IsTarvenixParFileWritten(), 0);

    // without a sink (null or the Vb entry) nothing is delivered
    testsupport::g_messages.clear();
    EXPECT_EQ(enableDLLmessages_PortwardInit(nullptr), 1);
    EXPECT_EQ(enableDLLmessages_PortwardInitVb(), 1);
    EXPECT_TRUE(testsupport::g_messages.empty());
    EXPECT_EQ(g_device.reg.msg_sink, nullptr);
}

TEST_F(Frame, DriverFailureGivesFatalMessageAndExclamationBeep)
{
    // An unknown backend name makes the driver load fail, so registration returns 0 and reports
    // the fatal message through the sink.
    setenv("TARVENIX_BACKEND", "no-such-backend", 1);
    EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 0);
    EXPECT_EQ(all_messages(), "\n FATAL ERROR: The driver for hardware access could not be loaded.\n");
    // The failed registration records a single beep with argument 0, and the Vb entry below adds
    // the second.
    EXPECT_EQ(g_host.beeps, std::vector<int>{0});
    // the Vb entry stays silent but still beeps
    testsupport::g_messages.clear();
    EXPECT_EQ(enableDLLmessages_PortwardInitVb(), 0);
    EXPECT_TRUE(testsupport::g_messages.empty());
    EXPECT_EQ(g_host.beeps.size(), 2u);
    unsetenv("TARVENIX_BACKEND");
}

TEST_F(Frame, SimBackendFromTheEnvironmentAndBadBoxFile)
{
    // Clearing the override lets the backend be chosen from the environment.
    port_session().set_override(nullptr);
    setenv("TARVENIX_BACKEND", "sim", 1);
    // The unknown key makes the simulated box fail to load, and a later registration with a valid
    // file succeeds, so the failure leaves nothing behind.
    dir_.write("bad.box", "adc.nonsense = 3\n");
    setenv("TARVENIX_SIM_BOX", dir_.file("bad.box").c_str(), 1);
    EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 0);
    dir_.write("good.box", "box.family = older\n");
    setenv("TARVENIX_SIM_BOX", dir_.file("good.box").c_str(), 1);
    EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
    unsetenv("TARVENIX_SIM_BOX");
    unsetenv("TARVENIX_BACKEND");
}

TEST_F(Frame, PpdevWithoutTheKernelsPortsFailsAndSaysWhy)
{
    // (the VM test runs ppdev on real port models; here only a host without them)
    if (DIR* d = opendir("/proc/sys/dev/parport")) {
        closedir(d);
        GTEST_SKIP() << "this machine has the kernel's parallel-port drivers";
    }
    port_session().set_override(nullptr);
    setenv("TARVENIX_BACKEND", "ppdev", 1);
    EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 0);
    EXPECT_EQ(all_messages(), "\n FATAL ERROR: The driver for hardware access could not be loaded.\n");
    // The diagnostics are joined into one string so that a failing check prints all of them.
    std::string err;
    for (const std::string& d : g_host.diagnostics)
        err += d + "\n";
    EXPECT_NE(err.find("ppdev: the kernel knows no parallel port"), std::string::npos) << err;
    EXPECT_NE(err.find("modprobe parport_pc ppdev"), std::string::npos) << err;
    unsetenv("TARVENIX_BACKEND");
}

TEST_F(Frame, DllDirNeedsRoomForItsTerminatingZero)
{
    // "/opt/box/" is 9 characters, so a length of 9 leaves no room for the terminating zero, the
    // call returns 0 and buf is left untouched, while 10 succeeds.
    std::snprintf(g_device.reg.dll_dir, sizeof g_device.reg.dll_dir, "/opt/box/");
    const int len = static_cast<int>(std::strlen(g_device.reg.dll_dir));
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetTarvenixDllDir(buf, len), 0);
    EXPECT_EQ(buf[0], 'x');
    // A null buffer or a negative length is refused in the same way.
    EXPECT_EQ(GetTarvenixDllDir(nullptr, 64), 0);
    EXPECT_EQ(GetTarvenixDllDir(buf, -5), 0);
    EXPECT_EQ(GetTarvenixDllDir(buf, len + 1), 1);
    EXPECT_STREQ(buf, "/opt/box/");
}

TEST_F(Frame, TraceFileGetsOneLinePerAccess)
{
    const std::string trace = dir_.file("trace.txt");
    setenv("TARVENIX_TRACE", trace.c_str(), 1);
    use_box("box.family = older\n");
    // Accesses made after the unset still reach the file, because the trace is opened during
    // use_box.
    unsetenv("TARVENIX_TRACE");
    testsupport::open_link(0x378, 0x04, 0);
    outbyte(0x13, 0x5A);
    driver_close();   // flushes and closes the trace
    const std::string text = dir_.read("trace.txt");
    // six writes: address, strobe, release, value, strobe, release
    EXPECT_NE(text.find(" W 378 13\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" W 37A 0C\n"), std::string::npos);
    EXPECT_NE(text.find(" W 378 5A\n"), std::string::npos);
    // Exactly six lines are expected, so nothing but the accesses is written to the trace.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

// Counts the entries in /proc/self/fd, including "." and ".." and the descriptor the open
// directory holds, so only differences between calls mean anything; returns 0 if the directory
// cannot be opened.
int open_descriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

TEST_F(Frame, RepeatedRegistrationKeepsOneTraceFileOpen)
{
    setenv("TARVENIX_TRACE", dir_.file("trace.txt").c_str(), 1);
    use_box("box.family = older\n");
    const int after_first = open_descriptors();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(enableDLLmessages_PortwardInit(testsupport::collect), 1);
    unsetenv("TARVENIX_TRACE");
    // The count would rise if a registration opened the trace file again without closing the
    // earlier one.
    EXPECT_EQ(open_descriptors(), after_first);
}

}  // namespace
