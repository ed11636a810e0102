#include "file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorin {

std::string resolve_links(const std::string& path)
{
    std::string p = path;
    // as many hops as the kernel follows; a longer chain is a loop
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
            return p;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        if (target[0] != '/') {
            const std::size_t slash = p.rfind('/');
            if (slash != std::string::npos)
                target = p.substr(0, slash + 1) + target;
        }
        p = target;
    }
    return p;
}

bool write_file_whole(const std::string& path, const void* data, std::size_t size)
{
    const std::string target = resolve_links(path);
    mode_t mode = 0644;   // a new file: the user's to share, as files usually are
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        // the file the user has: written only when the user could write it
        const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return false;
        close(probe);
        if (!S_ISREG(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        mode = st.st_mode & 07777;
    }
    std::string tmp = target + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    (void)fchmod(fd, mode);
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    int err = 0;
    while (done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0)
        ok = false, err = errno;
    if (close(fd) != 0 && ok)
        ok = false, err = errno;
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0)
        ok = false, err = errno;
    if (!ok) {
        unlink(tmp.c_str());
        errno = err;
    }
    return ok;
}

}  // namespace quorin
