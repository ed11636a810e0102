#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

uint32_t calendar_time()
{
    const char* fixed = std::getenv("TARVENIX_FIXED_TIME");   // reproducible time stamps in tests
    if (fixed != nullptr && *fixed != '\0')
        return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 0));
    return static_cast<uint32_t>(std::time(nullptr));
}

namespace {
template <typename F>
F host_hook(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

void host_beep(BeepKind kind)
{
    using Hook = void (*)(int);
    if (Hook h = host_hook<Hook>("tarvenix_host_beep")) {
        h(static_cast<int>(kind));
        return;
    }
    if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

int host_question(const char* caption, const char* text)
{
    using Hook = int (*)(const char*, const char*);
    if (Hook h = host_hook<Hook>("tarvenix_host_question"))
        return h(caption, text) != 0 ? 1 : 0;
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s\n%s\n[y/n] ", caption, text);
        std::fflush(stderr);
        char line[32];
        if (std::fgets(line, sizeof line, stdin) != nullptr)
            return line[0] == 'y' || line[0] == 'Y' ? 1 : 0;
        return 0;
    }
    const char* answer = std::getenv("TARVENIX_ANSWER");
    return answer != nullptr && std::strcmp(answer, "yes") == 0 ? 1 : 0;
}

void host_error_box(const char* caption, const char* text)
{
    using Hook = void (*)(const char*, const char*);
    if (Hook h = host_hook<Hook>("tarvenix_host_error_box")) {
        h(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void diagnostic(const char* text)
{
    using Hook = void (*)(const char*);
    if (Hook h = host_hook<Hook>("tarvenix_host_diagnostic")) {
        h(text);
        return;
    }
    const size_t n = std::strlen(text);
    std::fprintf(stderr, "tarvenix: %s%s", text, n > 0 && text[n - 1] == '\n' ? "" : "\n");
}

void diagnosticf(const char* format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    diagnostic(buf);
}

std::string data_path(const std::string& dir, const char* name)
{
    std::string exact = dir + name;
    struct stat st;
    if (stat(exact.c_str(), &st) == 0)
        return exact;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return exact;
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0) {
            found = dir + e->d_name;
            break;
        }
    }
    closedir(d);
    return found.empty() ? exact : found;
}

std::vector<std::string>& bitstream_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

std::string bitstream_path(const std::string& data_dir, const char* name)
{
    const std::string own = data_path(data_dir, name);
    struct stat st;
    if (stat(own.c_str(), &st) == 0)
        return own;
    for (const std::string& dir : bitstream_dirs()) {
        const std::string p = data_path(dir, name);
        if (stat(p.c_str(), &st) == 0)
            return p;
    }
    return own;
}

bool dir_writable(const std::string& dir)
{
    std::string probe = dir + ".tarvenix-probeXXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

namespace {

int write_whole(const std::string& path, const std::string& content)
{
    std::string tmp = path + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return errno;
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            unlink(tmp.c_str());
            return err;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    fchmod(fd, 0644);
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        return err;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        return err;
    }
    return 0;
}

}  // namespace

int write_file_atomic(const std::string& path, const std::string& content)
{
    const int err = write_whole(path, content);
    if (err != 0)
        diagnosticf("cannot write '%s': %s", path.c_str(), error_text(err).c_str());
    return err;
}

int copy_file(const std::string& from, const std::string& to)
{
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        const int err = errno;
        diagnosticf("cannot read '%s': %s", from.c_str(), error_text(err).c_str());
        return err;
    }
    std::string content;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        content.append(buf, n);
    const int err = std::ferror(in) ? EIO : 0;
    std::fclose(in);
    if (err != 0) {
        diagnosticf("cannot read '%s': %s", from.c_str(), error_text(err).c_str());
        return err;
    }
    return write_file_atomic(to, content);
}

void diagnose_read_failure(const std::string& path, int err, bool missing_is_normal)
{
    if (missing_is_normal && err == ENOENT)
        return;
    diagnosticf("cannot read '%s': %s", path.c_str(), error_text(err).c_str());
}

std::string error_text(int err)
{
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf
    const char* s = strerror_r(err, buf, sizeof buf);
    return s;
}
