// The four files of the sampling command: 500 little-endian 32-bit floats
// each, no header, in the working directory.
#pragma once

#include <string>
#include <vector>

#include "acquisition.h"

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

// Reads the four files below `dir` back as the record of the sampling
// command: in0 and in1 (inputs F0h and F1h), the interval and the samples
// before the trigger taken from the times, dated by the newest file. Each
// file must hold exactly 2,000 bytes. On false, *error names the first file
// that is missing, short or long, or whose times are not those of one run
// (finite, evenly spaced, channel 1 one interval after channel 0).
bool read_sampling_files(const std::string& dir, tvfmt::Acquisition* out, std::string* error);

}  // namespace quorin
