#include "fuzz_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/port.h"
#include "link/port_session.h"
#include "link/state.h"
#include "sim/box.h"
#include "tarvenix.h"

namespace fuzzing {

namespace {

std::string g_dir;

void remove_dir()
{
    if (g_dir.empty())
        return;
    if (DIR* d = opendir(g_dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((g_dir + e->d_name).c_str());
        closedir(d);
    }
    rmdir(g_dir.c_str());
}

std::string exe_dir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    buf[n] = '\0';
    std::string p(buf);
    return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

const std::string& work_dir()
{
    if (g_dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvenix-fuzz-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr)
            std::abort();
        g_dir = templ + "/";
        std::atexit(remove_dir);
    }
    return g_dir;
}

void put_file(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = work_dir() + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void fresh_state()
{
    port_session().close();
    g_dev = DeviceState{};
    g_dev.iolpt = kNoBox;
    std::snprintf(g_dev.dll_dir, sizeof g_dev.dll_dir, "%s", work_dir().c_str());
}

std::unique_ptr<tvsim::Box> attach_box(const std::string& box_text)
{
    std::string error;
    std::unique_ptr<tvsim::Box> box = tvsim::Box::from_text(box_text, &error);
    if (!box) {
        std::fprintf(stderr, "fuzz box not usable:\n%s", error.c_str());
        std::abort();
    }
    port_session().attach_box(box.get());
    port_session().set_override(port_session().sim());
    if (enableDLLmessages_PortwardInit(nullptr) != 1)
        std::abort();
    return box;
}

void detach_box()
{
    port_session().reset();
}

void link_bitstreams()
{
    const std::string bin = exe_dir();
    if (DIR* d = opendir(bin.c_str())) {
        while (dirent* e = readdir(d)) {
            const size_t len = std::strlen(e->d_name);
            if (len > 4 && std::strcmp(e->d_name + len - 4, ".LCB") == 0)
                (void)symlink((bin + e->d_name).c_str(), (work_dir() + e->d_name).c_str());
        }
        closedir(d);
    }
}

}  // namespace fuzzing
