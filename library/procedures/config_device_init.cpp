#include "procedures/config_device_init.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "blocks/config_loaders.h"
#include "blocks/link_eeprom.h"
#include "blocks/measure_analog_out.h"
#include "bus/bus.h"
#include "bus/data_files.h"
#include "bus/export_lock.h"
#include "bus/frame.h"
#include "bus/messages.h"
#include "bus/regs.h"
#include "bus/state.h"
#include "platform/platform.h"
#include "port/port_session.h"
#include "procedures/config_calibration_store.h"
#include "procedures/link_setup.h"
#include "tarvenix.h"

namespace {

// The port's own registers back to rest and port access withdrawn.
void shut_port()
{
    port_out(g_dev.iolpt, 0x00);
    port_out(static_cast<uint16_t>(g_dev.iolpt + 2), 0x04);
    set_irq_bit(0);
    driver_disable_ports(g_dev.iolpt, kPortRange);
}

}  // namespace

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

int32_t init_device(int32_t port)
{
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

int32_t release_device(void)
{
    if (g_dev.iolpt != kNoBox && port_session().is_open()) {
        release_outputs();
        shut_port();
    }
    return driver_close();
}

