/*
 * Wall-clock time, user prompts and diagnostics, data-file lookup that ignores letter case, and
 * whole-or-nothing file writes. Each host_* function and diagnostic first looks for a function of
 * a given name exported in the process and calls it when found; otherwise it falls back to the
 * terminal or stderr. PreparedFile holds the target path, an open descriptor and, once it has a
 * name, the temporary's path. prepare() must succeed before commit(), and write_file_atomic and
 * copy_file are built on that pair.
 */
#include "platform/c_numbers.h"
#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <signal.h>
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
    // strtoul with base 0 accepts decimal, 0x hex or octal with a leading 0, so "0x10" gives 16;
    // an empty value uses the real clock.
    const char* fixed = std::getenv("TARVENIX_FIXED_TIME");   // reproducible time stamps in tests
    if (fixed != nullptr && *fixed != '\0')
        return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 0));
    return static_cast<uint32_t>(std::time(nullptr));
}

namespace {
template <typename F>
F host_hook(const char* name)
{
    // RTLD_DEFAULT searches the global symbols of the whole process, so a host program that
    // exports the named function takes over; a null result makes the caller fall back.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

void host_beep(BeepKind kind)
{
    using Hook = void (*)(int);
    if (Hook h = host_hook<Hook>("tarvenix_host_beep")) {
        const CallerLocale caller;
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
    if (Hook h = host_hook<Hook>("tarvenix_host_question")) {
        const CallerLocale caller;
        return h(caption, text) != 0 ? 1 : 0;
    }
    // Only the first character of the reply counts, and end of input or a read error answers no.
    // Without a terminal the answer comes from TARVENIX_ANSWER, which must be exactly "yes".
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
        const CallerLocale caller;
        h(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void diagnostic(const char* text)
{
    using Hook = void (*)(const char*);
    if (Hook h = host_hook<Hook>("tarvenix_host_diagnostic")) {
        const CallerLocale caller;
        h(text);
        return;
    }
    const size_t n = std::strlen(text);
    // A newline is added only when the text lacks one, so "x\n" and "x" each print one line; an
    // empty text prints just the prefix and a newline.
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
    // Without a directory there is no data file: an empty path opens nothing
    // (never a file of the working directory).
    if (dir.empty())
        return "";
    // The exact name is tried first, and the directory is scanned only when it is missing.
    // Example: dir "/d/" and name "BOX.BIN", with only "box.bin" present, give "/d/box.bin". The
    // first case-insensitive match in readdir order wins; with no match the exact path is
    // returned.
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
    // When data_dir is empty, own is empty and stat fails, so the search goes on to
    // bitstream_dirs(); with no hit there, the empty path is returned.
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
    // An unnamed file: nothing is left in the directory, whenever the
    // process ends. Where the file system has none, the kernel's access
    // check with the effective ids (it knows root, read-only mounts and
    // access control lists).
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // These errors mean the file system or kernel has no unnamed files, so the access check
    // decides; any other error, such as EACCES or EROFS, already answers no.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;
    return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

namespace {

// Temporary names: "<file>.tmp-<pid>-<n>". The process id tells a stale one
// (its writer is gone) from one that another process is writing right now.
constexpr char kTmpMark[] = ".tmp-";

void remove_stale_temporaries(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTmpMark;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(e->d_name + prefix.size(), &end, 10);
        // Only names with digits and then '-' after the prefix count; for example
        // "conf.tmp-4242-3" gives pid 4242.
        if (end == e->d_name + prefix.size() || *end != '-' || pid <= 0)
            continue;
        // Signal 0 sends nothing; only ESRCH shows the writer is gone, and then the file is
        // unlinked relative to the open directory.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;   // its writer lives (or is not ours to ask): not stale
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

int write_all(int fd, const std::string& content)
{
    const char* p = content.data();
    size_t left = content.size();
    // write may accept fewer bytes than asked, so the loop advances by what was written; an
    // interrupted call is retried, and any other failure returns its errno.
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

std::string temporary_name(const std::string& path)
{
    static unsigned counter = 0;
    return path + kTmpMark + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

PreparedFile::~PreparedFile()
{
    abandon();
}

void PreparedFile::abandon()
{
    // Closes the descriptor, removes the named temporary if there is one, then empties the object;
    // a second call finds nothing to do.
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!tmp_.empty())
        unlink(tmp_.c_str());
    tmp_.clear();
    path_.clear();
}

int PreparedFile::fail(int err)
{
    // The message is written before abandon(), which clears path_.
    diagnosticf("cannot write '%s': %s", path_.c_str(), error_text(err).c_str());
    abandon();
    return err;
}

int PreparedFile::prepare(const std::string& path, const std::string& content)
{
    abandon();
    path_ = path;
    // rename() cannot put a file where a directory stands: found out now,
    // not after the caller has acted on a prepared file
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    remove_stale_temporaries(path);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);

    // An unnamed file vanishes with a killed writer; it gets a name only for
    // the moment between linking and renaming.
    fd_ = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tmp_ = temporary_name(path);
            // O_EXCL makes a name already taken fail with EEXIST, and the next counter value is
            // tried; after 100 taken names, EEXIST is returned.
            fd_ = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                const int err = errno;
                tmp_.clear();
                if (err != EEXIST)
                    return fail(err);
            }
        }
        if (fd_ < 0)
            return fail(EEXIST);
    }
    if (int err = write_all(fd_, content))
        return fail(err);
    fchmod(fd_, 0644);
    // Because the content is flushed here, commit() only gives the target's name to content that
    // is already on disk.
    if (fsync(fd_) != 0)
        return fail(errno);
    return 0;
}

int PreparedFile::commit()
{
    if (fd_ < 0)
        return fail(EBADF);
    if (tmp_.empty()) {
        char fd_path[64];
        // An unnamed file is reached through its /proc/self/fd entry; linkat with
        // AT_SYMLINK_FOLLOW links the file itself, not that symbolic link, under a fresh temporary
        // name, retrying on taken names as prepare() does.
        std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd_);
        for (int attempt = 0; attempt < 100 && tmp_.empty(); ++attempt) {
            tmp_ = temporary_name(path_);
            if (linkat(AT_FDCWD, fd_path, AT_FDCWD, tmp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const int err = errno;
                tmp_.clear();
                if (err != EEXIST)
                    return fail(err);
            }
        }
        if (tmp_.empty())
            return fail(EEXIST);
    }
    const int fd = fd_;
    // fd_ is cleared before close, so a failure path through fail() and abandon() does not close
    // the descriptor a second time.
    fd_ = -1;
    if (close(fd) != 0)
        return fail(errno);
    // rename replaces the target in one step, since prepare() put the temporary in the target's
    // own directory.
    if (rename(tmp_.c_str(), path_.c_str()) != 0)
        return fail(errno);
    tmp_.clear();
    path_.clear();
    return 0;
}

int write_file_atomic(const std::string& path, const std::string& content)
{
    PreparedFile file;
    if (const int err = file.prepare(path, content))
        return err;
    return file.commit();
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
    // The whole source is read into memory and then written through write_file_atomic, so the
    // target is replaced only after a complete read; a read error is reported as EIO.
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
