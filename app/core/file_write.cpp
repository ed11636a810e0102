/*
 * Forwards to tvfmt: write_file_whole opens, writes and commits a WholeFile, stopping at the first
 * failed step and copying its error number into errno.
 */
#include "file_write.h"

#include <cerrno>
#include <string_view>

#include "whole_file.h"

namespace quorin {

std::string resolve_links(const std::string& path)
{
    return tvfmt::resolve_links(path);
}

bool write_file_whole(const std::string& path, const void* data, std::size_t size)
{
    tvfmt::WholeFile f;
    if (f.open(path) && f.write(std::string_view(static_cast<const char*>(data), size)) && f.commit())
        return true;
    errno = f.error_number();
    return false;
}

}  // namespace quorin
