// The program's command line and the port choice <-> address mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// Port choices of the setup dialog.
enum PortChoice : int32_t { kChoice378 = 0, kChoice3BC = 1, kChoice278 = 2, kChoiceSearch = 3 };

// 0 -> 378h, 1 -> 3BCh, 2 -> 278h; anything else -> 0 (no address).
int32_t port_from_choice(int32_t choice);
// 378h -> 0, 3BCh -> 1, 278h -> 2; any other address leaves `choice` unchanged.
void choice_from_port(int32_t port, int32_t& choice);

// Splits at single blanks; runs of blanks give no empty tokens.
std::vector<std::string> split_blanks(std::string_view args);

enum class CommandLineKind { Empty, Kprz, Other };

// Applies the argument text (everything after the program name and its
// blanks): five tokens with the third "KPRZ" read port (hex) and reference
// voltage (float) into the fields; a token that does not read leaves its
// field as it was. Returns which case applied.
CommandLineKind apply_command_line(std::string_view args, int32_t& port, int32_t& port_choice, float& ref_voltage);

// Joins argv[1..] with single blanks, as the argument text of the program.
std::string join_args(int argc, char** argv);

}  // namespace quorin
