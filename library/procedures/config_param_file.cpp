#include "procedures/config_param_file.h"

#include <cstdarg>
#include <cstdio>

#include "bus/data_files.h"
#include "platform/c_numbers.h"

namespace {

constexpr uint8_t kFileWaitState = 255;   // the file always carries the slowest wait state

// One line of the file read into its field. A line that does not start with
// a number leaves the field as it was; a number that does not read whole
// (a decimal comma, trailing letters) or does not fit its field is refused:
// taking part of it, or wrapping it, would give the box another value than
// the one written.
enum class LineRead { Taken, NoNumber, Refused };

template <typename T>
LineRead read_integer(const char* line, int base, long min, long max, T* field)
{
    const char* p = line;
    long v = 0;
    if (!read_c_signed(&p, base, &v)) {
        // digits too many for any integer are a number that does not fit
        const char* q = line;
        double ignored = 0;
        return read_c_double(&q, &ignored) ? LineRead::Refused : LineRead::NoNumber;
    }
    if (!ends_number(p) || v < min || v > max)
        return LineRead::Refused;
    *field = static_cast<T>(v);
    return LineRead::Taken;
}

LineRead read_float(const char* line, float* field)
{
    const char* p = line;
    float v = 0.0f;
    if (!read_c_float(&p, &v)) {
        // "1e39": a number, but none a float can hold
        const char* q = line;
        double ignored = 0;
        return read_c_double(&q, &ignored) ? LineRead::Refused : LineRead::NoNumber;
    }
    if (!ends_number(p))
        return LineRead::Refused;
    *field = v;
    return LineRead::Taken;
}

// Lines 5 .. 20 of the file, each with the field it fills. Line 12
// (Set007) is not read: the box's switches are not kept by the library.
struct FileLine {
    int number;
    const char* name;
    LineRead (*read)(const char* line, Link& link, Calibration& cal, uint16_t* dev_error);
};

constexpr FileLine kFileLines[] = {
    {5, "DevError", [](const char* l, Link&, Calibration&, uint16_t* e) { return read_integer(l, 0, 0, 0xFFFF, e); }},
    {6, "iolpt", [](const char* l, Link& k, Calibration&, uint16_t*) { return read_integer(l, 10, 0, 0xFFFF, &k.iolpt); }},
    {7, "rev_dev", [](const char* l, Link& k, Calibration&, uint16_t*) { return read_integer(l, 10, 0, 0xFFFF, &k.rev_dev); }},
    {8, "io_status", [](const char* l, Link& k, Calibration&, uint16_t*) { return read_integer(l, 10, 0, 0xFF, &k.io_status); }},
    {9, "io_wait", [](const char* l, Link& k, Calibration&, uint16_t*) { return read_integer(l, 10, 0, 0xFF, &k.io_wait); }},
    {10, "U0_1", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.U0_1); }},
    {11, "U0_m", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.U0_m); }},
    {13, "ADx1Zero", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.ADx1Zero); }},
    {14, "ADx10Zero", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.ADx10Zero); }},
    {15, "ADx100Zero", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.ADx100Zero); }},
    {16, "ADx1VoltProDigit", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.ADx1VoltProDigit); }},
    {17, "DA0Lc", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.DA0Lc); }},
    {18, "DA0VoltProDigit", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.DA0VoltProDigit); }},
    {19, "DA1Lc", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.DA1Lc); }},
    {20, "DA1VoltProDigit", [](const char* l, Link&, Calibration& c, uint16_t*) { return read_float(l, &c.DA1VoltProDigit); }},
};

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n > 0)
        out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

constexpr char kStars[] = "*******************************************************************************\r\n";
// 40 characters between 19 and 20 asterisks
constexpr char kBannerText[] = "      Tarvenix measurement box driver   ";
static_assert(sizeof kBannerText == 41, "banner text field is 40 characters");
static_assert(sizeof kStars == 79 + 3, "79 asterisks and CR LF");

}  // namespace

std::string parameter_file_text(const Link& link, const Calibration& cal, uint16_t dev_error, uint16_t set007)
{
    const bool newer = newer_family(link);
    // Boxes with EEPROM keep U0 in the EEPROM; the file carries the
    // one-point value 0 and twice the slope for other software.
    const float u0_1 = newer ? 0.0f : cal.U0_1;
    const float u0_m = newer ? static_cast<float>(2.0f * cal.U0_m) : cal.U0_m;

    std::string s;
    s += kStars;
    append(s, "*******************%s********************\r\n", kBannerText);
    s += "******************* Ger\xE4teparameter-Datensatz f\xFCr Tarvenix ********************\r\n";
    s += kStars;
    append(s, "%4u (%4Xh) USHORT DevError        Fehlercode Ger\xE4teabgleich\r\n", unsigned(dev_error), unsigned(dev_error));
    append(s, "%4u (%4Xh) USHORT iolpt           I/O Port Basisadresse\r\n", unsigned(link.iolpt), unsigned(link.iolpt));
    append(s, "%4u (%4Xh) USHORT rev_dev         I/O Port Ger\xE4te-Revisionsnummer\r\n", unsigned(link.rev_dev), unsigned(link.rev_dev));
    append(s, "%4u (%4Xh) BYTE io_status         I/O Port Status\r\n", unsigned(link.io_status), unsigned(link.io_status));
    append(s, "%4u (%4Xh) BYTE io_wait           I/O Port Waitstate\r\n", unsigned(kFileWaitState), unsigned(kFileWaitState));
    append(s, "%11f  float U0_1             D/A U0 berechneter 1-Punkt\r\n", u0_1);
    append(s, "%11f  float U0_m             D/A U0 berechnete Steigung\r\n", u0_m);
    append(s, "%4u (%4Xh) USHORT Set007          Schalterstellungen Platine 007\r\n", unsigned(set007), unsigned(set007));
    append(s, "%11f  float ADx1Zero         Wert AD-Wandler bei 0V und Verst\xE4rkung 1\r\n", cal.ADx1Zero);
    append(s, "%11f  float ADx10Zero        Wert AD-Wandler bei 0V und Verst\xE4rkung 10\r\n", cal.ADx10Zero);
    append(s, "%11f  float ADx100Zero       Wert AD-Wandler bei 0V und Verst\xE4rkung 100\r\n", cal.ADx100Zero);
    append(s, "%11f  float ADx1VoltProDigit AD-Wandler Spannung/Digit bei Verst\xE4rkung 1\r\n", cal.ADx1VoltProDigit);
    append(s, "%11f  float DA0Lc            Spannung DA-Wandler AO1 bei 0x0\r\n", cal.DA0Lc);
    append(s, "%11f  float DA0VoltProDigit  DA-Wandler AO1 Spannung/Digit\r\n", cal.DA0VoltProDigit);
    append(s, "%11f  float DA1Lc            Spannung DA-Wandler AO2 bei 0x0\r\n", cal.DA1Lc);
    append(s, "%11f  float DA1VoltProDigit  DA-Wandler AO2 Spannung/Digit\r\n", cal.DA1VoltProDigit);
    s += dev_error == 0 ? "--> Tarvenix OK\r\n" : "--> FATAL ERROR, Tarvenix not ready\r\n";
    return s;
}

ParFileRead read_parameter_lines(std::FILE* f, Link& link, Calibration& cal, uint16_t* dev_error)
{
    ParFileRead out;
    char line[kLineCapacity];
    const FileLine* next = kFileLines;
    const FileLine* const end = kFileLines + sizeof kFileLines / sizeof kFileLines[0];
    for (int n = 1; n <= 20 && next != end; ++n) {
        if (!read_text_line(f, line))
            break;   // short file: the remaining fields keep their values
        if (n != next->number)
            continue;
        const LineRead r = next->read(line, link, cal, dev_error);
        if (r == LineRead::Refused) {
            out.refused_line = next->number;
            out.refused_name = next->name;
            return out;
        }
        if (r == LineRead::NoNumber && out.missing_line == 0) {
            out.missing_line = next->number;
            out.missing_name = next->name;
        }
        ++next;
    }
    if (next != end && out.missing_line == 0) {
        out.missing_line = next->number;
        out.missing_name = next->name;
    }
    return out;
}
