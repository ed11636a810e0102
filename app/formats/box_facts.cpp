/*
 * Reads a box's facts from its data directory without touching the box: the parameter file is
 * found in any letter case, split into lines and blank-separated words, and scanned for the port,
 * device code and the outputs' calibration values; the port then names the stamp file that holds
 * the last setup time. The BoxFacts texts and output_range derive from those fields, and iso_utc
 * turns epoch seconds into UTC text.
 */
#include "box_facts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "numbers.h"

namespace tvfmt {

namespace {

// The data file of that name in dir, whatever the letter case.
std::string find_data_file(const std::string& dir, const char* name)
{
    // The exact name is tried first; otherwise the first case-insensitive match in readdir order
    // is taken, and "" when none, which lines_of reads as no lines.
    const std::string exact = dir + name;
    if (::access(exact.c_str(), R_OK) == 0)
        return exact;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return "";
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name) == 0) {
            found = dir + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that cannot be opened yields no lines; a trailing '\r' is cut so CRLF files read like
    // LF files.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> w;
    std::string cur;
    for (char c : line) {
        // The cast keeps isspace defined for bytes above 127.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty())
                w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        w.push_back(cur);
    return w;
}

}  // namespace

BoxFacts read_box_facts(const std::string& dir)
{
    BoxFacts f;
    if (dir.empty())
        return f;
    // The parameter file: "<value> (<hex>h) TYPE name comment" for the
    // integers, "<value>  float name comment" for the calibration values.
    const std::string par = find_data_file(dir, "TARVENIX.PAR");
    for (const std::string& line : lines_of(par)) {
        const auto w = words(line);
        // The value is w[0] and the name follows the type word; only the first type word on a line
        // counts. E.g. "888 (378h) USHORT iolpt" sets port to 888, i.e. 378h.
        for (size_t i = 1; i + 1 < w.size(); ++i) {
            if (w[i] != "USHORT" && w[i] != "BYTE" && w[i] != "float")
                continue;
            const std::string& name = w[i + 1];
            if (name == "iolpt" || name == "rev_dev") {
                // A value that does not read or exceeds 0xFFFF leaves the field unknown.
                if (auto v = read_unsigned(w[0], 0xFFFF))
                    (name == "iolpt" ? f.port : f.device_code) = static_cast<uint16_t>(*v);
            } else {
                // Entries 0 and 1 fill da_at_zero, entries 2 and 3 fill da_volts_per_digit for
                // outputs 1 and 2.
                static const char* const kDa[4] = {"DA0Lc", "DA1Lc", "DA0VoltProDigit", "DA1VoltProDigit"};
                for (int k = 0; k < 4; ++k) {
                    if (name != kDa[k])
                        continue;
                    if (auto v = read_double(w[0]))
                        (k < 2 ? f.da_at_zero[k] : f.da_volts_per_digit[k - 2]) = static_cast<float>(*v);
                }
            }
            break;
        }
    }
    // Stays "unknown" unless the port is known and its stamp file has a readable first word.
    f.calibration = "unknown";
    if (f.port != 0) {
        char name[16];
        // The stamp file is named by the port in hex, e.g. port 0x378 gives "AD.378".
        std::snprintf(name, sizeof name, "AD.%X", unsigned(f.port));
        const auto stamp = lines_of(find_data_file(dir, name));
        if (!stamp.empty()) {
            const auto w = words(stamp[0]);
            if (!w.empty())
                if (auto v = read_unsigned(w[0] + "h", 0xFFFFFFFEu))
                    f.calibration = iso_utc(static_cast<int64_t>(*v));
        }
    }
    return f;
}

std::string BoxFacts::family() const
{
    // Device code 0 is unknown; codes from 0x1000 up count as the newer family.
    if (device_code == 0)
        return "unknown";
    return newer_family() ? "newer (identity EEPROM)" : "older (no EEPROM)";
}

std::string BoxFacts::port_text() const
{
    if (port == 0)
        return "unknown";
    char b[16];
    // No zero padding: 0x378 gives "378h".
    std::snprintf(b, sizeof b, "%Xh", unsigned(port));
    return b;
}

std::string BoxFacts::device_code_text() const
{
    if (device_code == 0)
        return "unknown";
    char b[16];
    // Padded to four digits: 0x378 gives "0378h".
    std::snprintf(b, sizeof b, "%04Xh", unsigned(device_code));
    return b;
}

std::string BoxFacts::box_text() const
{
    return "device code " + device_code_text() + " at port " + port_text();
}

std::string iso_utc(int64_t seconds, int micros)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A time gmtime_r cannot convert gives "unknown"; a negative micros, the default, leaves out
    // the fraction.
    if (::gmtime_r(&t, &tm) == nullptr)
        return "unknown";
    char b[128];
    if (micros < 0)
        std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    return b;
}

std::string iso_utc_now()
{
    const auto now = std::chrono::system_clock::now();
    // Whole seconds only, so the text never has a fraction.
    return iso_utc(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

// Both values of the output must be present and the slope nonzero; the ends are codes 0 and 4095,
// ordered so a negative slope works. E.g. DA0Lc -5 and 0.00244 V per digit give -5 to 4.9918 V.
OutputCalibration output_range(const BoxFacts& f, int output, OutputRange* range)
{
    if (output < 1 || output > 2)
        return OutputCalibration::missing;
    const auto& lc = f.da_at_zero[output - 1];
    const auto& m = f.da_volts_per_digit[output - 1];
    if (!lc || !m)
        return OutputCalibration::missing;
    if (*m == 0.0f)
        return OutputCalibration::failed;
    const double end = double(*lc) + 4095.0 * double(*m);
    range->lo = std::min(double(*lc), end);
    range->hi = std::max(double(*lc), end);
    return OutputCalibration::ok;
}

}  // namespace tvfmt
