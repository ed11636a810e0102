// The text of boxes/default.box, compiled in (generated at configure time).
#pragma once

namespace tvsim {
extern const char kDefaultBoxText[];
}  // namespace tvsim
