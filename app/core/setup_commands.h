// Texts and checks of the setup commands that the dialogs share with the core.
#pragma once

#include <cstddef>
#include <string>

namespace quorin {

inline constexpr const char* kCaption = "Quorin";
inline constexpr std::size_t kMaxCopyPath = 255;
inline constexpr const char* kPleaseEnterNumber = "Please enter a number.";
inline constexpr const char* kRefRangeMessage = "RefVoltage:\n\nInput out of valid range\nplease correct input";

inline constexpr const char* kPathHasZero = "The path must not contain a zero character.";

// Whether the copy dialog may return `path`: nullptr, or the refusal to show
// (longer than kMaxCopyPath bytes, or a zero byte inside, which would cut it).
const char* copy_path_refusal(const std::string& path);

enum class RefCheck { Valid, OutOfRange, NotANumber };

// The reference voltages the guided setup takes: 4.4 to 4.8 V inclusive, both
// limits as floats. The dialog's check and the core's re-check both ask here.
bool ref_voltage_in_range(float volts);

// Reads the voltage field: the whole text (blanks around it allowed) must be
// a decimal number in C notation, where a decimal comma counts as the point;
// anything else (4.6x, 0x4.8p0, nan, inf) is NotANumber. Rounded to a 32-bit
// float; valid from 4.4 to 4.8 inclusive, both limits as floats.
RefCheck validate_ref_voltage(const std::string& field, float* volts);

// The voltage as the field shows it at opening: short form, 0.0 as "0".
std::string format_ref_voltage(float volts);

// The copy dialog's default path: below `home` (the analogue of the system
// drive) "/Diadem/Tarvenix.par".
std::string default_copy_path(const std::string& home);

// Where "Browse..." starts: `path` up to its last '/', or "" when it holds none.
std::string browse_start_dir(const std::string& path);

}  // namespace quorin
