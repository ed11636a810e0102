// The test command interpreter: one table of commands (character, argument
// format, help line, handler), so that help, parsing and dispatch agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

class App;
struct CommandArgs;

class Interpreter {
public:
    explicit Interpreter(App& app) : app_(app) {}

    // ExecuteCommand: upper-cases a-z, takes the first character as the
    // command, replaces it by a blank and reads the arguments from the whole
    // text. `text` is at most 254 characters (longer is cut).
    void execute(std::string_view text);
    // The help lines, one append each.
    void show_help();

    struct Command {
        char ch;                 // the command character (A7h for the rate search)
        const char* format;      // sscanf conversions of its arguments, nullptr = none
        int arg_count;           // conversions the format must fill
        const char* help;        // its line of the help text
        void (Interpreter::*run)(const CommandArgs&);
    };
    static const Command* find(char ch);
    static const Command* table(std::size_t* count);

private:
    void append(const char* text);
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Looping frame: progress window, passes with the 100 ms wait and a
    // progress step every 10 passes. `pass` returns false to end the command.
    template <class Pass> void loop(Pass pass);
    bool cancelled();   // the cancel check: appends "\n" when it reports a cancel

    void cmd_help(const CommandArgs&);
    void cmd_ad_stat(const CommandArgs&);
    void cmd_find_rate(const CommandArgs&);
    void cmd_sample_files(const CommandArgs&);
    void cmd_u0(const CommandArgs&);
    void cmd_u1(const CommandArgs&);
    void cmd_udc(const CommandArgs&);
    void cmd_p0_out(const CommandArgs&);
    void cmd_p1_in(const CommandArgs&);
    void cmd_kestel_dir(const CommandArgs&);
    void cmd_kestel_out(const CommandArgs&);
    void cmd_kestel_in(const CommandArgs&);
    void cmd_adv(const CommandArgs&);
    void cmd_advm(const CommandArgs&);
    void cmd_temperature(const CommandArgs&);
    void cmd_ref_voltage(const CommandArgs&);
    void cmd_da(const CommandArgs&);
    void cmd_kestel_da(const CommandArgs&);
    void cmd_it1(const CommandArgs&);
    void cmd_pwm_mode(const CommandArgs&);
    void cmd_pulse_width(const CommandArgs&);
    void cmd_frequency(const CommandArgs&);
    void cmd_counter_mode(const CommandArgs&);
    void cmd_count16(const CommandArgs&);
    void cmd_count32(const CommandArgs&);

    static const Command kCommands[];
    App& app_;
};

}  // namespace quorin
