/*
 * Formats and reads numbers in C notation without touching the process's locale: CNumbers switches
 * only the calling thread to one shared "C" locale object and puts the previous locale back when
 * it ends, and vformat_c runs vsnprintf inside one. The readers parse with std::from_chars, which
 * ignores the locale, and accept a text only when the whole of it forms the number.
 */
#include "c_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quorin {

locale_t c_locale()
{
    // made once; newlocale of "C" cannot fail for lack of locale files
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// uselocale returns the thread's previous locale, which the destructor restores; nested instances
// restore in reverse order.
CNumbers::CNumbers() : saved_(uselocale(c_locale())) {}

CNumbers::~CNumbers()
{
    uselocale(saved_);
}

int vformat_c(char* buf, std::size_t size, const char* format, va_list ap)
{
    CNumbers c;
    return std::vsnprintf(buf, size, format, ap);
}

std::string format_c(const char* format, ...)
{
    // Output longer than 255 characters is cut, as vsnprintf stops at the buffer's size.
    char buf[256];
    va_list ap;
    va_start(ap, format);
    vformat_c(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

namespace {
std::string_view drop_plus(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    return s;
}
}  // namespace

std::optional<uint64_t> read_unsigned(std::string_view text, int base, uint64_t hi)
{
    std::string_view s = drop_plus(text);
    // The 0x prefix is dropped only in base 16 and with something after it: "+0x1F" reads 31,
    // while a bare "0x" stays and fails.
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    // Rejects a second sign left after drop_plus, as in "++5" or "+-5".
    if (s.empty() || s.front() == '-' || s.front() == '+')
        return std::nullopt;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || v > hi)
        return std::nullopt;
    return v;
}

std::optional<int64_t> read_signed(std::string_view text, int64_t lo, int64_t hi)
{
    const std::string_view s = drop_plus(text);
    // A '-' counts only when no '+' came before it: "-5" reads as -5, "+-5" fails.
    if (s.empty() || (s.size() != text.size() && s.front() == '-'))
        return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<double> read_decimal(std::string_view text, bool comma_is_point, bool* out_of_range)
{
    if (out_of_range != nullptr)
        *out_of_range = false;
    std::string s(drop_plus(text));
    if (s.empty() || (s.size() != text.size() && s.front() == '-'))
        return std::nullopt;
    if (comma_is_point) {
        const auto comma = s.find(',');
        // Only when no point is present: "3,5" reads 3.5, while "1,000.5" keeps its comma and
        // fails the character check below.
        if (comma != std::string::npos && s.find('.') == std::string::npos)
            s[comma] = '.';
    }
    // digits, one point, an exponent: nothing else (no nan, inf or 0x form)
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // A partial read such as "1.2.3" fails here.
    if (end != s.data() + s.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // a number, but beyond a double (1e999); a tiny one reads as 0
        if (out_of_range != nullptr)
            *out_of_range = true;
        return std::nullopt;
    }
    if (ec != std::errc() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace quorin
