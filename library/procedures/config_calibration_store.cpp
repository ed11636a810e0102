#include "procedures/config_calibration_store.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "blocks/link_eeprom.h"
#include "bus/bus.h"
#include "bus/data_files.h"
#include "bus/messages.h"
#include "bus/state.h"
#include "platform/platform.h"
#include "procedures/config_calibration_limits.h"
#include "procedures/config_param_file.h"

namespace {

constexpr uint32_t kNoTimeStamp = 0xFFFFFFFFu;   // blank, or invalidated while the record is rewritten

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

Record record(Device& dev, uint16_t& dev_error, uint16_t& set007)
{
    Calibration& d = dev.cal;
    return Record{{
        slot<EeField::DevError>(dev_error),
        slot<EeField::Reserved0E>(d.reserved_0E),
        slot<EeField::RevDev>(dev.link.rev_dev),
        slot<EeField::IoStatus>(dev.link.io_status),
        slot<EeField::IoWait>(dev.link.io_wait),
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

// 0, or 2 when the EEPROM's stamp did not verify.
int store_stamp_in_eeprom(uint32_t t)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
                        static_cast<uint8_t>(t >> 24)};
    return ee_write_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, bytes) != 0 ? 2 : 0;
}

}  // namespace

int invalidate_time_stamp()
{
    uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return ee_write_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, none);
}

int32_t read_parameters(Device& dev, uint16_t port)
{
    Link& link = dev.link;
    uint16_t dev_error = 0;
    uint16_t set007 = 0;
    const Record r = record(dev, dev_error, set007);

    // The port first, so that every byte of the record comes from this box.
    // The transfer mode and wait state are read into their own bytes and
    // applied together: reads follow io_status, and the box is in the new
    // mode only once it is announced, so the wait state must still be read
    // in the mode the box is in now.
    link.iolpt = port;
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
    // A record that no setup wrote reads FFh from its first byte on. On a box
    // whose EEPROM carries its identity that is the cause of every fault
    // that follows (the file, the time stamp), so the diagnostics say so
    // first and do not blame the file for values that are the blank bytes.
    // Without an identity either, the box has no EEPROM or a blank
    // one; that is said only when the file cannot stand in.
    const bool head_blank = dev_error == 0xFFFF && dev.cal.reserved_0E == 0xFFFF && link.rev_dev == 0xFFFF &&
                            io_status == 0xFF && io_wait == 0xFF;
    bool blank_record = false;
    if (head_blank) {
        uint16_t device_class = 0;
        ee_read_field<EeField::DeviceClass>(device_class);   // still in the mode the box was reached in
        blank_record = device_class != 0xFFFF;
        if (blank_record)
            diagnosticf("the box at %Xh has a blank parameter record in its EEPROM (all FFh: not set up since "
                        "its EEPROM was programmed, or the record was erased): run the setup (AutoSetup) at "
                        "this port",
                        unsigned(port));
    }
    // Said when the file is missing, or its values are no calibration and it
    // names a box of the family with an EEPROM: an older box's file is its
    // only record, and a line that does not read is the file's own fault.
    const auto no_record_either = [&] {
        if (head_blank && !blank_record && newer_family(link))
            diagnosticf("the box at %Xh has no parameter record in an EEPROM either (a box without EEPROM, "
                        "or its EEPROM is blank: program it with Initialize EEPROM, then run the setup)",
                        unsigned(port));
    };
    link.io_status = io_status;
    link.io_wait = io_wait;
    announce_mode();   // the box works in the transfer mode just read
    for (int i = Record::kFirstAfterMode; i < 20; ++i)
        read_slot(r.slots[i]);

    int32_t result = 0;
    const char* source = "EEPROM";
    std::string path;
    if (link.rev_dev != kNewerFamily) {
        path = data_path(dev.reg.dll_dir, kParFileName);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            diagnose_read_failure(path, errno, false);
            no_record_either();
            msgf("\n ERROR: Parameter file '%s' could not be opened\n", path.c_str());
            return -1;
        }
        // Line 6 must name the port the box was found at. Taking another
        // port from it would send every later access to a port that was
        // never granted; the box has moved and needs a new setup.
        const ParFileRead lines = read_parameter_lines(f, link, dev.cal, &dev_error);
        std::fclose(f);
        source = path.c_str();
        if (lines.refused_line != 0) {
            diagnosticf("%s line %d (%s) does not read whole as a number that fits the field: run the setup again",
                        path.c_str(), lines.refused_line, lines.refused_name);
            link.iolpt = port;
            result = kUnusableCalibration;
        } else if (lines.missing_line != 0 && !newer_family(link)) {
            // a box without EEPROM has no other copy of the value
            if (!blank_record)
                diagnosticf("%s line %d (%s) is missing or holds no number: run the setup again", path.c_str(),
                            lines.missing_line, lines.missing_name);
            link.iolpt = port;
            result = kUnusableCalibration;
        } else if (link.iolpt != port) {
            diagnosticf("%s names port %Xh, the box was found at %Xh: run the setup at this port", path.c_str(),
                        unsigned(link.iolpt), unsigned(port));
            link.iolpt = port;
            result = kOtherPort;
        }
    }
    if (result == 0) {
        if (const char* field = implausible_calibration(dev.cal, newer_family(link))) {
            if (!blank_record)
                diagnosticf("%s: %s is not a calibration a box can have, run the setup again", source, field);
            no_record_either();
            result = kUnusableCalibration;
        }
    }
    announce_mode();
    return result != 0 ? result : dev_error;
}

uint16_t write_parameters(Device& dev, uint16_t dev_error, uint16_t set007)
{
    // The file is written beside its place first: a directory that cannot
    // take it is found out before the box's record, which still holds the
    // working calibration, is touched.
    const std::string path = data_path(dev.reg.dll_dir, kParFileName);
    PreparedFile file;
    if (file.prepare(path, parameter_file_text(dev.link, dev.cal, dev_error, set007)) != 0)
        return 1;
    if (newer_family(dev.link)) {
        const Record r = record(dev, dev_error, set007);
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
        dev.reg.par_written = 1;
    return 0;
}

void time_stamp_path(const Registration& reg, char* out, int size, uint16_t port, const char* base)
{
    const char* ext = port_file_suffix(port);
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", base, ext);
    std::snprintf(out, static_cast<size_t>(size), "%s", data_path(reg.dll_dir, name).c_str());
}

int prepare_time_stamp(const Registration& reg, uint16_t port, PreparedFile& file, uint32_t t, const char* base)
{
    char path[kDirCapacity + 64];
    time_stamp_path(reg, path, sizeof path, port, base);
    char line[16];
    std::snprintf(line, sizeof line, "%8X\n", t);
    return file.prepare(path, line) != 0 ? 1 : 0;
}



int write_time_stamp(PreparedFile& file, uint32_t t)
{
    const int file_result = file.commit() != 0 ? 1 : 0;
    return file_result | store_stamp_in_eeprom(t);
}

int write_time_stamp(const Registration& reg, uint16_t port, const char* base)
{
    PreparedFile file;
    const uint32_t t = calendar_time();
    if (prepare_time_stamp(reg, port, file, t, base) != 0)
        return 1 | store_stamp_in_eeprom(t);   // a stamp that then matches no file
    return write_time_stamp(file, t);
}

int check_time_stamp(const Registration& reg, uint16_t port, const char* base)
{
    char path[kDirCapacity + 64];
    time_stamp_path(reg, path, sizeof path, port, base);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        // none yet is the normal case before the first setup on this port
        diagnose_read_failure(path, errno, true);
        return 1;
    }
    char line[90];
    unsigned long file_value = 0;
    bool have = false;
    if (std::fgets(line, sizeof line, f) != nullptr) {
        // a hexadecimal number after blanks; one past 32 bits is no stamp
        const char* p = line;
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        char* end = nullptr;
        errno = 0;
        file_value = std::isxdigit(static_cast<unsigned char>(*p)) ? std::strtoul(p, &end, 16) : 0;
        have = end != nullptr && end != p && errno == 0 && file_value <= 0xFFFFFFFFul;
    }
    std::fclose(f);
    uint8_t bytes[4];
    ee_read_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, bytes);
    const uint32_t stored = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    // FFFFFFFFh is a blank or invalidated stamp: it belongs to no parameters
    return have && stored != kNoTimeStamp && file_value == stored ? 0 : 2;
}

// Stores what the setup found, in the order that never costs the box its
// working calibration: both files are written beside their places before
// the EEPROM is touched, the record is verified before the parameter file
// replaces the old one, and the time stamp comes last. 0, or the message
// has been given.
uint16_t store_calibration(Device& dev, uint16_t status, uint16_t set007)
{
    const uint32_t t = calendar_time();
    PreparedFile stamp;
    if (newer_family(dev.link) && prepare_time_stamp(dev.reg, dev.link.iolpt, stamp, t, kTimeStampBase) != 0) {
        msg("-> FATAL ERROR, Time Stamp write error\n");
        return 1;
    }
    if (write_parameters(dev, status, set007) != 0) {
        msg("-> FATAL ERROR, parameter data write error\n");
        return 1;
    }
    if (newer_family(dev.link) && write_time_stamp(stamp, t) != 0) {
        msg("-> FATAL ERROR, Time Stamp write error\n");
        return 1;
    }
    return 0;
}
