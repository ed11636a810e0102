/*
 * Builds the channel table once, on first use, and answers lookups by exact name and the list of
 * names in table order from it.
 */
#include "channels.h"

namespace tvfmt {

namespace {

constexpr uint8_t kGround = 0xF;

std::vector<Channel> make_table()
{
    std::vector<Channel> t;
    for (int i = 0; i < 12; ++i)
        t.push_back({"in" + std::to_string(i), Source::converter, static_cast<uint8_t>(kGround << 4 | i), "V"});
    // Reference in the low nibble against ground in the high one.
    t.push_back({"ref", Source::converter, 0xFE, "V"});
    // ground against ground: the converter's zero
    t.push_back({"zero", Source::converter, 0xFF, "V"});
    t.push_back({"ao1", Source::converter, 0xFC, "V"});
    t.push_back({"ao2", Source::converter, 0xFD, "V"});
    // The supply channel is not read by the converter, so its mux value is not used.
    t.push_back({"udc", Source::supply, 0xFF, "V"});
    return t;
}

const std::vector<Channel>& table()
{
    // Built once on first call, then shared by every lookup.
    static const std::vector<Channel> t = make_table();
    return t;
}

}  // namespace

std::optional<Channel> channel_by_name(std::string_view name)
{
    for (const Channel& c : table())
        if (c.name == name)
            return c;
    return std::nullopt;
}

const std::vector<std::string>& channel_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Channel& c : table())
            n.push_back(c.name);
        return n;
    }();
    return names;
}

}  // namespace tvfmt
