// The box's registers as the simulated box answers them: what each address
// is to the block behind it, and the bits that block looks at. One section
// per block, the sections in the order of their lowest register, each
// sorted by address. A register that more than one block answers appears in
// every section that answers it; the register table in box.cpp
// (Box::map_registers) names the order in which a read passes through them.
//
// The PC's parallel port is not a box register: its lines, which the box
// decodes, come first.
#pragma once
#include <cstdint>

namespace tvsim::reg {

// The PC's parallel port, as the box sees its lines (offsets from the base).
namespace port {
constexpr int kData = 0;      // data lines: address, data and configuration bits
constexpr int kStatus = 1;    // inputs the box drives
constexpr int kControl = 2;   // strobes
constexpr int kRange = 3;     // registers per port

// Control register: the bus strobes (the box acts on the rising edge) and
// the direction bit of a bidirectional port.
constexpr uint8_t kWriteStrobe = 0x01;
constexpr uint8_t kReadStrobe = 0x02;
constexpr uint8_t kAddressStrobe = 0x08;
constexpr uint8_t kLinesReleased = 0x20;   // the port stops driving the data lines

// Status register: an idle port with no box pulls acknowledge high and
// reads 7Fh; the box drives a nibble read on bits 5, 4, 3 and 7 and its
// test line on acknowledge (bit 6, low = asserted).
constexpr uint8_t kIdle = 0x7F;
constexpr uint8_t kNibbleBits = 0xB8;
constexpr uint8_t kAck = 0x40;
constexpr uint8_t kFlakyLine = 0x20;       // nibble bit 3: the line a flaky cable upsets

// Data lines during a nibble read: which half of the value is driven.
constexpr uint8_t kHighNibble = 0x01;

// Data lines while the port-side logic is not configured: its
// configuration pins.
constexpr uint8_t kCfgData = 0x01;
constexpr uint8_t kCfgProgram = 0x02;   // a falling edge clears the device and starts a load
constexpr uint8_t kCfgClock = 0x04;     // data taken on the rising edge
}  // namespace port

// BoxControl: the link and control registers.
namespace control {
constexpr uint8_t kFirst = 0x00;        // 00h-07h answer to this block
constexpr uint8_t kMode8Bit = 0x00;     // write: reads from now on 8 bits on the data lines
constexpr uint8_t kModeNibble = 0x01;   // write: reads from now on a nibble at a time
constexpr uint8_t kReset = 0x02;        // write bit 0: box reset pulse (bits 7-6: the EEPROM's lines)
constexpr uint8_t kResetPulse = 0x01;
// 03h-05h: written around the older family's address scan, nothing to model
// (05h is also the 013 device's configuration byte).
constexpr uint8_t kTestLineOn = 0x06;   // write: the box pulls acknowledge low
constexpr uint8_t kTestLineOff = 0x07;  // write: acknowledge released
constexpr uint8_t kLast = 0x07;
constexpr uint8_t kBoxControl = 0x13;   // reads back what was written, bit 7 forced to 1
constexpr uint8_t kBoxControlReads = 0x80;
}  // namespace control

// Eeprom24c02: the two-wire lines of the identity EEPROM (open drain).
namespace eeprom {
constexpr uint8_t kLines = 0x02;        // write (shared with the reset pulse)
constexpr uint8_t kPullClockLow = 0x40;
constexpr uint8_t kPullDataLow = 0x80;
constexpr uint8_t kDataIn = 0x12;       // read (shared with DONE and the comparators)
constexpr uint8_t kDataInBit = 0x02;    // the data line as it is (wired AND)
}  // namespace eeprom

// Logic013: the 013 logic device, configured a byte per strobe.
namespace logic013 {
constexpr uint8_t kDataByte = 0x05;     // write: the configuration byte of the next strobe
constexpr uint8_t kControl = 0x10;      // write: pins; read: status (replaces the P0 latch)
constexpr uint8_t kStrobe = 0x01;       // write: byte taken on the rising edge
constexpr uint8_t kProgram = 0x02;      // write: 1 clears the device, 0 releases it
constexpr uint8_t kLoading = 0x0C;      // write: both set while loading
constexpr uint8_t kDone = 0x01;         // read
constexpr uint8_t kInitHigh = 0x02;     // read: /INIT, low while the device clears itself
}  // namespace logic013

// DigitalPorts: the box's own digital ports.
namespace digital {
constexpr uint8_t kP0 = 0x10;           // output latch, reads back (the newer family's test register)
constexpr uint8_t kP1 = 0x11;           // inputs
constexpr uint8_t kP0SupplySwitch = 0x80;   // later revisions: the supply divider is on while set
}  // namespace digital

// MainLogic: the logic device of board 007, configured serially.
namespace main_logic {
constexpr uint8_t kConfig = 0x12;       // write: pins; read: DONE (shared with the EEPROM and the comparators)
constexpr uint8_t kData = 0x01;         // write
constexpr uint8_t kClock = 0x02;        // write: data taken on the rising edge
constexpr uint8_t kLoading = 0x04;      // write: set while loading
constexpr uint8_t kProgram = 0x08;      // write: active low, held 1
constexpr uint8_t kDone = 0x08;         // read
constexpr uint8_t kScratch = 0xA0;      // a scratch register while any 007 design runs
}  // namespace main_logic

// RefSources: the comparators and the reference timer block (8254 format).
namespace refs {
constexpr uint8_t kComparators = 0x12;  // read (shared with the EEPROM and DONE): UM above ...
constexpr uint8_t kCmpSupply = 0x01;    // ... the divided supply
constexpr uint8_t kCmp2V5 = 0x10;       // ... the 2.5 V reference
constexpr uint8_t kCmp10V = 0x20;       // ... the 10 V reference
constexpr uint8_t kCmpU0 = 0x40;        // ... U0
constexpr uint8_t kCmpU1 = 0x80;        // ... U1
constexpr uint8_t kCount0 = 0x14;       // counter 0: U0
constexpr uint8_t kCount1 = 0x15;       // counter 1: U1
constexpr uint8_t kCount2 = 0x16;       // counter 2: UM and the sampling clock
constexpr uint8_t kControl = 0x17;      // control words
}  // namespace refs

// Sampler: the transient sampling mode. It watches the sampling clock's
// count and the gain registers, and in sampling mode answers E4h/E5h itself
// (E4h bits 3-0 then the sample counter).
namespace sampler {
constexpr uint8_t kClockCount = 0x16;   // reference counter 2: a load restarts the clock
constexpr uint8_t kClockControl = 0x17;
constexpr uint8_t kFirst = 0xE0;        // E0h-E5h: the converter's registers
constexpr uint8_t kLast = 0xE5;
constexpr uint8_t kMode = 0xFC;
constexpr uint8_t kOn = 0x02;
}  // namespace sampler

// TimerBlock: the measurement timer of board 007 (8254 format), there only
// while design 007CA003 or 007CA004 is loaded.
namespace timers {
constexpr uint8_t kCount0 = 0x18;
constexpr uint8_t kCount2 = 0x1A;
constexpr uint8_t kControl = 0x1B;
constexpr uint8_t kModeGate = 0xF8;     // write: time base and phase, or software clocks; read: state
constexpr uint8_t kFreqStart = 0xF9;    // write: triggers the frequency gate (counter 1)
// F8h under 007CA003: bits 3-2 time base, bits 1-0 the phase (3 = hold).
constexpr uint8_t kHold = 0x03;
constexpr int kTimeBaseShift = 2;
constexpr uint8_t kRunning = 0x01;      // read: pulse-width measurement running
constexpr uint8_t kGateOpen = 0x02;     // read: frequency gate open
// F8h under 007CA004: per counter, A switches its clock to the software
// clock B; the join bit clocks a counter by the reloads of the one below.
constexpr uint8_t kSoftA[3] = {0x01, 0x04, 0x10};
constexpr uint8_t kSoftB[3] = {0x02, 0x08, 0x20};
constexpr uint8_t kJoin[3] = {0x00, 0x40, 0x80};
}  // namespace timers

// ExpansionDac: the expansion card's eight D/A channels (while its logic is loaded).
namespace expansion_dac {
constexpr uint8_t kChannel1Low = 0xC0;  // channel n: C0h + 2(n-1) low byte, next register high byte
constexpr uint8_t kChannel8High = 0xCF;
constexpr uint8_t kUpdate = 0xD0;       // read: written codes take effect
}  // namespace expansion_dac

// ExpansionPorts: the expansion card's digital ports (while its logic is loaded).
namespace expansion_ports {
constexpr uint8_t kPort1 = 0xD8;
constexpr uint8_t kPort2 = 0xD9;
constexpr uint8_t kPort3 = 0xDA;
constexpr uint8_t kDirection = 0xDF;    // write bits 0-3, 1 = output (shared with the card's logic)
constexpr uint8_t kDirectionBits = 0x0F;
}  // namespace expansion_ports

// ExpansionCard: the card's logic device and its probe bit.
namespace expansion {
constexpr uint8_t kCard = 0xDF;         // shared with the port directions
constexpr uint8_t kSetupFirst = 0x40;   // written, then kSetupSecond: set-up mode
constexpr uint8_t kSetupSecond = 0x80;
constexpr uint8_t kCfgData = 0x01;      // set-up mode
constexpr uint8_t kCfgProgram = 0x02;   // set-up mode, active low
constexpr uint8_t kCfgClock = 0x04;     // set-up mode, data taken on the rising edge
constexpr uint8_t kProbe = 0x10;        // configured: latched and read back
}  // namespace expansion

// Adc: the 12-bit converter.
namespace adc {
constexpr uint8_t kGain1 = 0xE0;        // write: multiplexer code, starts a conversion at gain 1
constexpr uint8_t kGain10 = 0xE1;
constexpr uint8_t kGain100 = 0xE2;
constexpr uint8_t kStatus = 0xE4;       // read: bits 7-4 result bits 3-0, bit 0 ready
constexpr uint8_t kHigh = 0xE5;         // read: result bits 11-4
constexpr uint8_t kReady = 0x01;
// Multiplexer inputs (a code's low nibble is the + input, its high nibble
// the - input); 0-B are the external inputs.
constexpr int kInputAo1 = 0x0C;
constexpr int kInputAo2 = 0x0D;
constexpr int kInputReference = 0x0E;
constexpr int kInputGround = 0x0F;
}  // namespace adc

// Dac: the D/A outputs AO1 and AO2.
namespace dac {
constexpr uint8_t kAo1Low = 0xE8;       // low byte, then E9h high byte
constexpr uint8_t kAo2Low = 0xEA;       // low byte, then EBh high byte
constexpr uint8_t kAo2High = 0xEB;
constexpr uint8_t kUpdate = 0xEC;       // read: both outputs take their codes
}  // namespace dac

}  // namespace tvsim::reg
