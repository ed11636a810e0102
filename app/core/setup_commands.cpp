/*
 * Checks and formats the setup dialogs' inputs: the reference voltage is trimmed, read as a
 * decimal, limited to what a float holds and then to 4.4-4.8 V, and the copy path is checked,
 * defaulted below the home directory, and cut to the folder where browsing starts.
 */
#include "setup_commands.h"

#include <cfloat>
#include <cmath>
#include <string_view>

#include "c_numbers.h"

namespace quorin {

RefCheck validate_ref_voltage(const std::string& field, float* volts)
{
    // The whole field must be the number; blanks around it are allowed, and a
    // decimal comma counts as the point (users type it).
    std::size_t b = 0, e = field.size();
    // Only spaces and tabs are trimmed, from both ends.
    while (b < e && (field[b] == ' ' || field[b] == '\t'))
        ++b;
    while (e > b && (field[e - 1] == ' ' || field[e - 1] == '\t'))
        --e;
    bool too_large = false;
    const auto d = read_decimal(std::string_view(field).substr(b, e - b), true, &too_large);
    // A failed read is OutOfRange only when read_decimal flagged the number as too large.
    if (!d)
        return too_large ? RefCheck::OutOfRange : RefCheck::NotANumber;
    // Rejected before the cast, which would otherwise yield an infinity.
    if (std::fabs(*d) > static_cast<double>(FLT_MAX))
        return RefCheck::OutOfRange;   // no float holds it
    const float v = static_cast<float>(*d);
    // The value is stored even when out of range, before the range decides the result.
    if (volts != nullptr)
        *volts = v;
    return ref_voltage_in_range(v) ? RefCheck::Valid : RefCheck::OutOfRange;
}

bool ref_voltage_in_range(float volts)
{
    return volts >= 4.4f && volts <= 4.8f;   // false for NaN
}

std::string format_ref_voltage(float volts)
{
    // %.6g drops trailing zeros: 4.6f gives "4.6" and 0 gives "0".
    return format_c("%.6g", static_cast<double>(volts));
}

const char* copy_path_refusal(const std::string& path)
{
    // Checked before the length, so a long path holding a zero byte gets this refusal.
    if (path.find('\0') != std::string::npos)
        return kPathHasZero;
    if (path.size() > kMaxCopyPath)
        return "Please enter no more than 255 characters.";
    return nullptr;
}

std::string default_copy_path(const std::string& home)
{
    std::string base = home;
    // Trailing slashes are dropped so no double slash appears; "" and "/" both give
    // "/Diadem/Tarvenix.par".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/Diadem/Tarvenix.par";
}

std::string browse_start_dir(const std::string& path)
{
    // "/a/b.par" gives "/a", "/b.par" gives "/", and "b.par" gives "".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace quorin
