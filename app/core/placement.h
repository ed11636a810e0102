// The window placement in section "Settings" (ten "wp." integers).
#pragma once

#include <optional>

#include "frontend.h"

namespace quorin {

// All ten values, or nullopt when one is missing.
std::optional<Placement> load_placement(Frontend& fe);
void store_placement(Frontend& fe, const Placement& p);
// Whether the stored normal rectangle meets the screen (0, 0, width, height).
bool placement_on_screen(const Placement& p, int screen_width, int screen_height);

}  // namespace quorin
