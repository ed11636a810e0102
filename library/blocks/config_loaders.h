// Loaders of the box's programmable logic devices. Each clocks a bitstream
// file from the registration's data directory (or the bitstream
// directories) into one device; the bytes are opaque
// and go out in file order. The four loaders are exports (tarvenix.h):
//
//   lcaLPTsetup (file, lsb_first) -> 8 answering, 0 silent, 10h file missing
//       port-side logic, straight on the port's data lines
//   lcasetup (file)               -> 0 DONE high, 1 no reset, 2 file missing, 3 DONE low
//       board 007 logic, serially through register 12h
//   lcasetup_013 (file)           -> as lcasetup
//       013 logic, byte-wide through registers 10h and 05h
//   lcaMM0setup (file, lsb_first) -> 8 card found, 0 absent, 10h file missing (silent)
//       expansion card logic, serially through register DFh
//
// Each reads its whole file before it touches the box: a file that is
// missing or cannot be read gives the file result with no port access, and
// the device keeps what it had loaded.
#pragma once
#include "bus/regs.h"
#include "bus/state.h"
#include "tarvenix.h"
#include <cstdint>
#include <string>
#include <vector>

// Largest bitstream a loader accepts. Real designs are a few ten kilobytes;
// anything far larger is not a bitstream and would only be clocked for minutes.
constexpr size_t kMaxBitstreamBytes = 16u << 20;

enum class BitstreamRead {
    Ok,
    Missing,   // cannot be opened, not a regular file, or too large
    Short,     // fewer bytes arrived than the file's length promised
};

// Reads a bitstream file whole: at most as many bytes as the file held when
// it was opened. Never blocks on a pipe or a device node. A file that cannot
// be read, or that ends before its header says, is told with its path through
// the diagnostic channel (the device then rejects a cut file as it would).
BitstreamRead read_bitstream(const std::string& path, std::vector<uint8_t>* bytes);
// The length a bitstream file announces in its header (0: no header of ours).
size_t bitstream_promised_length(const std::vector<uint8_t>& bytes);

// The loaders behind the exports of the same results (see above).
uint16_t load_port_logic(const Registration& reg, const char* file, int32_t lsb_first);
int32_t load_main_logic(const Registration& reg, const char* file);
uint16_t load_card_logic(const Registration& reg, const char* file, int32_t lsb_first);

// The work of the exports lcasetup_013
// (without the export lock; the exports themselves are in abi/exports.cpp).
int32_t load_logic013(const Registration& reg, const char* file);
