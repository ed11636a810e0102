#include "library_version.h"

#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace tvfmt {

namespace {

constexpr char kLibraryName[] = "libtarvenix.so";

const char* base_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The loaded objects are walked instead of asking for the object that holds
// one of the library's functions: a front end that may not include the
// library's header finds it all the same.
int find_library(dl_phdr_info* info, std::size_t, void* data)
{
    if (info->dlpi_name == nullptr || std::strncmp(base_name(info->dlpi_name), kLibraryName,
                                                   sizeof kLibraryName - 1) != 0)
        return 0;
    *static_cast<std::string*>(data) = info->dlpi_name;
    return 1;
}

}  // namespace

std::string library_version()
{
    std::string loaded;
    ::dl_iterate_phdr(find_library, &loaded);
    if (loaded.empty())
        return "unknown";
    char real[PATH_MAX];
    const char* path = ::realpath(loaded.c_str(), real) != nullptr ? real : loaded.c_str();
    const char* base = base_name(path);
    const char* so = std::strstr(base, ".so.");
    if (so == nullptr)
        return std::string("unknown (") + base + ")";
    return std::string(so + 4) + " (" + base + ")";
}

}  // namespace tvfmt
