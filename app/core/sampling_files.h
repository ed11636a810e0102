// The four files of the sampling command: 500 little-endian 32-bit floats
// each, no header, in the working directory.
#pragma once

#include <string>
#include <vector>

namespace quorin {

inline constexpr int kSamplesPerChannel = 500;

struct SamplingFile {
    const char* name;
    int first;              // index of its first float in the result buffer
    const char* error_text; // appended when the file cannot be written
};
extern const SamplingFile kSamplingFiles[4];

// Writes the four files below `dir` ("" = working directory) from the 2,000
// floats of `result`. Returns the error texts of the files that failed, in
// order. Each file goes through a temporary file and a rename.
std::vector<std::string> write_sampling_files(const float* result, const std::string& dir = "");

}  // namespace quorin
