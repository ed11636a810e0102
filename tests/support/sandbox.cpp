/*
 * Prepares a private run of the library: a temporary directory filled with symlinks to the program
 * directory's bitstreams, g_device reset with dll_dir pointing there, the link fields set as an
 * initialisation leaves them, and a parsed box made the port session's backend. Directory paths
 * end in '/', since file names are appended to them directly.
 */
#include "sandbox.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bus/device.h"
#include "bus/state.h"
#include "port/port_session.h"
#include "sim/box.h"

namespace sandbox {

std::string program_dir()
{
    char buf[4096];
    // readlink writes no terminator, so one byte stays free for the '\0' set below; a failed or
    // empty read falls back to the current directory.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    buf[n] = '\0';
    std::string p(buf);
    // Keeps the trailing slash: /build/tests/run gives /build/tests/.
    return p.substr(0, p.rfind('/') + 1);
}

std::string make_temp_dir(const char* stem)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp replaces XXXXXX in the string itself, which is why the template must be writable;
    // failure yields "", which remove_temp_dir ignores.
    if (mkdtemp(templ.data()) == nullptr)
        return "";
    return templ + "/";
}

void remove_temp_dir(const std::string& dir)
{
    if (dir.empty())
        return;
    // subdirectories too: some tests put one where a file would go; the links
    // to the bitstreams go, not what they point at
    std::error_code ec;
    // The error_code overload reports failures in ec instead of throwing, so a cleanup in a
    // destructor cannot throw.
    std::filesystem::remove_all(dir, ec);
}

void link_bitstreams(const std::string& from_dir, const std::string& to_dir)
{
    if (DIR* d = opendir(from_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const size_t len = std::strlen(e->d_name);
            // len > 4 requires a name before the extension, and the case-blind compare also takes
            // "x.lcb".
            if (len > 4 && strcasecmp(e->d_name + len - 4, ".LCB") == 0)
                (void)symlink((from_dir + e->d_name).c_str(), (to_dir + e->d_name).c_str());
        }
        closedir(d);
    }
}

void fresh_library_state(const std::string& dir)
{
    g_device = Device{};
    g_device.link.iolpt = kNoBox;   // the load entry's "no box"
    // snprintf cuts a long path to the buffer and always terminates it.
    std::snprintf(g_device.reg.dll_dir, sizeof g_device.reg.dll_dir, "%s", dir.c_str());
}

void open_link(uint16_t port, uint8_t io_status, uint8_t io_wait)
{
    Link& link = g_device.link;
    link.iolpt = port;
    link.io_status = io_status;
    link.io_wait = io_wait;
}

void open_link(uint16_t port, uint8_t io_status, uint8_t io_wait, uint16_t rev_dev)
{
    open_link(port, io_status, io_wait);
    g_device.link.rev_dev = rev_dev;
}

std::unique_ptr<tvsim::Box> attach_box(const std::string& box_text, std::string* error)
{
    std::unique_ptr<tvsim::Box> box = tvsim::Box::from_text(box_text, error);
    if (!box)
        return nullptr;
    // The box is attached before the simulator backend is chosen, so the override never points at
    // a simulator without a box.
    port_session().attach_box(box.get());
    port_session().set_override(port_session().sim());
    return box;
}

}  // namespace sandbox
