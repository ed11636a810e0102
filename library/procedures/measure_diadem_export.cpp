#include "procedures/measure_diadem_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "bus/data_files.h"
#include "bus/export_lock.h"
#include "bus/state.h"
#include "platform/platform.h"

namespace {

// Copied after the per-port file, in this order; the last one decides.
constexpr const char* kFixedFiles[] = {"004ca000.lcb", "007ca000.lcb", "007ca003.lcb",
                                       "007ca004.lcb", "012ca000.lcb", "Tarvenix.par"};

// One copy from the library's directory to dest + name. 0 or an errno; a
// destination that does not fit its buffer fails with ENAMETOOLONG. The
// source is not held to that buffer: the data directory was accepted with
// room for its own terminating zero only, and a file name added to it may
// pass 260 characters.
int copy_one(const Registration& reg, const char* dest, const char* name)
{
    // bitstreams may come from the installed data directory; the rest lives
    // in the directory of the parameter file
    const std::string from = strcasecmp(name + std::strlen(name) - 4, ".lcb") == 0
                                 ? bitstream_path(reg.dll_dir, name)
                                 : data_path(reg.dll_dir, name);
    char to[kExportPathCapacity];
    const int len = std::snprintf(to, sizeof to, "%s%s", dest, name);
    if (len < 0 || len >= kExportPathCapacity)
        return ENAMETOOLONG;
    return copy_file(from, to);
}

int32_t fail(int err)
{
    const std::string text = error_text(err);
    host_error_box("Error", text.c_str());
    return 0;
}

}  // namespace

const char* port_file_name(uint16_t iolpt)
{
    for (const PortFile& f : kPortFiles)
        if (f.port == iolpt)
            return f.time_stamp;
    return nullptr;
}

int32_t copy_to_diadem_dir(const Registration& reg, uint16_t port, const char* target)
{
    if (target == nullptr)
        return fail(EINVAL);
    // The target is held in a path buffer like every other path.
    const size_t len = strnlen(target, kExportPathCapacity);
    if (len >= kExportPathCapacity)
        return fail(ENAMETOOLONG);
    // Only the directory part counts: cut after the last '/'; a target
    // without one is used whole as the prefix of every name.
    char dest[kExportPathCapacity];
    std::memcpy(dest, target, len + 1);
    if (char* slash = std::strrchr(dest, '/'))
        slash[1] = '\0';

    if (const char* port_file = port_file_name(port))
        (void)copy_one(reg, dest, port_file);
    int err = 0;
    for (const char* name : kFixedFiles)
        err = copy_one(reg, dest, name);
    if (err == 0)
        return 1;
    return fail(err);
}

