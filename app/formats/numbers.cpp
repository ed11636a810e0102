/*
 * Converts between numbers and their text independently of the locale, using std::to_chars and
 * std::from_chars, which never consult the C locale, and snprintf with integer conversions only.
 * The writers give nan and the infinities fixed spellings before formatting. The readers accept a
 * value only when the parse consumes the entire input, so a trailing unit or space rejects it.
 * read_duration_ns strips a unit suffix and leaves the number itself to read_double.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tvfmt {

std::string float_text(float v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // fixed notation of a float needs at most 39 digits before the point
    // and 45 after it (the smallest subnormal)
    char buf[128];
    // With fixed format and no precision, to_chars picks the shortest digits that round-trip, so
    // 0.75f gives "0.75" rather than the float's full binary expansion.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string double_text(double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    // The largest double has 309 digits before the point, and the shortest form of the smallest
    // subnormal has 324 decimals, so 400 bytes hold either with its sign and point.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string fixed_text(double v, int decimals)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "nan";
    return std::string(buf, r.ptr);
}

std::string micros_as_seconds(int64_t us)
{
    const bool negative = us < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN representable; -150 gives mag 150, which
    // prints as 0 and 000150, so "-0.000150".
    const uint64_t mag = negative ? uint64_t(0) - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%06llu", negative ? "-" : "", static_cast<unsigned long long>(mag / 1000000),
                  static_cast<unsigned long long>(mag % 1000000));
    return buf;
}

std::optional<double> read_double(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // from_chars takes no leading '+'; a sign is accepted once
    std::string_view body = text;
    if (body.front() == '+')
        body.remove_prefix(1);
    if (body.empty() || body.front() == '+')
        return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // from_chars with general format also parses "inf" and "nan", which the isfinite test turns
    // away; a partial read such as "1.5V" stops before 'V' and fails the end check.
    if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<uint64_t> read_unsigned(std::string_view text, uint64_t max)
{
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) {
        base = 2;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        base = 16;
        digits.remove_suffix(1);
    }
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    uint64_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v > max)
        return std::nullopt;
    return v;
}

std::optional<int64_t> read_duration_ns(std::string_view text, int64_t default_unit_ns)
{
    int64_t unit = default_unit_ns;
    std::string_view number = text;
    auto ends = [&](std::string_view s) {
        return number.size() > s.size() && number.substr(number.size() - s.size()) == s;
    };
    // "us" and "ms" are tested before "s" because both also end in 's'. ends() requires text
    // before the suffix, so a bare "s" is left whole and then fails in read_double. For example,
    // "2ms" gives 2 × 1,000,000 = 2,000,000 ns.
    if (ends("us")) {
        unit = 1000;
        number.remove_suffix(2);
    } else if (ends("ms")) {
        unit = 1000000;
        number.remove_suffix(2);
    } else if (ends("s")) {
        unit = 1000000000;
        number.remove_suffix(1);
    }
    const auto v = read_double(number);
    if (!v || *v < 0)
        return std::nullopt;
    const double ns = *v * static_cast<double>(unit);
    // a year is plenty for any interval or duration of the tool
    if (ns > 3.2e16)
        return std::nullopt;
    // The limit above keeps ns far below the int64_t maximum of about 9.2e18 before llround
    // converts it; "0.5" with a default unit of 1000 gives 500.
    return static_cast<int64_t>(std::llround(ns));
}

}  // namespace tvfmt
