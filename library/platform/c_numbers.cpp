/*
 * Reads numbers in the C notation whatever locale the process uses, and switches a thread to the C
 * locale while a CNumbers object lives. Each CNumbers stores the locale it displaced in the
 * thread-local t_caller and restores both on destruction, so nested objects unwind in reverse
 * order. CallerLocale briefly swaps t_caller back in for the caller's own code. The readers skip
 * blanks and take one sign themselves, then leave the digits to from_chars, which accepts neither.
 */
#include "platform/c_numbers.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// When newlocale fails this is null, and CNumbers then only queries the current locale without
// switching.
locale_t c_locale()
{
    // made once, never freed: a thread may format until the process ends
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The locale of the caller of the outermost export on this thread; null
// outside any export.
thread_local locale_t t_caller = nullptr;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

const char* skip_blanks(const char* p)
{
    while (blank(*p))
        ++p;
    return p;
}

// from_chars takes no '+' and no leading blanks; the C conversions take
// both. The sign is returned apart, so that "-0" stays a negative zero.
template <typename T>
bool read_floating(const char** p, T* out)
{
    const char* s = skip_blanks(*p);
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    // A second sign, as in "+-5" or "--5", is refused here, because from_chars would accept the
    // '-' and the sign would count twice.
    if (*s == '+' || *s == '-')
        return false;
    T v{};
    const char* end = s + std::strlen(s);
    const auto r = std::from_chars(s, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr == s)
        return false;
    *out = negative ? -v : v;
    *p = r.ptr;
    return true;
}

bool read_digits(const char** p, int base, bool* negative, unsigned long* out)
{
    const char* s = skip_blanks(*p);
    *negative = false;
    if (*s == '+' || *s == '-') {
        *negative = *s == '-';
        ++s;
    }
    // from_chars does not take a "0x" prefix, so it is skipped here: "0x1F" with base 0 gives base
    // 16 and 31, while "017" gives base 8 and 15.
    const bool hex_prefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (base == 0)   // as strtol: 0x.. hexadecimal, 0.. octal, else decimal
        base = hex_prefix ? 16 : s[0] == '0' ? 8 : 10;
    if (base == 16 && hex_prefix)
        s += 2;
    const char* end = s + std::strlen(s);
    unsigned long v = 0;
    const auto r = std::from_chars(s, end, v, base);
    if (r.ec != std::errc() || r.ptr == s)
        return false;
    *out = v;
    *p = r.ptr;
    return true;
}

}  // namespace

CNumbers::CNumbers() : before_(nullptr), outer_caller_(t_caller)
{
    const locale_t c = c_locale();
    before_ = c != nullptr ? uselocale(c) : uselocale(static_cast<locale_t>(nullptr));
    t_caller = before_;
}

CNumbers::~CNumbers()
{
    t_caller = outer_caller_;
    if (before_ != nullptr)
        uselocale(before_);
}

// Outside any export t_caller is null, and the current locale is left unchanged.
CallerLocale::CallerLocale() : before_(uselocale(static_cast<locale_t>(nullptr)))
{
    if (t_caller != nullptr)
        uselocale(t_caller);
}

CallerLocale::~CallerLocale()
{
    if (before_ != nullptr)
        uselocale(before_);
}

bool read_c_float(const char** p, float* out)
{
    return read_floating(p, out);
}

bool read_c_double(const char** p, double* out)
{
    return read_floating(p, out);
}

bool read_c_unsigned(const char** p, int base, unsigned long* out)
{
    bool negative = false;
    const char* s = *p;
    unsigned long v = 0;
    // Only "-0" passes as a negative unsigned value.
    if (!read_digits(&s, base, &negative, &v) || (negative && v != 0))
        return false;
    *out = v;
    *p = s;
    return true;
}

bool read_c_signed(const char** p, int base, long* out)
{
    bool negative = false;
    const char* s = *p;
    unsigned long v = 0;
    if (!read_digits(&s, base, &negative, &v))
        return false;
    // The magnitude may reach LONG_MAX+1 only when negative, and it is negated in unsigned
    // arithmetic so that no long overflows.
    constexpr unsigned long kMax = static_cast<unsigned long>(__LONG_MAX__);
    if (v > (negative ? kMax + 1 : kMax))
        return false;
    *out = negative ? static_cast<long>(0 - v) : static_cast<long>(v);
    *p = s;
    return true;
}

bool ends_number(const char* p)
{
    return *p == '\0' || blank(*p);
}
