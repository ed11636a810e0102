// Copies the parameter file, the per-port time-stamp file and the bitstream
// files from the library's directory into the directory of another
// measurement program, which then finds them next to its own copy of the
// library.
#pragma once
#include <cstdint>

#include "bus/state.h"
#include "tarvenix.h"

constexpr int kExportPathCapacity = 260;   // every path, terminating zero included

// The per-port file of the box's port ("AD.378", "AD.3BC", "AD.278"), or
// null for any other iolpt.
const char* port_file_name(uint16_t iolpt);

// The work of the exports CopyParaAndLcbFiles2DiademDir
// (without the export lock; the exports themselves are in abi/exports.cpp).
// The files come from reg's directories; port names the per-port file.
int32_t copy_to_diadem_dir(const Registration& reg, uint16_t port, const char* target);
