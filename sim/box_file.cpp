/*
 * Reads a box file into a map of key to value, line and used flag, and lets blocks pull values
 * through typed getters that record every fault in one error list instead of stopping. Each getter
 * marks its key used, falls back to its default on a missing or bad value, and checks numeric keys
 * against a fixed range table. After all blocks have asked, check_unused reports the keys nobody
 * read.
 */
#include "box_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tvsim {

namespace {
// Strips spaces, tabs and carriage returns, so files with CRLF line ends parse too; an all-blank
// string gives "".
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}
// What each numeric key may hold. Values outside are errors with their line,
// never wrapped or clipped into something else: a box file describes a box,
// and a value that cannot be one is a mistake in the file.
struct Range {
    const char* key;
    double min;
    double max;
};
constexpr double kVolts = 1000.0;     // any voltage of the box and its inputs
constexpr double kSecond_ns = 1e9;
// Both number() and integer() look keys up here; a key absent from this table is accepted at any
// value.
const Range kRanges[] = {
    {"seed", 0, 4294967295.0},
    {"box.port", 0, 0xFFFC},          // base, base + 1, base + 2 are port addresses
    {"box.device_code", 0, 0xFFFF},
    {"p1", 0, 0xFF},
    {"expansion_ports.in1", 0, 0xFF},
    {"expansion_ports.in2", 0, 0xFF},
    {"expansion_ports.in3", 0, 0xFF},
    {"timing.io_access_ns", 0, kSecond_ns},
    {"timing.delay_ns", 0, kSecond_ns},
    {"timing.settle_ns", 0, kSecond_ns},
    {"timing.nibble_settle_ns", 0, kSecond_ns},
    {"timing.conversion_ns", 0, kSecond_ns},
    {"eeprom.write_cycle_us", 0, 1e6},
    {"fault.power_cut_after_eeprom_bytes", 0, 1e9},
    {"fault.status_bit_error_every", 0, 1e9},
    {"eeprom.device_class", 0, 0xFFFF},
    {"eeprom.id007", 0, 0xFFFF},
    {"eeprom.serial", 0, 4294967295.0},
    {"eeprom.ref_voltage", -kVolts, kVolts},
    {"adc.reference", -kVolts, kVolts},
    {"adc.zero1", -4096, 4096},
    {"adc.zero10", -4096, 4096},
    {"adc.zero100", -4096, 4096},
    {"adc.gain_error", -0.5, 0.5},
    {"adc.gain10_error", -0.5, 0.5},
    {"adc.gain100_error", -0.5, 0.5},
    {"adc.noise", 0, 4096},
    {"adc.zero_drift", -4096, 4096},   // digits per second
    {"adc.gain_drift", -0.01, 0.01},   // fraction per second
    {"dac.ao1_offset", -kVolts, kVolts},
    {"dac.ao2_offset", -kVolts, kVolts},
    {"dac.ao1_gain_error", -0.5, 0.5},
    {"dac.ao2_gain_error", -0.5, 0.5},
    {"refs.um_offset", -kVolts, kVolts},
    {"refs.u0_offset", -kVolts, kVolts},
    {"refs.u1_offset", -kVolts, kVolts},
    {"refs.um_slope", -1, 1},         // volts per count
    {"refs.u0_slope", -1, 1},
    {"refs.u1_slope", -1, 1},
    {"refs.u1_fixed", -kVolts, kVolts},
    {"refs.rail", 0, kVolts},
    {"refs.ref_2v5", -kVolts, kVolts},   // comparator references: a negative one never switches
    {"refs.ref_10v", -kVolts, kVolts},
    {"refs.supply", 0, kVolts},
    {"refs.um_tau_us", 0, 1e7},
    {"refs.source_tau_us", 0, 1e7},
    {"timer.pulse_high_us", 0, 1e9},
    {"timer.pulse_low_us", 0, 1e9},
    {"timer.freq_hz", 0, 1e9},
    {"timer.events0_hz", 0, 1e9},
    {"timer.events1_hz", 0, 1e9},
    {"timer.events2_hz", 0, 1e9},
};

const Range* range_of(const std::string& key)
{
    for (const Range& r : kRanges)
        if (key == r.key)
            return &r;
    return nullptr;
}

// What a value outside r is told: below a lower limit of 0 it is "negative".
std::string out_of_range(const Range& r, double v, const std::string& text, bool hex)
{
    // For a range starting at 0, a negative value gets the short message; otherwise, for example,
    // adc.gain_error = 0.7 gives "'0.7' is outside -0.5..0.5".
    if (r.min == 0 && v < 0)
        return "must not be negative";
    char buf[96];
    if (hex)
        std::snprintf(buf, sizeof buf, "%lXh..%lXh", static_cast<unsigned long>(r.min),
                      static_cast<unsigned long>(r.max));
    else
        std::snprintf(buf, sizeof buf, "%g..%g", r.min, r.max);
    return "'" + text + "' is outside " + buf;
}

}  // namespace

// "1Fh" and "0x1F" both give 31; the length checks keep a lone "h" or "0x" from becoming an empty
// string, so both fail instead.
long parse_integer(const std::string& text, bool* ok)
{
    std::string t = trim(text);
    int base = 10;
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        t.pop_back();
        base = 16;
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    }
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, base);
    *ok = !t.empty() && end != nullptr && *end == '\0' && errno == 0;
    return v;
}

bool BoxFile::load(const std::string& path)
{
    struct stat st;
    // Directories and other non-regular files are refused with their own message; a failing stat
    // falls through to the open, which reports a missing file.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errors_.push_back(path + ": box file is not a regular file");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors_.push_back(path + ": cannot open box file");
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const auto slash = path.rfind('/');
    // dir_ keeps its trailing slash so path() can prefix it directly: "boxes/a.box" gives
    // "boxes/".
    dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    file_ = path;
    return parse(ss.str(), path);
}

bool BoxFile::parse(const std::string& text, const std::string& name)
{
    name_ = name;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    bool ok = true;
    // Every physical line counts toward n, including blank and comment lines, so reported line
    // numbers match an editor's; a bad line is recorded and skipped so one pass reports all of
    // them.
    while (std::getline(in, line)) {
        ++n;
        const auto hash = line.find('#');
        // A '#' anywhere cuts the line, including inside a value.
        if (hash != std::string::npos)
            line.resize(hash);
        line = trim(line);
        if (line.empty())
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            errors_.push_back(name_ + ":" + std::to_string(n) + ": expected 'key = value'");
            ok = false;
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        if (key.empty()) {
            errors_.push_back(name_ + ":" + std::to_string(n) + ": missing key");
            ok = false;
            continue;
        }
        // The first occurrence of a key is kept; a repeat is an error and does not replace it.
        if (entries_.count(key) != 0) {
            errors_.push_back(name_ + ":" + std::to_string(n) + ": key '" + key + "' given twice");
            ok = false;
            continue;
        }
        entries_[key] = Entry{trim(line.substr(eq + 1)), n, false};
    }
    return ok;
}

const BoxFile::Entry* BoxFile::find(const std::string& key)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        return nullptr;
    // A key counts as used as soon as a getter looks it up, even if its value is then rejected, so
    // check_unused never reports it a second time.
    it->second.used = true;
    return &it->second;
}

void BoxFile::error(const std::string& key, const std::string& what)
{
    auto it = entries_.find(key);
    // Errors for a key in the file carry its line; a key absent from the file gets only the file
    // name.
    const std::string where = it == entries_.end() ? name_ : name_ + ":" + std::to_string(it->second.line);
    errors_.push_back(where + ": " + key + ": " + what);
}

double BoxFile::number(const std::string& key, double def)
{
    const Entry* e = find(key);
    if (e == nullptr)
        return def;
    // the C notation whatever locale the host program set: a box file
    // reads the same under a decimal-comma desktop
    double v = 0.0;
    const char* first = e->value.data();
    const char* last = first + e->value.size();
    // from_chars does not accept a leading '+', so one is skipped here: "+1.5" reads as 1.5, while
    // "++1" still fails.
    if (first != last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars parses "inf" and "nan"; isfinite rejects them, so neither reaches a block.
    if (e->value.empty() || r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) {
        error(key, "bad number '" + e->value + "'");
        return def;
    }
    if (const Range* r = range_of(key); r != nullptr && (v < r->min || v > r->max)) {
        error(key, out_of_range(*r, v, e->value, false));
        return def;
    }
    return v;
}

long BoxFile::integer(const std::string& key, long def)
{
    const Entry* e = find(key);
    if (e == nullptr)
        return def;
    bool ok = false;
    const long v = parse_integer(e->value, &ok);
    if (!ok) {
        error(key, "bad integer '" + e->value + "'");
        return def;
    }
    // Example: box.device_code = 10000h parses to 65536, above FFFFh, and is reported as "'10000h'
    // is outside 0h..FFFFh"; the hex form is chosen whenever the text contains h, H, x or X.
    if (const Range* r = range_of(key); r != nullptr && (v < r->min || v > r->max)) {
        const bool hex = e->value.find_first_of("hHxX") != std::string::npos;
        error(key, out_of_range(*r, static_cast<double>(v), e->value, hex));
        return def;
    }
    return v;
}

std::string BoxFile::text(const std::string& key, const std::string& def)
{
    const Entry* e = find(key);
    return e == nullptr ? def : e->value;
}

bool BoxFile::flag(const std::string& key, bool def)
{
    const Entry* e = find(key);
    if (e == nullptr)
        return def;
    const std::string& v = e->value;
    // The words are matched exactly and case-sensitively: "Yes" or "TRUE" is an error and gives
    // def.
    if (v == "yes" || v == "true" || v == "1" || v == "on")
        return true;
    if (v == "no" || v == "false" || v == "0" || v == "off")
        return false;
    error(key, "expected yes or no, not '" + v + "'");
    return def;
}

int BoxFile::choice(const std::string& key, const std::vector<std::string>& words, int def)
{
    const Entry* e = find(key);
    if (e == nullptr)
        return def;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == e->value)
            return static_cast<int>(i);
    // The message lists the allowed words in order, as in "'c' is not one of a, b".
    std::string list;
    for (const auto& w : words)
        list += (list.empty() ? "" : ", ") + w;
    error(key, "'" + e->value + "' is not one of " + list);
    return def;
}

std::string BoxFile::path(const std::string& key, const std::string& def)
{
    const Entry* e = find(key);
    if (e == nullptr)
        return def;
    // A relative value is resolved against the box file's directory; for a box given as text dir_
    // is empty, so it stays relative to the working directory. An empty value is returned as it
    // is.
    if (!e->value.empty() && e->value[0] != '/')
        return dir_ + e->value;
    return e->value;
}

void BoxFile::check_unused()
{
    // The map iterates in key order, so unknown-key errors come sorted by key, not by line.
    for (const auto& [key, e] : entries_)
        if (!e.used)
            errors_.push_back(name_ + ":" + std::to_string(e.line) + ": unknown key '" + key + "'");
}

std::string BoxFile::error_text() const
{
    // Each error ends with a newline; with no errors the result is empty.
    std::string all;
    for (const auto& e : errors_)
        all += e + "\n";
    return all;
}

}  // namespace tvsim
