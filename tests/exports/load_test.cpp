// The built shared library as a program meets it: loaded with dlopen in a
// fresh child process (the load entry runs once per process), with the
// environment of each case.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "../../library/tarvenix.h"

namespace {

// The function pointers are typed after the header's declarations, so each dlsym result is called
// with its declared signature.
struct Exports {
    decltype(&IsTarvenixInitialized) is_initialized;
    decltype(&GetTarvenixDllDir) get_dir;
    decltype(&enableDLLmessages_PortwardInit) register_sink;
    decltype(&InitTarvenixDevice) init_device;
};

// Each child gets its own copy after fork, so texts from one case never reach another.
std::string g_texts;   // what the library sent to the sink, in the child
void sink(const char* text)
{
    g_texts += text;
}

// Runs body in a child that has loaded the library; the child's findings
// (an empty text when all is well) come back through a pipe.
std::string in_child(const std::function<void()>& env, const std::function<std::string(const Exports&)>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    // In the child, the environment is set before dlopen so the library's load entry sees it.
    // RTLD_NOW resolves every symbol at load time, so an unresolved one shows up as a dlopen
    // error.
    if (pid == 0) {
        close(fds[0]);
        env();
        std::string out;
        void* so = dlopen(TARVENIX_SO, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) {
            out = std::string("dlopen: ") + dlerror();
        } else {
            Exports x{};
            x.is_initialized = reinterpret_cast<decltype(x.is_initialized)>(dlsym(so, "IsTarvenixInitialized"));
            x.get_dir = reinterpret_cast<decltype(x.get_dir)>(dlsym(so, "GetTarvenixDllDir"));
            x.register_sink = reinterpret_cast<decltype(x.register_sink)>(dlsym(so, "enableDLLmessages_PortwardInit"));
            x.init_device = reinterpret_cast<decltype(x.init_device)>(dlsym(so, "InitTarvenixDevice"));
            out = body(x);
        }
        (void)!write(fds[1], out.data(), out.size());
        // _exit ends the child without running atexit handlers or flushing stdio buffers copied
        // from the parent. Otherwise the parent's pending output could be written a second time.
        _exit(0);
    }
    // The parent closes its write end first; otherwise read would never see end of file after the
    // child exits.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crashed or failing child gets a note appended, so its result is never the empty text that
    // means success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        got += " (child ended abnormally)";
    return got;
}

std::string temp_dir()
{
    char templ[] = "/tmp/tarvenix-load-XXXXXX";
    if (mkdtemp(templ) == nullptr)
        std::abort();
    return templ;
}

TEST(LibraryLoad, NoBoxCountsAsInitialisedBeforeRegistration)
{
    // Each child points XDG_STATE_HOME at an empty directory of its own.
    const std::string state = temp_dir();
    const std::string result = in_child([&] { setenv("XDG_STATE_HOME", state.c_str(), 1); },
                                        [](const Exports& x) -> std::string {
                                            if (x.is_initialized() != 0)
                                                return "IsTarvenixInitialized is 1 right after loading";
                                            return "";
                                        });
    EXPECT_EQ(result, "");
    EXPECT_EQ(std::system(("rm -rf '" + state + "'").c_str()), 0);
}

TEST(LibraryLoad, DirectoryLongerThanItsBufferIsRefused)
{
    const std::string cwd = temp_dir();
    const std::string state = temp_dir();
    // 300 characters: longer than the 260 the library keeps
    std::string long_dir = "/tmp/";
    while (long_dir.size() < 300)
        long_dir += "very-long-directory-name/";
    const std::string result = in_child(
        [&] {
            setenv("TARVENIX_DIR", long_dir.c_str(), 1);
            setenv("TARVENIX_BACKEND", "sim", 1);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            // The child works in an empty directory, so any file the library read or wrote there
            // instead would be found afterwards.
            if (chdir(cwd.c_str()) != 0)
                std::abort();
        },
        [&](const Exports& x) -> std::string {
            char buf[1024] = "untouched";
            if (x.get_dir(buf, sizeof buf) != 0)
                return std::string("GetTarvenixDllDir succeeds with '") + buf + "'";
            // Registration must fail and send only the fatal text to the sink.
            if (x.register_sink(sink) != 0)
                return "registration succeeds";
            if (g_texts != "\n FATAL ERROR: The driver for hardware access could not be loaded.\n")
                return "registration texts: " + g_texts;
            (void)x.init_device(0x378);
            return "";
        });
    EXPECT_EQ(result, "");
    // nothing was read or written in the working directory instead
    EXPECT_EQ(rmdir(cwd.c_str()), 0) << "files left in the working directory";
    (void)std::system(("rm -rf '" + cwd + "'").c_str());
    std::string rm = "rm -rf '" + state + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
}

// The refusal's reason goes to the diagnostics (stderr without a host hook),
// set by the load entry and kept through every later initialiser; one
// character less is a directory the library keeps and hands out whole.
TEST(LibraryLoad, DirectoryLengthLimitAndTheRefusalsReason)
{
    struct Case {
        size_t length;   // of TARVENIX_DIR, without a trailing '/'
        bool slash;      // given with a trailing '/'
        bool kept;
    };
    const Case cases[] = {{259, false, false}, {259, true, false}, {258, false, true}, {258, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.slash ? " with /" : ""));
        const std::string state = temp_dir();
        const std::string base = temp_dir();
        // Segments of at most 100 'd' are appended, each closed by '/', until the length is
        // reached, and the final '/' is popped. For 259: the 25-character base plus '/' is 26, two
        // full segments bring it to 228, and 31 more characters plus '/' make 260, which the pop
        // brings to 259.
        std::string dir = base + "/";
        while (dir.size() < c.length)
            dir += std::string(std::min<size_t>(c.length - dir.size(), 100), 'd') + "/";
        dir.pop_back();
        ASSERT_EQ(dir.size(), c.length);
        // The directory must exist, since a kept one is handed out.
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        const std::string env_dir = c.slash ? dir + "/" : dir;
        const std::string err_file = state + "/stderr";
        const std::string result = in_child(
            [&] {
                setenv("TARVENIX_DIR", env_dir.c_str(), 1);
                setenv("TARVENIX_BACKEND", "sim", 1);
                setenv("XDG_STATE_HOME", state.c_str(), 1);
                // stderr is redirected before dlopen, so the diagnostic written by the load entry
                // lands in the file.
                FILE* err = std::fopen(err_file.c_str(), "w");
                if (err == nullptr || dup2(fileno(err), STDERR_FILENO) < 0)
                    std::abort();
            },
            [&](const Exports& x) -> std::string {
                char buf[261] = "";
                // The 260 bytes hold a kept 258-character directory with its added '/' and the
                // terminating NUL.
                const int32_t got = x.get_dir(buf, 260);
                const int32_t registered = x.register_sink(sink);
                // The child's stderr is flushed so the file holds everything written so far before
                // it is read back.
                std::fflush(stderr);
                std::FILE* f = std::fopen(err_file.c_str(), "r");
                std::string err;
                char line[1024];
                while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
                    err += line;
                if (f != nullptr)
                    std::fclose(f);
                if (c.kept) {
                    // A kept directory comes back with exactly one trailing '/', whether or not
                    // the environment gave one.
                    if (got != 1 || std::string(buf) != dir + "/")
                        return "GetTarvenixDllDir gives " + std::to_string(got) + " '" + buf + "'";
                    if (registered != 1)
                        return "registration fails: " + g_texts + err;
                    return "";
                }
                if (got != 0 || registered != 0)
                    return "a directory of " + std::to_string(c.length) + " characters is kept";
                // The diagnostic names the directory without its trailing '/' even when the
                // environment gave one.
                const std::string want =
                    "tarvenix: no data directory: TARVENIX_DIR '" + dir + "' is longer than 258 characters\n";
                if (err != want)
                    return "diagnostic: " + err;
                return "";
            });
        EXPECT_EQ(result, "");
        EXPECT_EQ(std::system(("rm -rf '" + state + "' '" + base + "'").c_str()), 0);
    }
}

}  // namespace
