/*
 * Writes a file atomically. open resolves symbolic links to the real target, checks that it may be
 * replaced, and creates a hidden temporary file beside it with mkstemp. write appends to that
 * file, and commit syncs it, closes it and renames it over the target. Any failure goes through
 * fail, which records errno and its text and then calls discard to remove the temporary file; the
 * destructor does the same for a file never committed. write_whole_file runs the three steps in
 * order and stops at the first that fails.
 */
#include "whole_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tvfmt {

namespace {

unsigned default_mode()
{
    // the mode a plain creat(0666) would get; the tool has one thread
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "log.txt" gives ".", "/log.txt" gives "/", and "/data/log.txt" gives "/data".
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WholeFile::~WholeFile()
{
    discard();
}

std::string resolve_links(const std::string& path)
{
    std::string p = path;
    // as many hops as the kernel follows; a longer chain is a loop
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        // Some links report a size of 0, so 255 bytes are tried in that case. The one extra byte
        // shows when readlink filled the buffer and the target may have been cut short.
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
            return p;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own directory: a link "/data/cur" pointing to
        // "log.txt" becomes "/data/log.txt".
        if (target[0] != '/') {
            const std::size_t slash = p.rfind('/');
            if (slash != std::string::npos)
                target = p.substr(0, slash + 1) + target;
        }
        p = target;
    }
    return p;
}

bool WholeFile::fail(const std::string& what, int err)
{
    errno_ = err;
    error_ = what + ": " + std::strerror(err);
    discard();
    return false;
}

bool WholeFile::open(const std::string& path)
{
    // A second open drops the temporary file left by the first.
    discard();
    path_ = path;
    mode_ = default_mode();
    error_.clear();
    errno_ = 0;
    if (path.empty())
        return fail("empty file name", ENOENT);
    target_ = resolve_links(path);
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(path, EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(path, EINVAL);   // a device or pipe is not replaced by a file
        if (::access(target_.c_str(), W_OK) != 0)
            return fail(path, errno);
        mode_ = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(path, errno);
    }
    const std::string dir = directory_of(target_);
    std::string name = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
    // The temporary file stays on the target's file system, where rename replaces the target in
    // one step. For example, "/data/log.txt" gives "/data/.log.txt.tmp-XXXXXX"; the check for "/"
    // avoids a doubled slash.
    std::string tmpl = (dir == "/" ? "" : dir) + "/." + name + ".tmp-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd_ = ::mkstemp(buf.data());
    if (fd_ < 0)
        return fail(path, errno);
    temp_ = buf.data();
    // mkstemp creates the file with mode 0600, so the old file's bits, or the umask default, are
    // applied here.
    if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0)
        return fail(path, errno);
    return true;
}

bool WholeFile::write(std::string_view bytes)
{
    if (fd_ < 0)
        return false;
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the loop continues with the rest and retries
        // when a signal interrupts the call.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(path_, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool WholeFile::commit()
{
    if (fd_ < 0)
        return false;
    // Syncing before the rename means the renamed file does not depend on data held only in
    // memory.
    if (::fsync(fd_) != 0)
        return fail(path_, errno);
    const int fd = fd_;
    // fd_ is cleared before close so that a failing close, through fail and discard, does not
    // close the descriptor a second time.
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(path_, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return fail(path_, errno);
    // With temp_ empty, the destructor's discard no longer unlinks anything.
    temp_.clear();
    return true;
}

void WholeFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool write_whole_file(const std::string& path, std::string_view bytes, std::string* error)
{
    WholeFile f;
    // The && chain stops at the first failure, so error() holds the reason from that step.
    if (f.open(path) && f.write(bytes) && f.commit())
        return true;
    if (error != nullptr)
        *error = f.error();
    return false;
}

}  // namespace tvfmt
