/*
 * Probes the parallel port, loads the port-side logic, tunes the link's transfer mode and wait
 * state, and then reads the box's device code. link_setup clears the link and the U calibration
 * values, then classifies the port with port_test. It passes the port kind and the loader's status
 * to link_check. link_check tests the link, tunes byte and nibble mode through tune_wait and
 * register_test, and compares the code from read_device_code with the expected one. Every
 * register_test call shares the xorshift state g_rand.
 */
#include "procedures/link_setup.h"

#include "blocks/config_loaders.h"
#include "blocks/link_eeprom.h"
#include "bus/bus.h"
#include "bus/messages.h"
#include "bus/regs.h"
#include "bus/state.h"
#include "port/port.h"

namespace {

constexpr int kTunePasses = 64;
constexpr int kTuneRun = 5;              // consecutive passing wait states wanted

// Pseudo-random test values; reproducibility is not needed, speed is.
uint32_t g_rand = 0x2545F491u;
uint8_t next_random()
{
    // Xorshift with shifts 13, 17 and 5: a nonzero state never becomes zero, so the test bytes
    // keep changing. Bits 8 to 15 are taken as the byte.
    g_rand ^= g_rand << 13;
    g_rand ^= g_rand >> 17;
    g_rand ^= g_rand << 5;
    return static_cast<uint8_t>(g_rand >> 8);
}

bool data_reads_back(uint16_t base, uint8_t v)
{
    port_out(base, v);
    return port_in(base) == v;
}

}  // namespace

int port_test()
{
    const uint16_t base = bus_port_base();
    const uint16_t control = static_cast<uint16_t>(base + 2);
    // Result 0 when driven data does not read back, so there is no port. Result 2 when the data
    // also stops reading back with the lines set to input, so the port reads its own lines.
    // Otherwise the result is 1. Both patterns put every bit at both levels.
    int kind = 1;
    port_out(control, 0xA4);   // data lines to input
    if (!data_reads_back(base, 0xAA))
        kind = 2;
    if (!data_reads_back(base, 0x55))
        kind = 2;
    port_out(control, 0x04);   // data lines driven again
    if (!data_reads_back(base, 0xAA))
        kind = 0;
    if (!data_reads_back(base, 0x55))
        kind = 0;
    port_idle();
    return kind;
}

int32_t register_test(uint8_t reg, uint8_t mask, int32_t repetitions)
{
    // Bits in mask are always set in the test value. The register's old value is restored
    // afterwards.
    const uint8_t saved = bus_in(reg);
    int32_t left = 0;
    for (int32_t i = 0; i < repetitions; ++i) {
        const uint8_t v = static_cast<uint8_t>(next_random() | mask);
        bus_out(reg, v);
        if (bus_in(reg) != v) {
            (void)bus_in(reg);
            // The result is the repetitions not yet done, counting the failing one: 10 repetitions
            // failing at i 3 give 7. The result is 0 when all repetitions pass.
            left = repetitions - i;
            break;
        }
    }
    bus_out(reg, saved);
    return repetitions <= 0 ? repetitions : left;
}

int32_t tune_wait(Link& link, uint8_t reg, uint8_t mask, int32_t repetitions, int restart)
{
    if (restart != 0)
        link.io_wait = 0;
    else
        link.io_wait = static_cast<uint8_t>(link.io_wait - 2);
    // history starts as failures, so at least five passes run before success. io_wait rises by one
    // per pass. From 0 with every test passing, wait states 0 to 4 are tested and success leaves
    // io_wait at 2. The sum returned is 0 only on success.
    int32_t history[kTuneRun] = {1, 1, 1, 1, 1};
    for (int pass = 0; pass < kTunePasses; ++pass) {
        for (int i = 0; i < kTuneRun - 1; ++i)
            history[i] = history[i + 1];
        history[kTuneRun - 1] = register_test(reg, mask, repetitions);
        bool all_passed = true;
        for (int32_t r : history)
            all_passed = all_passed && r == 0;
        if (all_passed) {
            link.io_wait = static_cast<uint8_t>(link.io_wait - 2);
            break;
        }
        link.io_wait = static_cast<uint8_t>(link.io_wait + 1);
    }
    int32_t sum = 0;
    for (int32_t r : history)
        sum += r;
    return sum;
}

uint16_t read_device_code(const Link& link)
{
    if (newer_family(link)) {
        uint8_t word[2];
        ee_read_block(ee::kDeviceClass.offset, 2, word);
        // The word is stored low byte first. FFFFh is an unprogrammed chip.
        const uint16_t code = static_cast<uint16_t>(word[0] | (word[1] << 8));
        return code == 0xFFFF ? kBlankEepromCode : code;
    }
    // Older family: the box pulls the acknowledge input low while the
    // address latched from the data lines equals its code.
    bus_out(reg::kReset, 0x00);
    uint16_t found = 0;
    // Each address from 10h to FEh is latched with a strobe pulse. The last one that pulls
    // acknowledge low is kept, and only 11h or 12h is accepted.
    for (unsigned v = 0x10; v < 0xFF; ++v) {
        port_out(data_port(link), static_cast<uint8_t>(v));
        port_out(control_port(link), 0x0C);
        port_out(control_port(link), 0x04);
        if ((port_in(status_port(link)) & st::kAck) == 0)
            found = static_cast<uint16_t>(v);
    }
    bus_out(reg::kOld03, 0x00);
    if (found == 0x11 || found == 0x12)
        return found;
    msg("-> FATAL ERROR, device code not valid, contact manufacturer\n");
    return 0;
}

uint16_t link_check(Link& link, uint8_t reg, uint8_t mask, uint16_t status, uint16_t expected)
{
    announce_mode();
    bus_out(reg::kControl, ctl13::kLinkCheck);
    if (link_test() != 1) {
        status |= link_status::kFailed;
        box_reset_pulse();
        return status;
    }
    const uint16_t kind = status & link_status::kPortKind;
    // The wait state is saved because nibble tuning overwrites io_wait. Byte mode is tuned only on
    // port kind 2.
    uint8_t byte_wait = link.io_wait;
    if (kind == 2) {
        link.io_status = ctl::kByteMode;
        announce_mode();
        if (tune_wait(link, reg, mask, kTuneRepetitions, 1) == 0)
            status |= link_status::kByteOk;
        byte_wait = link.io_wait;
    }
    if (kind == 1 || kind == 2) {
        link.io_status = ctl::kNibbleMode;
        announce_mode();
        if (tune_wait(link, reg, mask, kTuneRepetitions, 1) == 0)
            status |= link_status::kNibbleOk;
    }
    // Byte mode, when it passed, is preferred and gets back its own tuned wait state.
    if (status & link_status::kByteOk) {
        link.io_status = ctl::kByteMode;
        link.io_wait = byte_wait;
        announce_mode();
    }
    bus_out(reg::kControl, ctl13::kDeviceCode);
    const uint16_t code = read_device_code(link);
    link.rev_dev = code;
    // A box reporting 12h also passes when the newer family is expected.
    if (code == expected || (code == 0x12 && expected == kNewerFamily))
        return status;
    status |= link_status::kFailed;
    box_reset_pulse();
    msg(" --> unknown device connected");
    return status;
}

uint16_t link_setup(Device& dev, uint16_t port, const char* file, int lsb_first, uint16_t expected)
{
    Link& link = dev.link;
    link.iolpt = port;
    // The link starts in nibble mode with the slowest wait before anything is read from the box.
    link.io_status = ctl::kNibbleMode;
    link.io_wait = 0xFF;
    dev.cal.reserved_0E = 0;
    link.rev_dev = 0;
    dev.cal.UM_1 = dev.cal.UM_m = 0.0f;
    dev.cal.U0_1 = dev.cal.U0_m = 0.0f;
    dev.cal.U1_1 = dev.cal.U1_m = 0.0f;
    port_reset();
    const int kind = port_test();
    if (kind == 0)
        return link_status::kNoPort;
    const uint16_t r = load_port_logic(dev.reg, file, lsb_first != 0 ? 1 : 0);
    // The port kind (1 or 2) is ORed with the loader's status bits. link_check takes the kind back
    // out with kPortKind.
    const uint16_t status = static_cast<uint16_t>(kind | r);
    // Loaded port logic marks the newer family. Its link is tested on kTestNew with no mask;
    // otherwise the test uses kControl with bit 7 always set.
    if (status & link_status::kPortLogic) {
        link.rev_dev = kNewerFamily;
        return link_check(link, reg::kTestNew, 0x00, status, expected);
    }
    return link_check(link, reg::kControl, 0x80, status, expected);
}
