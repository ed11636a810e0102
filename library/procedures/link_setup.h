// Finding the box on a port, classifying the port, tuning the link's wait
// state and reading the device code.
#pragma once
#include <cstdint>

#include "bus/state.h"

// Link status word: result of link_setup and link_check.
namespace link_status {
constexpr uint16_t kPortKind = 0x0007;     // 1 output-only port, 2 bidirectional
constexpr uint16_t kPortLogic = 0x0008;    // port-side logic loaded and answering
constexpr uint16_t kNoBitstream = 0x0010;  // port-side logic bitstream missing
constexpr uint16_t kNibbleOk = 0x0020;     // nibble mode passed the tuning
constexpr uint16_t kByteOk = 0x0040;       // 8-bit mode passed; link left in 8-bit mode
constexpr uint16_t kFailed = 0x0100;       // link test failed or wrong device code
constexpr uint16_t kNoPort = 0x0200;       // no usable parallel port (alone)
}  // namespace link_status

constexpr uint16_t kBlankEepromCode = 0x1001;
// Register test repetitions per wait state of the tuning.
constexpr int32_t kTuneRepetitions = 0x7FFF;

// The search takes the port: neither kFailed nor kNoPort, and not all three
// of 20h, 40h and 80h set together.
constexpr bool link_found(uint16_t status) { return (status & 0x3E0) < 0xE0; }
// Neither read mode passed the tuning: the link is unusable.
constexpr bool link_unusable(uint16_t status)
{
    return (status & (link_status::kNibbleOk | link_status::kByteOk | 0x80)) == 0;
}

// The link functions work on the link the bus drives (dev.link, link):
// they set its port, transfer mode, wait state and device code.
// link_setup also clears the reference-source values of dev.cal and takes
// the bitstream from dev.reg's directories.
uint16_t link_setup(Device& dev, uint16_t port, const char* file, int lsb_first, uint16_t expected);
uint16_t link_check(Link& link, uint8_t reg, uint8_t mask, uint16_t status, uint16_t expected);
// 0 when invalid.
uint16_t read_device_code(const Link& link);
// 0 no port, 1 output-only, 2 bidirectional.
int port_test();
// Repetitions not completed, the failing one counted (0 = all passed).
int32_t register_test(uint8_t reg, uint8_t mask, int32_t repetitions);
// 0 when a stable wait state was found (io_wait in the middle of the first
// five passing ones), else the sum of the last five register_test results.
int32_t tune_wait(Link& link, uint8_t reg, uint8_t mask, int32_t repetitions, int restart);
