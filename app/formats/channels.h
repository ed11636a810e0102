// The channel names of the tool, its files and the Python package, and
// what stands behind each: a multiplexer code of the converter (low nibble
// the + input, high nibble the - input: 0-B the external inputs, C = AO1,
// D = AO2, E = the converter's reference, F = ground) or the supply voltage,
// which the comparators measure instead of the converter.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvfmt {

enum class Source { converter, supply };

struct Channel {
    std::string name;
    Source source = Source::converter;
    uint8_t mux = 0xFF;      // converter channels only
    const char* unit = "V";
};

// "in0".."in11", "ref", "zero", "ao1", "ao2", "udc" (exact spelling).
std::optional<Channel> channel_by_name(std::string_view name);
// Every name, in the order above (for help texts and completion).
const std::vector<std::string>& channel_names();

}  // namespace tvfmt
