// Files the program writes (Quorin.log, the sampling files) are written
// whole or not at all: a crash never leaves half a file, and a file that
// cannot be written keeps its old contents.
#pragma once
#include <cstddef>
#include <string>

namespace quorin {

// A temporary file beside path, flushed to disk, then renamed over path.
bool write_file_whole(const std::string& path, const void* data, std::size_t size);

}  // namespace quorin
