#include "sampling_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorin {

const SamplingFile kSamplingFiles[4] = {
    {"CH0TIME.DAT", 0, "FILE ERRROR TIME1\n"},
    {"CH0VOLT.DAT", 500, "FILE ERRROR DATA1\n"},
    {"CH1TIME.DAT", 1000, "FILE ERRROR TIME2\n"},
    {"CH1VOLT.DAT", 1500, "FILE ERRROR DATA2\n"},
};

namespace {
bool write_whole(const std::string& path, const unsigned char* data, std::size_t size)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    (void)fchmod(fd, 0644);
    bool ok = true;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}
}  // namespace

std::vector<std::string> write_sampling_files(const float* result, const std::string& dir)
{
    std::vector<std::string> errors;
    unsigned char bytes[kSamplesPerChannel * 4];
    for (const auto& f : kSamplingFiles) {
        // little-endian IEEE-754 singles, whatever the host order
        for (int i = 0; i < kSamplesPerChannel; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &result[f.first + i], 4);
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        const std::string path = dir.empty() ? std::string(f.name) : dir + "/" + f.name;
        if (!write_whole(path, bytes, sizeof bytes))
            errors.emplace_back(f.error_text);
    }
    return errors;
}

}  // namespace quorin
