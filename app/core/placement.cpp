/*
 * Loads and stores a Placement as ten integers in section "Settings", and tests whether its
 * rectangle meets the screen. kFields pairs each key with a pointer to a member of Placement, so
 * loading and storing use the same keys in the same order.
 */
#include "placement.h"

#include <algorithm>

namespace quorin {

namespace {
constexpr const char* kSection = "Settings";

struct Field {
    const char* key;
    int32_t Placement::*member;
};
// The order here is the order keys are read and written. A key added here is loaded and stored
// with no other change.
constexpr Field kFields[] = {
    {"wp.showCmd", &Placement::show_cmd},         {"wp.flags", &Placement::flags},
    {"wp.ptMinPosition.x", &Placement::min_x},    {"wp.ptMinPosition.y", &Placement::min_y},
    {"wp.ptMaxPosition.x", &Placement::max_x},    {"wp.ptMaxPosition.y", &Placement::max_y},
    {"wp.left", &Placement::left},                {"wp.top", &Placement::top},
    {"wp.right", &Placement::right},              {"wp.bottom", &Placement::bottom},
};
}  // namespace

std::optional<Placement> load_placement(Frontend& fe)
{
    Placement p;
    for (const auto& f : kFields) {
        const auto v = fe.setting_int(kSection, f.key);
        // A key that is missing ends the load at once, and the partly filled Placement is dropped.
        if (!v)
            return std::nullopt;
        p.*f.member = *v;
    }
    return p;
}

void store_placement(Frontend& fe, const Placement& p)
{
    for (const auto& f : kFields)
        fe.set_setting_int(kSection, f.key, p.*f.member);
}

bool placement_on_screen(const Placement& p, int screen_width, int screen_height)
{
    // The rectangle is clipped to the screen and must stay non-empty. With left -50, right 300 and
    // width 1024, l = 0 and r = 300, so it counts as on screen. With left 1100, l = 1100 and r =
    // 1024, so it does not.
    const int l = std::max(p.left, 0), t = std::max(p.top, 0);
    const int r = std::min(p.right, screen_width), b = std::min(p.bottom, screen_height);
    return l < r && t < b;
}

}  // namespace quorin
