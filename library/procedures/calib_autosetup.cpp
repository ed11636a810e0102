#include "procedures/calib_autosetup.h"

#include <cstdio>
#include <cstring>

#include "blocks/config_loaders.h"
#include "blocks/link_eeprom.h"
#include "blocks/measure_analog_out.h"
#include "bus/bus.h"
#include "bus/data_files.h"
#include "bus/export_lock.h"
#include "bus/messages.h"
#include "bus/state.h"
#include "platform/platform.h"
#include "port/port.h"
#include "procedures/calib_adjust.h"
#include "procedures/config_calibration_limits.h"
#include "procedures/config_calibration_store.h"
#include "procedures/config_device_init.h"
#include "procedures/link_attempt.h"
#include "procedures/link_setup.h"
#include "tarvenix.h"

namespace {

uint16_t try_port(Device& dev, uint16_t port)
{
    return link_setup(dev, port, kPortLogicFile, 0, kNewerFamily);
}

// The stored reference voltage; false (with the cause as a diagnostic) when
// its check value shows a write that was cut off inside it.
bool stored_reference(float* volts)
{
    if (ee_read_reference(volts) != StoredReference::Torn)
        return true;
    diagnostic("the reference voltage stored in the box's EEPROM does not match its check value (a write was cut "
               "off): enter the value noted at the bottom side of the box");
    return false;
}

// The reference voltage for this run, in *ref on return. false: there is no
// usable one (the stored one is torn, or the new one could not be stored).
bool settle_reference(const Link& link, float* ref)
{
    if (newer_family(link)) {
        if (*ref == 0.0f) {
            const bool whole = stored_reference(ref);
            msgf("-> Stored Reference Voltage: %.3fV\n", *ref);
            return whole;
        }
        float old = 0.0f;
        const bool old_whole = stored_reference(&old);
        uint32_t raw = 0;
        std::memcpy(&raw, &old, sizeof raw);
        msgf("-> INFO, old reference voltage value was: %.3fV\n", old);
        if (raw == 0xFFFFFFFFu)
            return true;   // never written: use the new value for this run only
        // room for two floats of any magnitude (%.3f of 3.4e38 is 44 characters):
        // a garbage old value must not cut off the new one
        char text[256];
        std::snprintf(text, sizeof text,
                      "Do you really want to overwrite ?\n\nold reference voltage: %.3fV\nnew reference voltage: %.3fV\n",
                      old, *ref);
        if (host_question("Quorin", text) != 0) {
            if (ee_write_reference(ref) != 0) {
                // what the EEPROM holds now reads as torn or as the old value
                msg("ERROR: EEPROM verify error\n");
                return false;
            }
            msgf("-> INFO, new reference voltage: %.3fV saved to memory\n", *ref);
            return true;
        }
        *ref = old;
        return old_whole;
    }
    if (*ref == 0.0f) {
        *ref = kDefaultRefVolts;
        msg("-> WARNING, device version has no internal memory, not possible to do Auto-Setup\n");
        msg("-> WARNING, re-run Setup and input reference voltage noted at bottom side of device\n");
        msg("-> WARNING, reference voltage parameter missing, set to default: 4.591V\n");
        msg("-> WARNING, device not adjusted for max. performance\n");
    }
    return true;
}

struct ReportLine {
    uint16_t code;
    const char* line;
};

// Error bits of the adjustment status, each with its line.
constexpr ReportLine kErrorLines[] = {
    {0x01, "-> FATAL ERROR, data transfer error\n"},
    {0x02, "-> FATAL ERROR, LCA error\n"},
    {0x04, "-> FATAL ERROR, 004LAxxx D/A error\n"},
    {0x08, "-> FATAL ERROR, 007LAxxx error\n"},
};
// set007 bits 3-0: the A/D jumper range found (other values: no line).
constexpr ReportLine kAdRangeLines[] = {
    {0, "-> FATAL ERROR, A/D-Converter adjustment error, D/A-Converter not tested\n"},
    {ranges::kAdUnipolar5, "-> A/D Jumper-Settings, Input-Range:  0V....+5V at Gain=1\n"},
    {ranges::kAdUnipolar10, "-> A/D Jumper-Settings, Input-Range:  0V...+10V at Gain=1\n"},
    {ranges::kAdBipolar5, "-> A/D Jumper-Settings, Input-Range:  -5V....+5V at Gain=1\n"},
    {ranges::kAdBipolar10, "-> A/D Jumper-Settings, Input-Range:  -10V...+10V at Gain=1\n"},
};
// set007 bits 7-4: the D/A jumper ranges found (other values: no line).
constexpr ReportLine kDaRangeLines[] = {
    {0x00, "-> FATAL ERROR, D/A-Converter adjustment error\n"},
    {ranges::kDaPositive, "-> D/A Jumper-Settings, Output-Range:  AO1 0V..+10V   AO2 0V..+10V\n"},
    {ranges::kDaNegative, "-> D/A Jumper-Settings, Output-Range:  AO1 0V..-10V   AO2 0V..-10V\n"},
    {ranges::kAo1Bipolar, "-> D/A Jumper-Settings, Output-Range:  AO1 -10V..+10V   AO2 0V..+10V\n"},
    {ranges::kAo2Bipolar, "-> D/A Jumper-Settings, Output-Range:  AO1 0V..+10V   AO2 -10V..+10V\n"},
    {ranges::kSelfTest & 0xF0, "-> D/A Jumper-Settings, Output-Range:  AO1 -10V..+10V   AO2 -10V..+10V\n"},
};

template <size_t N>
void report_value(const ReportLine (&table)[N], uint16_t value)
{
    for (const ReportLine& r : table)
        if (r.code == value) {
            msg(r.line);
            return;
        }
}

void report(uint16_t status, uint16_t set007)
{
    for (const ReportLine& r : kErrorLines)
        if (status & r.code)
            msg(r.line);
    report_value(kAdRangeLines, set007 & 0x0F);
    report_value(kDaRangeLines, set007 & 0xF0);
}

}  // namespace

int32_t auto_setup(Device& dev, int32_t search, int32_t unused, int32_t* port, float* ref_volts)
{
    (void)unused;   // the value of *ref_volts alone decides
    if (port == nullptr || ref_volts == nullptr) {
        msg("-> FATAL ERROR, AutoSetup needs the port and the reference voltage\n");
        return 0;
    }
    // The reference voltage scales the whole calibration and may be stored in
    // the box: a value that cannot be one is refused before anything is done.
    if (*ref_volts != 0.0f && !reference_voltage_usable(*ref_volts)) {
        msgf("-> FATAL ERROR, reference voltage %gV not valid, input the value noted at bottom side of device "
             "(above 0V, at most %gV)\n",
             double(*ref_volts), double(kMaxRefVolts));
        return 0;
    }
    msg("\n please wait...\n");
    const uint32_t start = tick_ms();
    uint16_t set007 = 0;
    uint16_t stored = 0;
    uint16_t status = 0;

    // One attempt per port: the link is kept where the box is found, and
    // every other port tried is released again.
    const auto attempt_at = [&](uint16_t p, bool searching) {
        LinkAttempt attempt(dev.link, p);
        if (searching)
            msgf("Search device on I/O address %Xh ...", p);
        else
            msgf("Search device on I/O address %3Xh...", static_cast<unsigned>(*port));
        status = try_port(dev, p);
        if (!link_found(status)) {
            msg(" --> not found\n");
            return false;
        }
        attempt.commit();
        return true;
    };
    if (search != 0) {
        const uint16_t found = search_ports([&](uint16_t p) { return attempt_at(p, true); });
        if (found != kNoBox)
            *port = found;
    } else {
        (void)attempt_at(static_cast<uint16_t>(*port & 0xFFFF), false);
    }

    bool ref_usable = true;
    if ((status & (link_status::kFailed | link_status::kNoPort)) == 0) {
        msg(" --> found\n");
        ref_usable = settle_reference(dev.link, ref_volts) && reference_voltage_usable(*ref_volts);
        if (!ref_usable) {
            // the box's own value (or the one kept on No) is no reference
            msg("-> FATAL ERROR, reference voltage not valid, re-run Setup and input reference voltage noted at "
                "bottom side of device\n");
        } else if (link_unusable(status)) {
            msg("-> FATAL ERROR, Tarvenix interface error, check 'TARVENIX.PAR'\n");
        } else {
            const uint8_t mode = dev.link.io_status;
            if ((status & link_status::kNibbleOk) == 0)
                msg("-> WARNING, data transfer uni-directional mode does not work\n");
            status = adjust_converters(dev, *ref_volts, set007, status);
            if (dev.link.io_status != mode)
                msg("-> WARNING, data transfer 8-Bit bi-directional mode not reliable\n");
        }
    }

    if (ref_usable)
        report(status, set007);

    // What the adjustment left must be a calibration a box can have: a
    // converter that failed while it was measured must not be stored.
    const char* implausible = nullptr;
    if (status == 0 && ref_usable) {
        implausible = implausible_calibration(dev.cal, newer_family(dev.link));
        if (implausible != nullptr)
            msgf("-> FATAL ERROR, calibration value %s out of range, check the device\n", implausible);
    }

    if (status != 0 || !ref_usable || implausible != nullptr) {
        msg("-> FATAL ERROR, Tarvenix not ready\n");
    } else {
        if (announces_8bit(dev.link.io_status))
            msg("-> data transfer 8-Bit bi-directional mode\n");
        msgf("-> Device supply voltage UDC+: %.2f Volt\n", supply_voltage(dev.link, dev.cal));
        if ((load_card_logic(dev.reg, kCardLogicFile, 0) & 0xFFFF) == 8)
            msg("-> Box Card Kestel-1 found and initialized\n");
        stored = store_calibration(dev, status, set007);
        if (stored == 0) {
            msg("-> Tarvenix OK\n");
        } else {
            // nothing half-stored is measured with: the box is as the last
            // good setup left it, and not in service
            release_box(dev);
        }
    }

    const uint32_t elapsed = (tick_ms() - start) / 1000u;
    msgf("-> Elapsed time since start of setup: %ld sec\n", static_cast<long>(elapsed));

    if (status != 0 || stored != 0 || !ref_usable || implausible != nullptr) {
        msg("-> FATAL ERROR, Tarvenix measurement system error, check error messages\n");
        return 0;
    }
    msg("-> OK\n");
    return 1;
}

