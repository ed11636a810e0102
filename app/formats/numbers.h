// Numbers as the tool and its files write and read them: always the C
// notation (a point, no grouping) whatever locale the host set, and a
// number counts only when its whole text reads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvfmt {

// The shortest text that reads back as exactly this float, in fixed
// notation ("0.75", "-99.999", "1"); "nan", "inf" and "-inf" as such.
std::string float_text(float v);
// The shortest fixed-notation text that reads back as exactly this double.
std::string double_text(double v);
// v with a fixed number of decimals ("0.7501").
std::string fixed_text(double v, int decimals);
// A time given in whole microseconds as seconds with six decimals
// ("-0.000150"): exact, no binary fraction on the way.
std::string micros_as_seconds(int64_t us);

// A finite decimal number, the whole text ("1.5", "-2", "1e-3"; not "1,5",
// "1.5V", "nan", " 1").
std::optional<double> read_double(std::string_view text);
// A non-negative integer up to max: decimal, "0x.." hexadecimal, "0b.."
// binary or the box's "..h" hexadecimal ("5Ah").
std::optional<uint64_t> read_unsigned(std::string_view text, uint64_t max);

// A time with an optional unit "us", "ms" or "s" ("50us", "0.5", "2ms");
// without a unit it is in default_unit_ns. Returns nanoseconds, rounded to
// the nearest; nothing for a negative, non-finite or overlong value.
std::optional<int64_t> read_duration_ns(std::string_view text, int64_t default_unit_ns);

}  // namespace tvfmt
