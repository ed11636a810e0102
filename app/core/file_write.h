// Files the program writes (Quorin.log, the sampling files) are written
// whole or not at all: a crash never leaves half a file, and a file that
// cannot be written keeps its old contents.
#pragma once
#include <cstddef>
#include <string>

namespace quorin {

// A temporary file beside the file that `path` names, flushed to disk, then
// renamed over it. A symbolic link is followed: the data goes to its target
// (the link stays). An existing file that the user could not open for
// writing (read-only, a directory) is refused and left as it is; a replaced
// file keeps its permission bits. On false, errno tells why.
bool write_file_whole(const std::string& path, const void* data, std::size_t size);

// The file that `path` names after following symbolic links (also a link
// whose target does not exist yet); `path` itself when it is no link.
std::string resolve_links(const std::string& path);

}  // namespace quorin
