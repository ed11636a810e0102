#include "procedures/config_device_init.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "blocks/config_loaders.h"
#include "procedures/config_param_file.h"
#include "bus/bus.h"
#include "bus/data_files.h"
#include "blocks/link_eeprom.h"
#include "bus/frame.h"
#include "procedures/link_setup.h"
#include "bus/messages.h"
#include "port/port_session.h"
#include "bus/regs.h"
#include "bus/state.h"
#include "blocks/measure_analog_out.h"
#include "platform/platform.h"
#include "tarvenix.h"
#include "bus/export_lock.h"

namespace {

constexpr uint32_t kNoTimeStamp = 0xFFFFFFFFu;   // blank, or invalidated while the record is rewritten

// The port's own registers back to rest and port access withdrawn.
void shut_port()
{
    port_out(g_dev.iolpt, 0x00);
    port_out(static_cast<uint16_t>(g_dev.iolpt + 2), 0x04);
    set_irq_bit(0);
    driver_disable_ports(g_dev.iolpt, kPortRange);
}

}  // namespace

void time_stamp_path(char* out, int size, uint16_t port, const char* base)
{
    const char* ext = port_file_suffix(port);
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", base, ext);
    std::snprintf(out, static_cast<size_t>(size), "%s", data_path(g_dev.dll_dir, name).c_str());
}

void release_outputs()
{
    da_put_volts(1, 0.0f, 0);
    da_put_volts(2, 0.0f, 1);
    // reference timer counters 0, 1, 2: mode 0, binary, count 1 (stopped)
    outbyte_word(reg::kRefControl, 0x30, reg::kRefCount0, 1);
    outbyte_word(reg::kRefControl, 0x70, reg::kRefCount1, 1);
    outbyte_word(reg::kRefControl, 0xB0, reg::kRefCount2, 1);
    box_reset_pulse();
}

void release_box()
{
    release_outputs();
    shut_port();
    g_dev.iolpt = kNoBox;
}

int prepare_time_stamp(PreparedFile& file, uint32_t t, const char* base)
{
    char path[kDirCapacity + 64];
    time_stamp_path(path, sizeof path, g_dev.iolpt, base);
    char line[16];
    std::snprintf(line, sizeof line, "%8X\n", t);
    return file.prepare(path, line) != 0 ? 1 : 0;
}

namespace {

// 0, or 2 when the EEPROM's stamp did not verify.
int store_stamp_in_eeprom(uint32_t t)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
                        static_cast<uint8_t>(t >> 24)};
    return ee_write_block(ee::kTimeStamp.offset, ee::kTimeStamp.size, bytes) != 0 ? 2 : 0;
}

}  // namespace

int write_time_stamp(PreparedFile& file, uint32_t t)
{
    const int file_result = file.commit() != 0 ? 1 : 0;
    return file_result | store_stamp_in_eeprom(t);
}

int write_time_stamp(const char* base)
{
    PreparedFile file;
    const uint32_t t = calendar_time();
    if (prepare_time_stamp(file, t, base) != 0)
        return 1 | store_stamp_in_eeprom(t);   // a stamp that then matches no file
    return write_time_stamp(file, t);
}

int check_time_stamp(uint16_t port, const char* base)
{
    char path[kDirCapacity + 64];
    time_stamp_path(path, sizeof path, port, base);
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

uint8_t init_at_port(uint16_t port, const char* lpt_file, const char* main_file, const char* card_file)
{
    g_dev.io_status = ctl::kNibbleMode;
    g_dev.io_wait = 0xFF;
    msgf("Init device on I/O address %Xh ...", port);
    g_dev.iolpt = port;
    driver_enable_ports(port, kPortRange);
    port_reset();
    (void)load_port_logic(lpt_file, 0);
    uint8_t status;
    if (link_test() == 0) {
        msg(" --> not found\n");
        status = init_status::kNoBox;
    } else {
        msg(" --> found\n");
        const int e = read_parameters(port);
        announce_mode();
        status = init_status::kOk;
        if (e != 0) {
            msg("-> ERROR: Parameter file missing or parameter not valid\n");
            status = init_status::kParameters;
        }
        if (newer_family() && check_time_stamp(g_dev.iolpt, kTimeStampBase) != 0) {
            status = init_status::kTimeStamp;
            msg("-> ERROR: Time stamp not valid re-run Setup or AutoSetup\n");
        }
        if (status == init_status::kOk) {
            if (load_main_logic(main_file) != 0)
                status = init_status::kMainLogic;
            bus_out(reg::kSampling, 0x00);
            bus_out(reg::kControl, ctl13::kRun);
            da_put_volts(1, 0.0f, 0);
            da_put_volts(2, 0.0f, 1);
            if (status == init_status::kOk) {
                if (load_card_logic(card_file, 0) == 8)
                    status = init_status::kCardFound;
                return status;
            }
        }
    }
    release_box();
    return status;
}

extern "C" {

TARVENIX_API int32_t InitTarvenixDevice(int32_t port)
{
    const ExportLock lock;
    msg("\n please wait...\n");
    uint8_t s = init_status::kNoBox;
    if (port == 0) {
        bool found = false;
        for (uint16_t p : kSearchPorts) {
            g_dev.iolpt = p;
            s = init_at_port(p, kPortLogicFile, kMeasureLogicFile, kCardLogicFile);
            if ((s & init_status::kFailureBits) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return 0;
    } else {
        s = init_at_port(static_cast<uint16_t>(port), kPortLogicFile, kMeasureLogicFile, kCardLogicFile);
        if ((s & init_status::kFailureBits) != 0)
            return 0;
    }
    if (s & init_status::kCardFound)
        msg("-> Box Card Kestel-1 found and initialized\n");
    return 1;
}

TARVENIX_API int32_t DeInitTarvenix(void)
{
    const ExportLock lock;
    if (g_dev.iolpt != kNoBox && port_session().is_open()) {
        release_outputs();
        shut_port();
    }
    return driver_close();
}

}  // extern "C"
