// The library's records, split by owner: the link to the box (port,
// transfer mode, wait state, device code), the calibration (the values of
// the parameter record), and the registration (sink, data directory, port
// access). One instance of each stands behind the exports (bus/device.h);
// internal functions take the record they need.
#pragma once
#include <cstdint>
#include "tarvenix.h"

constexpr uint16_t kNoBox = 0xFFFF;          // iolpt when no box is initialised
constexpr int kDirCapacity = 260;            // capacity of dll_dir, terminating zero included

struct Link {
    uint16_t iolpt;          // port base, FFFFh = no box
    uint16_t rev_dev;        // device code: 11h/12h older family, >= 1000h with EEPROM
    uint8_t io_status;       // control image + mode flags: 04h nibble, A4h 8-bit
    uint8_t io_wait;         // iterations of the read busy-wait
};

// The box's calibration, as the parameter record carries it (EEPROM
// 0Eh-4Fh, the parameter file) beside the link's own fields; R_UM_* are the
// comparator codes of the last reference calibration and are not stored.
struct Calibration {
    uint16_t reserved_0E;    // carried word at EEPROM 0Eh
    float UM_1, UM_m;
    float U0_1, U0_m, U1_1, U1_m;
    uint16_t R_UM_2V5, R_UM_10V;
    float ADx1Zero, ADx10Zero, ADx100Zero;
    float ADx1VoltProDigit;
    float DA0Lc, DA1Lc;
    float DA0VoltProDigit, DA1VoltProDigit;
};

struct Registration {
    MessageSink msg_sink;    // null: no texts delivered
    char dll_dir[kDirCapacity]; // data directory, ends with '/'
    int32_t par_written;     // 1 after the parameter file was written since registration
    int32_t drv_is_nt;       // kept for the record layout; always 1 here (per-port grants)
    intptr_t drv_handle;     // non-zero while port access is open
};

struct Device {
    Link link;
    Calibration cal;
    Registration reg;
};

// Device codes from 1000h on are the newer family: port-side logic, EEPROM.
constexpr uint16_t kNewerFamily = 0x1000;
constexpr bool newer_family(uint16_t rev_dev) { return rev_dev >= kNewerFamily; }
constexpr bool newer_family(const Link& link) { return newer_family(link.rev_dev); }

// The registers of the box's parallel port.
constexpr uint16_t data_port(const Link& link) { return link.iolpt; }
constexpr uint16_t status_port(const Link& link) { return static_cast<uint16_t>(link.iolpt + 1); }
constexpr uint16_t control_port(const Link& link) { return static_cast<uint16_t>(link.iolpt + 2); }

// Two tests of the transfer-mode bits A0h of io_status that differ on
// purpose; do not make them one. A read cycle takes the data lines as soon
// as either bit is set (an io_status with only one of them still reads
// 8 bits), while the box is told 8-bit mode only when both are set (A4h).
constexpr uint8_t kModeBits = 0xA0;
constexpr bool reads_8bit(uint8_t io_status) { return (io_status & kModeBits) != 0; }
constexpr bool announces_8bit(uint8_t io_status) { return (io_status & kModeBits) == kModeBits; }

