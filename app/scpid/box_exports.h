// The server's box: the library's exports, one box per process.
#pragma once
#include <memory>

#include "box.h"

namespace scpid {

std::unique_ptr<Box> make_export_box();

// Releases the box (outputs to 0 V, counters stopped) when the server ends.
void release_export_box();

}  // namespace scpid
