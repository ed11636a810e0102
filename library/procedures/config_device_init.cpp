/*
 * Brings a box up at a port and takes it down again. init_device either searches the ports or
 * tries the one it is given, and init_at_port does the work. init_at_port opens the link, loads
 * the parameter record and, on newer boxes, checks the time stamp. It then loads the logic files
 * and zeroes both outputs. Only a fully successful attempt is committed; any failure puts the
 * outputs and port registers back to rest before the attempt releases the port.
 */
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
#include "procedures/link_attempt.h"
#include "procedures/link_setup.h"
#include "tarvenix.h"

namespace {

// The port's own registers back to rest (interrupt bit cleared); the port
// is released after it.
void rest_port(const Link& link)
{
    port_out(data_port(link), 0x00);
    port_out(control_port(link), 0x04);
    set_irq_bit(0);
}

}  // namespace

void release_outputs(const Calibration& cal)
{
    da_put_volts(cal, 1, 0.0f, 0);
    da_put_volts(cal, 2, 0.0f, 1);
    // reference timer counters 0, 1, 2: mode 0, binary, count 1 (stopped)
    outbyte_word(reg::kRefControl, 0x30, reg::kRefCount0, 1);
    outbyte_word(reg::kRefControl, 0x70, reg::kRefCount1, 1);
    outbyte_word(reg::kRefControl, 0xB0, reg::kRefCount2, 1);
    box_reset_pulse();
}

void release_box(Device& dev)
{
    release_outputs(dev.cal);
    rest_port(dev.link);
    release_link(dev.link);
}

uint8_t init_at_port(Device& dev, uint16_t port, const char* lpt_file, const char* main_file, const char* card_file)
{
    msgf("Init device on I/O address %Xh ...", port);
    // The port stays granted only if commit is called below; every other path leaves it to the
    // attempt to release.
    LinkAttempt attempt(dev.link, port);
    uint8_t status;
    if (!attempt.open(dev.reg, lpt_file)) {
        msg(" --> not found\n");
        status = init_status::kNoBox;
    } else {
        msg(" --> found\n");
        // Any non-zero result counts here: -1 for a file that would not open, kOtherPort,
        // kUnusableCalibration, or a DevError from the record.
        const int e = read_parameters(dev, port);
        announce_mode();
        status = init_status::kOk;
        if (e != 0) {
            msg("-> ERROR: Parameter file missing or parameter not valid\n");
            status = init_status::kParameters;
        }
        // A bad time stamp replaces kParameters as the status, so only the last failure is
        // reported.
        if (newer_family(dev.link) && check_time_stamp(dev.reg, dev.link.iolpt, kTimeStampBase) != 0) {
            status = init_status::kTimeStamp;
            msg("-> ERROR: Time stamp not valid re-run Setup or AutoSetup\n");
        }
        if (status == init_status::kOk) {
            // A main-logic failure still runs the next four steps; the box is then put back to
            // rest below.
            if (load_main_logic(dev.reg, main_file) != 0)
                status = init_status::kMainLogic;
            bus_out(reg::kSampling, 0x00);
            bus_out(reg::kControl, ctl13::kRun);
            da_put_volts(dev.cal, 1, 0.0f, 0);
            da_put_volts(dev.cal, 2, 0.0f, 1);
            if (status == init_status::kOk) {
                // A result other than 8 leaves the status at kOk: a box without the card is still
                // a success.
                if (load_card_logic(dev.reg, card_file, 0) == 8)
                    status = init_status::kCardFound;
                attempt.commit();
                return status;
            }
        }
    }
    // the box back to rest; the attempt releases the port
    release_outputs(dev.cal);
    rest_port(dev.link);
    return status;
}

int32_t init_device(Device& dev, int32_t port)
{
    msg("\n please wait...\n");
    uint8_t s = init_status::kNoBox;
    if (port == 0) {
        // The search stops at the first port whose status has no failure bits, so s holds that
        // port's status.
        const uint16_t found = search_ports([&](uint16_t p) {
            s = init_at_port(dev, p, kPortLogicFile, kMeasureLogicFile, kCardLogicFile);
            return (s & init_status::kFailureBits) == 0;
        });
        if (found == kNoBox)
            return 0;
    } else {
        s = init_at_port(dev, static_cast<uint16_t>(port), kPortLogicFile, kMeasureLogicFile, kCardLogicFile);
        if ((s & init_status::kFailureBits) != 0)
            return 0;
    }
    if (s & init_status::kCardFound)
        msg("-> Box Card Kestel-1 found and initialized\n");
    return 1;
}

int32_t release_device(Device& dev)
{
    // Skipped when no box was initialised or the port session is closed; the driver is closed
    // either way.
    if (dev.link.iolpt != kNoBox && port_session().is_open()) {
        release_outputs(dev.cal);
        rest_port(dev.link);
        // iolpt stays as it is: the box counts as initialised until the
        // next registration
        driver_disable_ports(dev.link.iolpt, kPortRange);
    }
    return driver_close();
}

