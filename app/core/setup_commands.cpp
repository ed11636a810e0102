#include "setup_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quorin {

RefCheck validate_ref_voltage(const std::string& field, float* volts)
{
    const char* s = field.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(s, &end);
    if (end == s)
        return RefCheck::NotANumber;
    if (volts != nullptr)
        *volts = v;
    // NaN fails both comparisons and so is out of range
    if (!(v >= 4.4f && v <= 4.8f))
        return RefCheck::OutOfRange;
    return RefCheck::Valid;
}

std::string format_ref_voltage(float volts)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(volts));
    return buf;
}

std::string default_copy_path(const std::string& home)
{
    std::string base = home;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/Diadem/Tarvenix.par";
}

std::string browse_start_dir(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace quorin
