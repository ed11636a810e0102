// The program's command line with arbitrary bytes: the split at blanks, the
// five-token "KPRZ" form with its hexadecimal port and float reference
// voltage, and the port choice <-> address mapping. Checks what callers rely
// on: tokens are non-empty and blank-free and give back the text, a choice
// is only ever set to one of the three fixed ports, and it maps back to the
// same address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view args(reinterpret_cast<const char*>(data), size);

    const auto tokens = quorin::split_blanks(args);
    std::string joined;
    for (const auto& t : tokens) {
        if (t.empty() || t.find(' ') != std::string::npos)
            std::abort();
        joined += t;
    }
    std::string no_blanks;
    for (char c : args)
        if (c != ' ')
            no_blanks += c;
    if (joined != no_blanks)
        std::abort();

    // the start values of the main window
    int32_t port = 0x278, choice = quorin::kChoiceSearch;
    float ref = 0.0f;
    const auto kind = quorin::apply_command_line(args, port, choice, ref);
    if ((kind == quorin::CommandLineKind::Empty) != args.empty())
        std::abort();
    if (kind != quorin::CommandLineKind::Kprz) {
        if (port != 0x278 || choice != quorin::kChoiceSearch || ref != 0.0f)
            std::abort();
        return 0;
    }
    if (tokens.size() != 5 || tokens[2] != "KPRZ")
        std::abort();
    if (choice != quorin::kChoiceSearch && quorin::port_from_choice(choice) != port)
        std::abort();
    int32_t again = quorin::kChoiceSearch;
    quorin::choice_from_port(quorin::port_from_choice(choice), again);
    if (again != choice)
        std::abort();
    return 0;
}
