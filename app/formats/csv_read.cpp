// Reading back the CSV that csv_text writes: the "#" lines give the
// settings, the header row the channels, each row one sample per channel.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition.h"
#include "numbers.h"

namespace tvfmt {

namespace {

// More than any record of the box holds (24,576 samples in all), and
// small enough that a wrong file cannot exhaust memory.
constexpr size_t kMaxValues = 16u * 1024 * 1024;

// Whether s begins with p.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::optional<float> read_value(std::string_view s)
{
    // These exact spellings are taken before read_double, so non-finite samples read back.
    if (s == "nan")
        return __builtin_nanf("");
    if (s == "inf")
        return __builtin_inff();
    if (s == "-inf")
        return -__builtin_inff();
    const auto v = read_double(s);
    if (!v)
        return std::nullopt;
    return static_cast<float>(*v);
}

// Empty fields are kept: "a,,b" gives three parts and "" gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> out;
    for (;;) {
        const size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return out;
        s.remove_prefix(at + 1);
    }
}

// "name [unit]"
bool read_column(std::string_view c, std::string* name, std::string* unit)
{
    // The last " [" splits name from unit; "in0 [V]" gives in0 and V, while an empty name is
    // refused and an empty unit, as in "x []", is accepted.
    const size_t open = c.rfind(" [");
    if (open == std::string_view::npos || c.empty() || c.back() != ']' || open == 0)
        return false;
    *name = std::string(c.substr(0, open));
    *unit = std::string(c.substr(open + 2, c.size() - open - 3));
    return true;
}

// Always false, so callers can return its result directly.
bool fail(std::string* error, size_t line, const std::string& why)
{
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

}  // namespace

// Everything goes into a local record and *out is written only at the end, so on failure it stays
// untouched; error lines count from 1, blank lines included.
bool read_csv(std::string_view text, Acquisition* out, std::string* error)
{
    Acquisition a;
    a.trigger_entry = 1;
    bool have_interval = false, have_header = false;
    std::vector<std::string> offsets;   // "+N us" per channel, in order
    std::vector<std::vector<float>> columns;
    size_t line_no = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is taken whole.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line_no;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (line[0] == '#') {
            // "#" lines are accepted only before the header row.
            if (have_header)
                return fail(error, line_no, "a comment line among the samples");
            std::string_view v = line.substr(1);
            while (!v.empty() && v.front() == ' ')
                v.remove_prefix(1);
            if (starts_with(v, "date: ")) {
                a.date = std::string(v.substr(6));
            } else if (starts_with(v, "box: ")) {
                a.box = std::string(v.substr(5));
            } else if (starts_with(v, "calibration: ")) {
                a.calibration = std::string(v.substr(13));
            } else if (starts_with(v, "interval: ")) {
                v.remove_prefix(10);
                const size_t blank = v.find(' ');
                const auto us = read_unsigned(v.substr(0, blank), 65535);
                // The number must be 1..65535 and be followed by " us".
                if (!us || *us == 0 || blank == std::string_view::npos || !starts_with(v.substr(blank), " us"))
                    return fail(error, line_no, "the interval is not 1-65535 us");
                a.interval_us = static_cast<uint32_t>(*us);
                have_interval = true;
            } else if (starts_with(v, "trigger: ")) {
                v.remove_prefix(9);
                if (v != "none") {
                    const auto w = split(v, ' ');
                    // Exactly four words, e.g. "in0 rising 2.5 V"; the channel word itself is not
                    // checked.
                    const auto level = w.size() == 4 ? read_double(w[2]) : std::nullopt;
                    if (w.size() != 4 || (w[1] != "rising" && w[1] != "falling") || !level || w[3] != "V")
                        return fail(error, line_no, "the trigger is not 'CHANNEL rising|falling VOLTS V'");
                    a.trigger_channel = std::string(w[0]);
                    a.trigger_edge = std::string(w[1]);
                    a.trigger_level = static_cast<float>(*level);
                }
            } else if (starts_with(v, "pre-trigger: ")) {
                v.remove_prefix(13);
                // Only the first word counts; the rest of the line is ignored.
                const auto pre = read_unsigned(v.substr(0, v.find(' ')), 0xFFFFFFFFu);
                if (!pre)
                    return fail(error, line_no, "the pre-trigger count is not a number");
                a.pre = static_cast<uint32_t>(*pre);
            } else if (starts_with(v, "lost-sample events: ")) {
                const auto lost = read_unsigned(v.substr(20), 0xFFFFu);
                if (!lost)
                    return fail(error, line_no, "the lost-sample count is not a number");
                a.lost = static_cast<uint32_t>(*lost);
            } else if (starts_with(v, "sampled after the row's time: ")) {
                // A part without " +" still adds an empty entry, so positions keep matching the
                // columns.
                for (std::string_view part : split(v.substr(30), ',')) {
                    while (!part.empty() && part.front() == ' ')
                        part.remove_prefix(1);
                    const size_t plus = part.rfind(" +");
                    // "in0 +200 us" keeps "+200 us".
                    offsets.push_back(plus == std::string_view::npos ? std::string() : std::string(part.substr(plus + 1)));
                }
            }
            continue;
        }
        const auto cells = split(line, ',');
        if (!have_header) {
            if (cells.size() < 2 || cells[0] != "time [s]")
                return fail(error, line_no, "expected the header row \"time [s],CHANNEL [UNIT],...\"");
            for (size_t k = 1; k < cells.size(); ++k) {
                std::string name, unit;
                if (!read_column(cells[k], &name, &unit))
                    return fail(error, line_no, "column " + std::to_string(k + 1) + " is not \"NAME [UNIT]\"");
                a.names.push_back(name);
                a.units.push_back(unit);
            }
            columns.resize(a.names.size());
            have_header = true;
            continue;
        }
        // Every data row needs one time field plus one field per channel.
        if (cells.size() != a.names.size() + 1)
            return fail(error, line_no, std::to_string(cells.size()) + " fields instead of " + std::to_string(a.names.size() + 1));
        // The time must read but is dropped; times are derived from the settings.
        if (!read_double(cells[0]))
            return fail(error, line_no, "the time '" + std::string(cells[0]) + "' is not a number");
        // Checked before the row is added, so the values in all never pass kMaxValues.
        if ((a.count + 1) * a.names.size() > kMaxValues)
            return fail(error, line_no, "more samples than any record of the box holds");
        for (size_t k = 1; k < cells.size(); ++k) {
            const auto v = read_value(cells[k]);
            if (!v)
                return fail(error, line_no, "'" + std::string(cells[k]) + "' is not a number");
            columns[k - 1].push_back(*v);
        }
        ++a.count;
    }
    if (!have_interval)
        return fail(error, line_no, "no \"# interval:\" line: the sampling interval is unknown");
    if (!have_header)
        return fail(error, line_no, "no header row and no samples");
    if (a.count == 0)
        return fail(error, line_no, "no samples");
    // At least one sample must lie at or after the trigger.
    if (a.pre >= a.count)
        return fail(error, line_no, "more pre-trigger samples than samples");
    // the trigger entry is the one sampled at the row's time itself
    if (offsets.size() == a.names.size())
        for (size_t k = 0; k < offsets.size(); ++k)
            if (offsets[k] == "+0 us") {
                // The entry sampled at the row's time is the trigger entry; e.g. "in0 +100 us, in1
                // +0 us" gives entry 2, and with no match or a count mismatch it stays 1.
                a.trigger_entry = static_cast<int>(k + 1);
                break;
            }
    // The columns are joined channel by channel, giving the layout volts[k * count + n].
    for (const auto& c : columns)
        a.volts.insert(a.volts.end(), c.begin(), c.end());
    *out = std::move(a);
    return true;
}

}  // namespace tvfmt
