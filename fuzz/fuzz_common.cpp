/*
 * Gives each fuzz target one private directory, made on the first call to work_dir and removed at
 * exit, plus helpers that write input files into it, reset the library to it, and attach or detach
 * a simulated box as the port backend.
 */
#include "fuzz_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "port/port_session.h"
#include "sandbox.h"
#include "sim/box.h"
#include "tarvenix.h"

namespace fuzzing {

namespace {

std::string g_dir;

void remove_dir()
{
    sandbox::remove_temp_dir(g_dir);
}

}  // namespace

const std::string& work_dir()
{
    if (g_dir.empty()) {
        g_dir = sandbox::make_temp_dir("tarvenix-fuzz");
        if (g_dir.empty())
            std::abort();
        // Registered only when the directory is created, so removal runs once at exit.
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
    // A write may take fewer bytes than asked, so it loops until all are written; an error or a
    // zero-byte write aborts.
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
    sandbox::fresh_library_state(work_dir());
}

std::unique_ptr<tvsim::Box> attach_box(const std::string& box_text)
{
    std::string error;
    std::unique_ptr<tvsim::Box> box = sandbox::attach_box(box_text, &error);
    if (!box) {
        std::fprintf(stderr, "fuzz box not usable:\n%s", error.c_str());
        std::abort();
    }
    // Registers without a message sink; any result other than 1 aborts.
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
    sandbox::link_bitstreams(sandbox::program_dir(), work_dir());
}

}  // namespace fuzzing
