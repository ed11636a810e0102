/*
 * Maps the setup dialog's port choices to port addresses and back, and reads the program's
 * argument text: join_args builds it from argv, split_blanks cuts it into words, and
 * apply_command_line changes port, port choice and reference voltage only for a five-word line
 * whose third word is KPRZ.
 */
#include "cmdline.h"

#include <cfloat>
#include <cmath>

#include "c_numbers.h"

namespace quorin {

int32_t port_from_choice(int32_t choice)
{
    switch (choice) {
    case kChoice378: return 0x378;
    case kChoice3BC: return 0x3BC;
    case kChoice278: return 0x278;
    default: return 0;
    }
}

void choice_from_port(int32_t port, int32_t& choice)
{
    switch (port) {
    case 0x378: choice = kChoice378; break;
    case 0x3BC: choice = kChoice3BC; break;
    case 0x278: choice = kChoice278; break;
    default: break;
    }
}

std::vector<std::string> split_blanks(std::string_view args)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < args.size()) {
        while (i < args.size() && args[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < args.size() && args[i] != ' ')
            ++i;
        if (i > start)
            tokens.emplace_back(args.substr(start, i - start));
    }
    return tokens;
}

CommandLineKind apply_command_line(std::string_view args, int32_t& port, int32_t& port_choice, float& ref_voltage)
{
    if (args.empty())
        return CommandLineKind::Empty;
    const auto t = split_blanks(args);
    // The comparison is case-sensitive, so a third word "kprz" makes the line count as Other and
    // changes nothing.
    if (t.size() != 5 || t[2] != "KPRZ")
        return CommandLineKind::Other;
    // a token counts only when it reads whole, in C notation
    if (const auto hex = read_unsigned(t[0], 16, 0xFFFFFFFFu))
        port = static_cast<int32_t>(static_cast<uint32_t>(*hex));
    // This runs even when the hex word did not read, so the choice follows whatever port already
    // holds.
    choice_from_port(port, port_choice);
    // A value beyond float's range is refused rather than turned into infinity; e.g. "1e39" leaves
    // ref_voltage unchanged.
    if (const auto volts = read_decimal(t[1], false); volts && std::fabs(*volts) <= static_cast<double>(FLT_MAX))
        ref_voltage = static_cast<float>(*volts);
    return CommandLineKind::Kprz;
}

std::string join_args(int argc, char** argv)
{
    std::string s;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            s += ' ';
        s += argv[i];
    }
    return s;
}

}  // namespace quorin
