/*
 * Runs register cycles to the box over the parallel port: an address phase puts the register
 * number on the data lines with the address strobe, then a write phase strobes a value out or a
 * read phase strobes a byte back. The control base of every cycle is the link's io_status with the
 * direction bit and the mode flag cleared. The _na forms skip the address phase and reach the
 * register addressed last; g_addressed keeps that register only for the trace. Reset, mode,
 * test-line and 16-bit sequences are built on these cycles.
 */
#include "bus/bus.h"

#include "bus/bus_trace.h"
#include "bus/device.h"
#include "bus/export_lock.h"
#include "bus/regs.h"
#include "bus/state.h"
#include "port/port.h"

namespace {

// The register addressed last: what the _na cycles reach (for the trace).
uint8_t g_addressed = 0;

// Control base of a cycle: direction bit and mode flag removed.
inline uint8_t cycle_ctl() { return bus_link().io_status & static_cast<uint8_t>(~(ctl::kDirectionIn | ctl::kMode8Flag)); }
// These read io_status on every cycle, so a change of io_status takes effect from the next cycle.
inline bool byte_mode() { return reads_8bit(bus_link().io_status); }
inline uint16_t data_port() { return data_port(bus_link()); }
inline uint16_t status_port() { return status_port(bus_link()); }
inline uint16_t control_port() { return control_port(bus_link()); }

// The value is on the data lines before the strobe goes high, so the box latches a settled byte;
// the strobe then drops back to ctl.
void write_phase(uint8_t ctl, uint8_t value)
{
    port_out(data_port(), value);
    port_out(control_port(), static_cast<uint8_t>(ctl | ctl::kWriteStrobe));
    port_out(control_port(), ctl);
}

// Recorded before the strobe so that the trace lines of later _na cycles name this register.
void address_phase(uint8_t ctl, uint8_t address)
{
    g_addressed = address;
    port_out(data_port(), address);
    port_out(control_port(), static_cast<uint8_t>(ctl | ctl::kAddressStrobe));
    port_out(control_port(), ctl);
}

// Nibble reads: data line 0 asks for the high (1) or the low (0) nibble,
// which the box puts on the status lines Paper-out, Select and Error (bits
// 3-1) and Busy (bit 0).
constexpr uint8_t kHighNibble = 0x01;
constexpr uint8_t kLowNibble = 0x00;
// Moves status bits 5-3 to nibble bits 3-1 and Busy to bit 0: status 28h (Paper-out, Error) gives
// 0Ah.
constexpr uint8_t nibble_of(uint8_t s)
{
    return static_cast<uint8_t>(((s & (st::kPaperOut | st::kSelect | st::kError)) >> 2) | ((s & st::kBusy) >> 7));
}

// Nibble mode asks for the high nibble first and shifts it to bits 7-4, waiting io_wait before
// each sample; afterwards the control lines return to io_status, then to the cycle's base.
uint8_t read_phase(uint8_t ctl)
{
    port_out(control_port(), static_cast<uint8_t>(bus_link().io_status | ctl::kReadStrobe));
    uint8_t result;
    if (!byte_mode()) {
        port_out(data_port(), kHighNibble);
        io_delay(bus_link().io_wait);
        result = static_cast<uint8_t>(nibble_of(port_in(status_port())) << 4);
        port_out(data_port(), kLowNibble);
        io_delay(bus_link().io_wait);
        result |= nibble_of(port_in(status_port()));
    } else {
        io_delay(bus_link().io_wait);
        result = port_in(data_port());
    }
    port_out(control_port(), bus_link().io_status);
    port_out(control_port(), ctl);
    return result;
}

}  // namespace

void bus_out(uint8_t address, uint8_t value)
{
    const uint8_t ctl = cycle_ctl();
    address_phase(ctl, address);
    write_phase(ctl, value);
    if (g_bus_trace != nullptr)
        bus_trace_line('W', address, value);
}

void bus_out_na(uint8_t value)
{
    write_phase(cycle_ctl(), value);
    if (g_bus_trace != nullptr)
        bus_trace_line('W', g_addressed, value);
}

uint8_t bus_in(uint8_t address)
{
    const uint8_t ctl = cycle_ctl();
    address_phase(ctl, address);
    const uint8_t v = read_phase(ctl);
    if (g_bus_trace != nullptr)
        bus_trace_line('R', address, v);
    return v;
}

uint8_t bus_in_na()
{
    const uint8_t v = read_phase(cycle_ctl());
    if (g_bus_trace != nullptr)
        bus_trace_line('R', g_addressed, v);
    return v;
}

uint16_t bus_port_base()
{
    return bus_link().iolpt;
}

void port_idle()
{
    port_out(data_port(), 0x00);
    port_out(control_port(), 0x00);
}

void port_reset()
{
    port_out(control_port(), ctl::kInitInactive);
    port_out(data_port(), 0x00);
    for (int i = 0; i < 2; ++i) {
        port_out(data_port(), 0xFF);
        sleep_ms(1);
        port_out(data_port(), 0x00);
        sleep_ms(1);
    }
    sleep_ms(100);
    port_idle();
}

void announce_mode()
{
    if (announces_8bit(bus_link().io_status))
        bus_out(reg::kMode8Bit, 0x01);
    else
        bus_out(reg::kModeNibble, 0x00);
    if (!newer_family(bus_link())) {
        bus_out(reg::kOld03, 0x00);
        bus_out(reg::kOld05, 0x00);
    }
}

void set_irq_bit(int flag)
{
    if (flag == 1)
        bus_link().io_status |= ctl::kIrqEnable;
    else
        bus_link().io_status &= static_cast<uint8_t>(~ctl::kIrqEnable);
    announce_mode();
}

void box_reset_pulse()
{
    bus_out(reg::kReset, 0x01);
    bus_out(reg::kReset, 0x00);
    sleep_ms(1);
}

void set_test_line(int on)
{
    if (on != 0)
        bus_out(reg::kTestOn, 0x01);
    else
        bus_out(reg::kTestOff, 0x00);
}

int ack_is_low()
{
    return (port_in(status_port()) & st::kAck) == 0 ? 1 : 0;
}

// Returns 1 only when the acknowledge input reads low 250 ms after the test line is switched on
// and high 10 ms after it is switched off.
int link_test()
{
    set_test_line(1);
    sleep_ms(250);
    set_test_line(0);
    sleep_ms(250);
    set_test_line(1);
    sleep_ms(250);
    if (ack_is_low() != 1)
        return 0;
    set_test_line(0);
    sleep_ms(10);
    return ack_is_low() == 0 ? 1 : 0;
}

// The control byte goes first, then the low and the high byte to the same data register: 1234h
// goes out as 34h, then 12h.
void outbyte_word(uint8_t control_reg, uint8_t control_value, uint8_t data_reg, uint16_t value)
{
    bus_out(control_reg, control_value);
    bus_out(data_reg, static_cast<uint8_t>(value & 0xFF));
    bus_out(data_reg, static_cast<uint8_t>(value >> 8));
}
