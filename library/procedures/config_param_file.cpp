#include "procedures/config_param_file.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "procedures/config_calibration_limits.h"
#include "bus/bus.h"
#include "bus/data_files.h"
#include "blocks/link_eeprom.h"
#include "bus/messages.h"
#include "bus/state.h"
#include "platform/c_numbers.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kFileWaitState = 255;   // the file always carries the slowest wait state

// One field of the record as stored in the EEPROM: the map entry and the
// variable that holds it.
struct Slot {
    EeField field;
    void* value;
};

template <EeField F, typename T>
Slot slot(T& value)
{
    static_assert(sizeof(T) == ee_map(F).size, "variable width differs from the EEPROM map");
    return {F, &value};
}

// The record in rising offset order, 0Ch .. 4Fh.
struct Record {
    Slot slots[20];
    static constexpr int kFirstAfterMode = 5;   // UM_1: after io_wait the mode is announced
};

Record record(uint16_t& dev_error, uint16_t& set007)
{
    DeviceState& d = g_dev;
    return Record{{
        slot<EeField::DevError>(dev_error),
        slot<EeField::Reserved0E>(d.reserved_0E),
        slot<EeField::RevDev>(d.rev_dev),
        slot<EeField::IoStatus>(d.io_status),
        slot<EeField::IoWait>(d.io_wait),
        slot<EeField::UM_1>(d.UM_1),
        slot<EeField::UM_m>(d.UM_m),
        slot<EeField::U0_1>(d.U0_1),
        slot<EeField::U0_m>(d.U0_m),
        slot<EeField::U1_1>(d.U1_1),
        slot<EeField::U1_m>(d.U1_m),
        slot<EeField::Set007>(set007),
        slot<EeField::ADx1Zero>(d.ADx1Zero),
        slot<EeField::ADx10Zero>(d.ADx10Zero),
        slot<EeField::ADx100Zero>(d.ADx100Zero),
        slot<EeField::ADx1VoltProDigit>(d.ADx1VoltProDigit),
        slot<EeField::DA0Lc>(d.DA0Lc),
        slot<EeField::DA0VoltProDigit>(d.DA0VoltProDigit),
        slot<EeField::DA1Lc>(d.DA1Lc),
        slot<EeField::DA1VoltProDigit>(d.DA1VoltProDigit),
    }};
}

void read_slot(const Slot& s)
{
    const EeMapEntry& e = ee_map(s.field);
    ee_read_block(e.offset, e.size, s.value);
}

int write_slot(const Slot& s)
{
    const EeMapEntry& e = ee_map(s.field);
    return ee_write_block(e.offset, e.size, s.value);
}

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
    LineRead (*read)(const char* line, uint16_t* dev_error);
};

constexpr FileLine kFileLines[] = {
    {5, "DevError", [](const char* l, uint16_t* e) { return read_integer(l, 0, 0, 0xFFFF, e); }},
    {6, "iolpt", [](const char* l, uint16_t*) { return read_integer(l, 10, 0, 0xFFFF, &g_dev.iolpt); }},
    {7, "rev_dev", [](const char* l, uint16_t*) { return read_integer(l, 10, 0, 0xFFFF, &g_dev.rev_dev); }},
    {8, "io_status", [](const char* l, uint16_t*) { return read_integer(l, 10, 0, 0xFF, &g_dev.io_status); }},
    {9, "io_wait", [](const char* l, uint16_t*) { return read_integer(l, 10, 0, 0xFF, &g_dev.io_wait); }},
    {10, "U0_1", [](const char* l, uint16_t*) { return read_float(l, &g_dev.U0_1); }},
    {11, "U0_m", [](const char* l, uint16_t*) { return read_float(l, &g_dev.U0_m); }},
    {13, "ADx1Zero", [](const char* l, uint16_t*) { return read_float(l, &g_dev.ADx1Zero); }},
    {14, "ADx10Zero", [](const char* l, uint16_t*) { return read_float(l, &g_dev.ADx10Zero); }},
    {15, "ADx100Zero", [](const char* l, uint16_t*) { return read_float(l, &g_dev.ADx100Zero); }},
    {16, "ADx1VoltProDigit", [](const char* l, uint16_t*) { return read_float(l, &g_dev.ADx1VoltProDigit); }},
    {17, "DA0Lc", [](const char* l, uint16_t*) { return read_float(l, &g_dev.DA0Lc); }},
    {18, "DA0VoltProDigit", [](const char* l, uint16_t*) { return read_float(l, &g_dev.DA0VoltProDigit); }},
    {19, "DA1Lc", [](const char* l, uint16_t*) { return read_float(l, &g_dev.DA1Lc); }},
    {20, "DA1VoltProDigit", [](const char* l, uint16_t*) { return read_float(l, &g_dev.DA1VoltProDigit); }},
};

struct FileRead {
    const FileLine* refused = nullptr;   // a number that does not read whole or fit
    const FileLine* missing = nullptr;   // the first line without a number (or none at all)
};

// Lines 5 .. 20 of the file into the record. Lines 1-4 and 21 are not read;
// a missing line, or one without a number, leaves its field as it was.
FileRead read_file_lines(std::FILE* f, uint16_t* dev_error)
{
    FileRead out;
    char line[kLineCapacity];
    const FileLine* next = kFileLines;
    const FileLine* const end = kFileLines + sizeof kFileLines / sizeof kFileLines[0];
    for (int n = 1; n <= 20 && next != end; ++n) {
        if (!read_text_line(f, line))
            break;   // short file: the remaining fields keep their values
        if (n != next->number)
            continue;
        const LineRead r = next->read(line, dev_error);
        if (r == LineRead::Refused) {
            out.refused = next;
            return out;
        }
        if (r == LineRead::NoNumber && out.missing == nullptr)
            out.missing = next;
        ++next;
    }
    if (next != end && out.missing == nullptr)
        out.missing = next;
    return out;
}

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

bool reference_voltage_usable(float volts)
{
    return std::isfinite(volts) && volts > 0.0f && volts <= kMaxRefVolts;
}

int invalidate_time_stamp()
{
    uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return ee_write_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, none);
}

std::string parameter_file_text(uint16_t dev_error, uint16_t set007)
{
    const DeviceState& d = g_dev;
    const bool newer = newer_family(d.rev_dev);
    // Boxes with EEPROM keep U0 in the EEPROM; the file carries the
    // one-point value 0 and twice the slope for other software.
    const float u0_1 = newer ? 0.0f : d.U0_1;
    const float u0_m = newer ? static_cast<float>(2.0f * d.U0_m) : d.U0_m;

    std::string s;
    s += kStars;
    append(s, "*******************%s********************\r\n", kBannerText);
    s += "******************* Ger\xE4teparameter-Datensatz f\xFCr Tarvenix ********************\r\n";
    s += kStars;
    append(s, "%4u (%4Xh) USHORT DevError        Fehlercode Ger\xE4teabgleich\r\n", unsigned(dev_error), unsigned(dev_error));
    append(s, "%4u (%4Xh) USHORT iolpt           I/O Port Basisadresse\r\n", unsigned(d.iolpt), unsigned(d.iolpt));
    append(s, "%4u (%4Xh) USHORT rev_dev         I/O Port Ger\xE4te-Revisionsnummer\r\n", unsigned(d.rev_dev), unsigned(d.rev_dev));
    append(s, "%4u (%4Xh) BYTE io_status         I/O Port Status\r\n", unsigned(d.io_status), unsigned(d.io_status));
    append(s, "%4u (%4Xh) BYTE io_wait           I/O Port Waitstate\r\n", unsigned(kFileWaitState), unsigned(kFileWaitState));
    append(s, "%11f  float U0_1             D/A U0 berechneter 1-Punkt\r\n", u0_1);
    append(s, "%11f  float U0_m             D/A U0 berechnete Steigung\r\n", u0_m);
    append(s, "%4u (%4Xh) USHORT Set007          Schalterstellungen Platine 007\r\n", unsigned(set007), unsigned(set007));
    append(s, "%11f  float ADx1Zero         Wert AD-Wandler bei 0V und Verst\xE4rkung 1\r\n", d.ADx1Zero);
    append(s, "%11f  float ADx10Zero        Wert AD-Wandler bei 0V und Verst\xE4rkung 10\r\n", d.ADx10Zero);
    append(s, "%11f  float ADx100Zero       Wert AD-Wandler bei 0V und Verst\xE4rkung 100\r\n", d.ADx100Zero);
    append(s, "%11f  float ADx1VoltProDigit AD-Wandler Spannung/Digit bei Verst\xE4rkung 1\r\n", d.ADx1VoltProDigit);
    append(s, "%11f  float DA0Lc            Spannung DA-Wandler AO1 bei 0x0\r\n", d.DA0Lc);
    append(s, "%11f  float DA0VoltProDigit  DA-Wandler AO1 Spannung/Digit\r\n", d.DA0VoltProDigit);
    append(s, "%11f  float DA1Lc            Spannung DA-Wandler AO2 bei 0x0\r\n", d.DA1Lc);
    append(s, "%11f  float DA1VoltProDigit  DA-Wandler AO2 Spannung/Digit\r\n", d.DA1VoltProDigit);
    s += dev_error == 0 ? "--> Tarvenix OK\r\n" : "--> FATAL ERROR, Tarvenix not ready\r\n";
    return s;
}

int32_t read_parameters(uint16_t port)
{
    uint16_t dev_error = 0;
    uint16_t set007 = 0;
    const Record r = record(dev_error, set007);

    // The port first, so that every byte of the record comes from this box.
    // The transfer mode and wait state are read into their own bytes and
    // applied together: reads follow io_status, and the box is in the new
    // mode only once it is announced, so the wait state must still be read
    // in the mode the box is in now.
    g_dev.iolpt = port;
    uint8_t io_status = 0;
    uint8_t io_wait = 0;
    for (int i = 0; i < Record::kFirstAfterMode; ++i) {
        const EeField f = r.slots[i].field;
        if (f == EeField::IoStatus)
            ee_read_field<EeField::IoStatus>(io_status);
        else if (f == EeField::IoWait)
            ee_read_field<EeField::IoWait>(io_wait);
        else
            read_slot(r.slots[i]);
    }
    g_dev.io_status = io_status;
    g_dev.io_wait = io_wait;
    announce_mode();   // the box works in the transfer mode just read
    for (int i = Record::kFirstAfterMode; i < 20; ++i)
        read_slot(r.slots[i]);

    int32_t result = 0;
    const char* source = "EEPROM";
    std::string path;
    if (g_dev.rev_dev != kNewerFamily) {
        path = data_path(g_dev.dll_dir, kParFileName);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            diagnose_read_failure(path, errno, false);
            msgf("\n ERROR: Parameter file '%s' could not be opened\n", path.c_str());
            return -1;
        }
        // Line 6 must name the port the box was found at. Taking another
        // port from it would send every later access to a port that was
        // never granted; the box has moved and needs a new setup.
        const FileRead lines = read_file_lines(f, &dev_error);
        std::fclose(f);
        source = path.c_str();
        if (lines.refused != nullptr) {
            diagnosticf("%s line %d (%s) does not read whole as a number that fits the field: run the setup again",
                        path.c_str(), lines.refused->number, lines.refused->name);
            g_dev.iolpt = port;
            result = kUnusableCalibration;
        } else if (lines.missing != nullptr && !newer_family()) {
            // a box without EEPROM has no other copy of the value
            diagnosticf("%s line %d (%s) is missing or holds no number: run the setup again", path.c_str(),
                        lines.missing->number, lines.missing->name);
            g_dev.iolpt = port;
            result = kUnusableCalibration;
        } else if (g_dev.iolpt != port) {
            diagnosticf("%s names port %Xh, the box was found at %Xh: run the setup at this port", path.c_str(),
                        unsigned(g_dev.iolpt), unsigned(port));
            g_dev.iolpt = port;
            result = kOtherPort;
        }
    }
    if (result == 0) {
        if (const char* field = implausible_calibration(g_dev, newer_family())) {
            diagnosticf("%s: %s is not a calibration a box can have, run the setup again", source, field);
            result = kUnusableCalibration;
        }
    }
    announce_mode();
    return result != 0 ? result : dev_error;
}

uint16_t write_parameters(uint16_t dev_error, uint16_t set007)
{
    // The file is written beside its place first: a directory that cannot
    // take it is found out before the box's record, which still holds the
    // working calibration, is touched.
    const std::string path = data_path(g_dev.dll_dir, kParFileName);
    PreparedFile file;
    if (file.prepare(path, parameter_file_text(dev_error, set007)) != 0)
        return 1;
    if (newer_family()) {
        const Record r = record(dev_error, set007);
        // Until the new time stamp is complete, the EEPROM's stamp matches no
        // file: a setup cut off while it rewrites the record leaves a record
        // that the next initialisation refuses, never one that it takes. A
        // stamp that cannot be made invalid would let a mixed record pass:
        // then no record is written.
        uint8_t stamp[4];
        ee_read_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, stamp);
        if (invalidate_time_stamp() != 0) {
            // the record is untouched: its own stamp back, and the box keeps
            // the calibration it had
            (void)ee_write_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, stamp);
            msg("ERROR: EEPROM verify error\n");
            return 2;
        }
        int mismatch = 0;
        for (const Slot& s : r.slots)
            mismatch |= write_slot(s);   // leaves the bytes read back in the field
        if (mismatch != 0) {
            // the old file stays: it is the one true description left
            msg("ERROR: EEPROM verify error\n");
            return 2;
        }
        msg("-> EEProm setup data updated\n");
    }
    if (file.commit() != 0)
        return 1;
    if (dev_error == 0)
        g_dev.par_written = 1;
    return 0;
}
