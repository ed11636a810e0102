// The library's frame: the one Device, the entry that records the
// library's directory, registration and the small queries.
#include "bus/frame.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bus/bus_trace.h"
#include "bus/device.h"
#include "bus/export_lock.h"
#include "bus/messages.h"
#include "bus/state.h"
#include "platform/platform.h"
#include "port/port_session.h"

Device g_device;

namespace {

// Why the library has no directory (dll_dir empty), for the registration's
// diagnostic; empty while it has one. Made on first use: the load entry
// writes it, and no static initialiser of this library, which may run after
// the entry, can clear it.
std::string& dir_refused()
{
    static std::string reason;
    return reason;
}

// Copies dir into dll_dir, ending it with '/'. A path that does not fit with
// its '/' and terminating zero is refused: dll_dir stays empty, and with it
// registration fails, so that no data file is ever looked for anywhere else.
void set_dll_dir(Registration& reg, const std::string& dir, const char* source)
{
    const bool has_slash = !dir.empty() && dir.back() == '/';
    const std::string bare = has_slash ? dir.substr(0, dir.size() - 1) : dir;
    if (bare.size() + 2 > sizeof reg.dll_dir) {
        reg.dll_dir[0] = '\0';
        dir_refused() = std::string(source) + " '" + bare + "' is longer than " +
                        std::to_string(kDirCapacity - 2) + " characters";
        return;
    }
    std::memcpy(reg.dll_dir, dir.c_str(), dir.size() + 1);
    if (dir.empty() || dir.back() != '/') {
        reg.dll_dir[dir.size()] = '/';
        reg.dll_dir[dir.size() + 1] = '\0';
    }
}

std::string with_slash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// The directory of the file that holds this code, ending in '/'.
std::string library_dir()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&library_dir), &info) == 0 || info.dli_fname == nullptr)
        return "./";
    // dli_fname of the main program may be relative or empty
    std::string path = info.dli_fname;
    char resolved[4096];
    if (realpath(info.dli_fname, resolved) != nullptr)
        path = resolved;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Library entry at load: no box, and the directories.
__attribute__((constructor)) void record_library_dir()
{
    g_device.link.iolpt = kNoBox;
    const char* over = std::getenv("TARVENIX_DIR");
    const std::string lib = library_dir();
    const std::string data = choose_data_dir(over, lib, TARVENIX_STATE_DIR);
    set_dll_dir(g_device.reg, data, over != nullptr && *over != '\0' ? "TARVENIX_DIR" : "data directory");
    // Bitstreams not in the data directory: beside the library (a build
    // tree), then the installed data directory, found relative to the
    // library first so that a relocated install works.
    auto& dirs = bitstream_dirs();
    dirs.clear();
    if (lib != data)
        dirs.push_back(lib);
    dirs.push_back(lib + TARVENIX_SHARE_FROM_LIBDIR);
    dirs.push_back(TARVENIX_SHARE_DIR);
}

}  // namespace

std::string choose_data_dir(const char* env_dir, const std::string& lib_dir, const std::string& state_dir)
{
    if (env_dir != nullptr && *env_dir != '\0')
        return with_slash(env_dir);
    // A library run from the build folder it was made in keeps its files
    // beside itself; an installed one never writes into <prefix>/lib.
    if (lib_dir == TARVENIX_BUILD_DIR && dir_writable(lib_dir))
        return lib_dir;
    const std::string state = with_slash(state_dir);
    // Root (an installing package) may create it; a user finds it made
    // by the installer, group lp, setgid, group-writable.
    mkdir(state.c_str(), 02775);
    return state;
}

int driver_load(Registration& reg)
{
    if (!port_session().open())
        return 0;
    bus_trace_open(std::getenv("TARVENIX_BUS_TRACE"));
    reg.drv_is_nt = 1;
    reg.drv_handle = 1;
    return 1;
}

int driver_close()
{
    // drv_handle keeps its value, as a closed handle does; a second close,
    // and any grant after it, fails
    bus_trace_close();
    return port_session().close() ? 1 : 0;
}

int32_t register_sink(Device& dev, MessageSink sink)
{
    dev.reg.par_written = 0;
    dev.reg.msg_sink = sink;
    dev.link.iolpt = kNoBox;
    if (dev.reg.dll_dir[0] == '\0') {
        diagnosticf("no data directory: %s", dir_refused().empty() ? "library directory unknown"
                                                                   : dir_refused().c_str());
    } else if (driver_load(dev.reg) == 1) {
        msg("\n The driver for hardware access was loaded successfully.\n");
        return 1;
    }
    msg("\n FATAL ERROR: The driver for hardware access could not be loaded.\n");
    host_beep(BeepKind::Exclamation);
    return 0;
}

int32_t register_without_sink(Device& dev)
{
    return register_sink(dev, nullptr);
}

int32_t box_initialised(const Link& link)
{
    return link.iolpt != kNoBox ? 1 : 0;
}

int32_t par_file_written(const Registration& reg)
{
    return reg.par_written;
}

int32_t copy_data_dir(const Registration& reg, char* buffer, int32_t size)
{
    if (buffer == nullptr || reg.dll_dir[0] == '\0')
        return 0;
    const size_t len = std::strlen(reg.dll_dir);
    if (size <= 0 || static_cast<size_t>(size) <= len)
        return 0;
    std::memcpy(buffer, reg.dll_dir, len + 1);
    return 1;
}

