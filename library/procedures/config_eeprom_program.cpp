#include "procedures/config_eeprom_program.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "blocks/config_loaders.h"
#include "blocks/link_eeprom.h"
#include "bus/bus.h"
#include "bus/data_files.h"
#include "bus/export_lock.h"
#include "bus/frame.h"
#include "bus/messages.h"
#include "bus/regs.h"
#include "bus/state.h"
#include "platform/c_numbers.h"
#include "platform/platform.h"
#include "port/port.h"
#include "procedures/config_calibration_limits.h"
#include "procedures/link_attempt.h"
#include "tarvenix.h"

namespace {

constexpr uint16_t kBlank = 0xFFFF;     // word 0 of an unprogrammed EEPROM

struct SetupData {
    uint16_t port = 0;
    uint16_t device_class = 0;
    uint16_t id007 = 0;
    float ref_voltage = 0.0f;
    uint32_t serial = 0;
};

// The five values of the setup data file. A missing line, one that does not
// start with its value, or a value outside its range rejects the file
// (message naming the line), so that nothing is ever programmed from a value
// the file does not hold or the box cannot keep.
bool read_setup_data(std::FILE* f, SetupData* out)
{
    static const char* const kWhat[5] = {
        "parallel port base-address",
        "DeviceClass, Identifier 004laxxx",
        "Identifier 007LAxxx",
        "RefVoltage",
        "serial number",
    };
    // Upper limits: a port and the 007 identifier are words; FFFFh as device
    // class is the blank marker; the serial after the last one must fit.
    static const unsigned long kMax[5] = {0xFFFF, 0xFFFE, 0xFFFF, 0, 0xFFFFFFFEul};
    char line[kLineCapacity];
    for (int n = 1; n <= 5; ++n) {
        if (!read_text_line(f, line)) {
            msgf("ERROR: %s line %d (%s) is missing\n", kSetupDataFileName, n, kWhat[n - 1]);
            return false;
        }
        const char* p = line;
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        bool ok = false;
        bool in_range = true;
        bool whole = true;
        char* end = nullptr;
        errno = 0;
        if (n == 4) {
            // the C notation whatever the host's locale: "4,591V" under a
            // decimal comma is no 4 V
            const char* q = p;
            float volts = 0.0f;
            ok = read_c_float(&q, &volts);
            if (ok && (*q == 'V' || *q == 'v'))
                ++q;
            whole = ends_number(q);
            in_range = reference_voltage_usable(volts);
            out->ref_voltage = volts;
        } else {
            // the value as "%X" / "%lu" read it, without their silent wrap of
            // signs and of numbers too large for the field
            const bool negative = *p == '-';
            const unsigned long v = std::strtoul(p, &end, n <= 3 ? 16 : 10);
            ok = end != p;
            if (ok && n <= 3 && (*end == 'h' || *end == 'H'))
                ++end;
            whole = ends_number(end);
            in_range = !negative && errno == 0 && v <= kMax[n - 1];
            // only a box port: any other I/O address is no box's and is
            // never written to (a PC's reset-control register is one)
            if (n == 1)
                in_range = in_range && is_box_port(v);
            switch (n) {
            case 1: out->port = static_cast<uint16_t>(v); break;
            case 2: out->device_class = static_cast<uint16_t>(v); break;
            case 3: out->id007 = static_cast<uint16_t>(v); break;
            default: out->serial = static_cast<uint32_t>(v); break;
            }
        }
        if (ok && !whole) {
            msgf("ERROR: %s line %d (%s) does not read whole as a number\n", kSetupDataFileName, n, kWhat[n - 1]);
            return false;
        }
        if (!ok) {
            msgf("ERROR: %s line %d (%s) does not start with a %s\n", kSetupDataFileName, n, kWhat[n - 1],
                 n <= 3 ? "hexadecimal number" : "number");
            return false;
        }
        if (!in_range) {
            static const char* const kRange[5] = {"3BCh, 378h or 278h", "0h..FFFEh", "0h..FFFFh",
                                                  "above 0 V and at most 10 V", "0..4294967294"};
            msgf("ERROR: %s line %d (%s) is out of range (%s)\n", kSetupDataFileName, n, kWhat[n - 1],
                 kRange[n - 1]);
            return false;
        }
    }
    return true;
}

std::string setup_data_text(const SetupData& d, uint32_t next_serial)
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%10Xh      // Parallel port base-address\n"
                  "%10Xh      // DeviceClass, Identifier 004laxxx\n"
                  "%10Xh      // Identifier 007LAxxx\n"
                  "%14.3fV  // RefVoltage\n"
                  "%10lu       // Serial-number to be programmed\n",
                  unsigned(d.port), unsigned(d.device_class), unsigned(d.id007), double(d.ref_voltage),
                  static_cast<unsigned long>(next_serial));
    return buf;
}

void info_lines(const SetupData& d)
{
    msgf("INFO, DeviceClass:   %5Xh\n", unsigned(d.device_class));
    msgf("INFO, ID007:         %5Xh\n", unsigned(d.id007));
    msgf("INFO, RefVoltage:    %9.3fV\n", double(d.ref_voltage));
    msgf("INFO, serial number: %5lu\n", static_cast<unsigned long>(d.serial));
}

// The work at a box that answers: program it, or show what it holds.
int32_t program_box(SetupData& data, const std::string& path, int32_t program)
{
    int32_t code = ee_program::kOk;
    SetupData shown;
    ee_read_field<EeField::DeviceClass>(shown.device_class);
    if (shown.device_class == kBlank || program == 1) {
        // The file moves on to the next serial number before this box gets
        // its own: a box whose programming fails leaves a gap in the
        // serials, a file that cannot be rewritten leaves the box as it
        // is. Two boxes never get the same serial.
        if (write_file_atomic(path, setup_data_text(data, data.serial + 1u)) != 0) {
            msgf("ERROR: Could not write file %s\n", kSetupDataFileName);
            code = ee_program::kFileProblem;
        } else {
            // one statement per block: the blocks go to the chip in map order,
            // and a verify difference does not stop the later ones
            int e = ee_write_field<EeField::DeviceClass>(data.device_class);
            e |= ee_write_field<EeField::Id007>(data.id007);
            e |= ee_write_reference(&data.ref_voltage);   // with its check value
            e |= ee_write_field<EeField::SerialNumber>(data.serial);
            code = e * ee_program::kVerifyError;
            if (code & ee_program::kVerifyError) {
                msg("ERROR: EEPROM verify error\n");
            } else {
                msg("EEProm programmed:\n");
                info_lines(data);
            }
        }
    } else {
        code = ee_program::kShown;
        ee_read_field<EeField::Id007>(shown.id007);
        ee_read_field<EeField::RefVoltage>(shown.ref_voltage);
        ee_read_field<EeField::SerialNumber>(shown.serial);
        msg("EEProm contains data:\n");
        info_lines(shown);
    }
    return code;
}

}  // namespace

int32_t program_eeprom(Device& dev, int32_t program)
{
    const std::string path = data_path(dev.reg.dll_dir, kSetupDataFileName);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        diagnose_read_failure(path, errno, true);   // only the manufacturer has the file
        msg("\n INFO: menu option not available, only for manufacturer use\n");
        return ee_program::kFileProblem;
    }
    SetupData data;
    const bool usable = read_setup_data(f, &data);
    std::fclose(f);
    if (!usable)
        return ee_program::kFileProblem;

    msg("\n Enable Device\n");
    if (driver_load(dev.reg) != 1) {
        msg("ERROR: Init Portward failed\n");
        return ee_program::kNoDriver;
    }
    const uint16_t port = data.port;
    int32_t code = ee_program::kOk;
    {
        // Never committed: the box is brought up for the programming only
        // (the link is not tuned), and its port is released after it.
        LinkAttempt attempt(dev.link, port);
        if (attempt.open(dev.reg, kPortLogicFile)) {
            code = program_box(data, path, program);
        } else {
            msgf("ERROR: device not found at parallel-port address %Xh\n", unsigned(port));
            code = ee_program::kNoBox;
        }
        box_reset_pulse();
    }
    msg("Device disabled\n");
    return code;
}

