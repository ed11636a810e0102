/*
 * Shared support for the library tests: a collector for the library's messages, a temporary
 * library directory with the build's bitstreams linked into it, plausible calibration values, and
 * LibraryTest's per-test reset of the port session, library state, messages and host hooks. A test
 * then either attaches a simulated box with use_box and opens the link with bring_up, or routes
 * port access to a recorder with use_recorder or use_recorder_at.
 */
#include "fixture.h"
#include "host_hooks.h"
#include "sandbox.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bus/bus.h"
#include "platform/platform.h"
#include "sim/box_control.h"
#include "tarvenix.h"

namespace testsupport {

namespace {

// A test that runs away with memory (a loop that keeps appending) fails at
// once with bad_alloc instead of taking the machine down first. Not under
// AddressSanitizer, which reserves its shadow memory as address space.
#ifndef __SANITIZE_ADDRESS__
const bool g_memory_bounded = [] {
    // 4 << 30 is 4 GiB; a lower existing limit is left alone and counts as success.
    constexpr rlim_t kLimit = rlim_t{4} << 30;   // 4 GiB of address space per test program
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && (r.rlim_cur == RLIM_INFINITY || r.rlim_cur > kLimit)) {
        r.rlim_cur = kLimit;
        return setrlimit(RLIMIT_AS, &r) == 0;
    }
    return true;
}();
#endif

}  // namespace

// Appended to by collect in arrival order; SetUp and the use_ methods clear it, so a test sees
// only messages from its own calls.
std::vector<std::string> g_messages;

void collect(const char* text)
{
    g_messages.emplace_back(text);
}

std::string all_messages()
{
    std::string s;
    for (const auto& m : g_messages)
        s += m;
    return s;
}

std::string build_bin_dir()
{
    return sandbox::program_dir();
}

TempLibDir::TempLibDir()
{
    path_ = sandbox::make_temp_dir("tarvenix-test");
    // An empty path means no directory was made; the test program aborts then.
    if (path_.empty())
        std::abort();
    sandbox::link_bitstreams(build_bin_dir(), path_);
}

TempLibDir::~TempLibDir()
{
    sandbox::remove_temp_dir(path_);
}

std::string TempLibDir::read(const std::string& name) const
{
    std::ifstream in(path_ + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempLibDir::write(const std::string& name, const std::string& content) const
{
    std::ofstream out(path_ + name, std::ios::binary | std::ios::trunc);
    out << content;
}

bool TempLibDir::exists(const std::string& name) const
{
    return access((path_ + name).c_str(), F_OK) == 0;
}

void reset_state(const std::string& dir)
{
    sandbox::fresh_library_state(dir);
    // no bitstream from beside the test program or an installed copy
    bitstream_dirs().clear();
}

void set_plausible_calibration(Calibration& d)
{
    // Zeros near the middle of a 4096-digit range and 20/4096 per digit.
    d.ADx1Zero = 2048.0f;
    d.ADx10Zero = 2050.0f;
    d.ADx100Zero = 2060.0f;
    d.ADx1VoltProDigit = 20.0f / 4096.0f;
    d.DA0Lc = -10.0f;
    d.DA0VoltProDigit = 20.0f / 4096.0f;
    d.DA1Lc = -10.0f;
    d.DA1VoltProDigit = 20.0f / 4096.0f;
    d.UM_1 = 0.0125f;
    d.UM_m = 0.0125f;
    d.U0_1 = 0.02f;
    d.U0_m = 0.011f;
    d.U1_1 = -0.005f;
    d.U1_m = 0.0105f;
}

std::unique_ptr<tvsim::Box> make_box(const std::string& box_text)
{
    std::string error;
    auto box = tvsim::Box::from_text(box_text, &error);
    EXPECT_TRUE(box != nullptr) << error;
    return box;
}

void LibraryTest::SetUp()
{
    // Cleared before the library state so no override or link from an earlier test carries over.
    port_session().reset();
    reset_state(dir_.path());
    g_messages.clear();
    g_host.clear();
}

void LibraryTest::TearDown()
{
    port_session().reset();
}

void LibraryTest::use_box(const std::string& box_text)
{
    std::string error;
    box_ = sandbox::attach_box(box_text, &error);
    ASSERT_TRUE(box_ != nullptr) << error;
    // Registering collect must return 1; the messages it produced on the way are dropped.
    ASSERT_EQ(enableDLLmessages_PortwardInit(collect), 1);
    g_messages.clear();
}

void LibraryTest::bring_up(uint8_t io_status, uint8_t io_wait)
{
    // The newer family opens with device code 0x1000, the older with the one its control block
    // reports.
    sandbox::open_link(box_->box_base(), io_status, io_wait,
                       box_->newer_family() ? 0x1000 : box_->control().device_code());
    announce_mode();
}

void LibraryTest::use_recorder_at(uint8_t io_status, uint8_t io_wait)
{
    use_recorder();
    // Opens at base 0x378, then clears the recorder log so it holds only the test's own accesses.
    sandbox::open_link(0x378, io_status, io_wait);
    rec_.log.clear();
}

void LibraryTest::use_recorder()
{
    // From here on, port access goes to rec_ instead of a simulated box.
    port_session().set_override(&rec_);
    ASSERT_EQ(enableDLLmessages_PortwardInit(collect), 1);
    g_messages.clear();
}

}  // namespace testsupport
