// Numbers in C notation whatever locale the host has set: the program's
// texts, the console, the log and the arguments of its commands always use a
// point as the decimal separator. Nothing here touches the process's locale.
#pragma once

#include <locale.h>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

// The "C" locale object, made once.
locale_t c_locale();

// While it lives, this thread formats and reads numbers in C notation.
class CNumbers {
public:
    CNumbers();
    ~CNumbers();
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t saved_;
};

// vsnprintf / snprintf in C notation.
int vformat_c(char* buf, std::size_t size, const char* format, va_list ap) __attribute__((format(printf, 3, 0)));
std::string format_c(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whole-text readers: the text must be the number and nothing else (no blank,
// no trailing character); an optional '+' in front. nullopt when it does not
// read whole or lies outside [lo, hi].
std::optional<uint64_t> read_unsigned(std::string_view text, int base, uint64_t hi);
std::optional<int64_t> read_signed(std::string_view text, int64_t lo, int64_t hi);
// A finite decimal number (no hexadecimal form, no nan/inf); with
// `comma_is_point` one decimal comma is read as the point. `out_of_range`
// (optional) is set when the text is a number too large for a double.
std::optional<double> read_decimal(std::string_view text, bool comma_is_point, bool* out_of_range = nullptr);

}  // namespace quorin
