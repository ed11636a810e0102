#include "sampling_files.h"


#include <cstdint>
#include <cstdio>
#include <cstring>

#include "file_write.h"

namespace quorin {

const SamplingFile kSamplingFiles[4] = {
    {"CH0TIME.DAT", 0, "FILE ERRROR TIME1\n"},
    {"CH0VOLT.DAT", 500, "FILE ERRROR DATA1\n"},
    {"CH1TIME.DAT", 1000, "FILE ERRROR TIME2\n"},
    {"CH1VOLT.DAT", 1500, "FILE ERRROR DATA2\n"},
};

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
        if (!write_file_whole(path, bytes, sizeof bytes))
            errors.emplace_back(f.error_text);
    }
    return errors;
}

}  // namespace quorin
