// The test command interpreter: one table of commands (character, argument
// format, help line, handler), so that help, parsing and dispatch agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interpreter_host.h"

namespace quorin {

struct CommandArgs;

class Interpreter {
public:
    explicit Interpreter(InterpreterHost& host) : host_(host) {}

    // ExecuteCommand: upper-cases a-z, takes the first character as the
    // command, replaces it by a blank and reads the arguments from the whole
    // text. `text` is at most 254 characters (longer is cut).
    void execute(std::string_view text);
    // The help lines, one append each.
    void show_help();

    // The range an argument must lie in: the width it is passed on with.
    enum class Range : unsigned char {
        U8,    // 0..FFh
        U16,   // 0..FFFFh
        I32,   // a 32-bit signed value (an unsigned conversion: 0..7FFFFFFFh)
        U32,   // 0..FFFFFFFFh
        F32,   // a finite 32-bit float
    };
    struct Command {
        char ch;                 // the command character (A7h for the rate search)
        const char* format;      // C conversions of its arguments (%u %x %li %lu %f), nullptr = none
        int arg_count;           // conversions the format must fill
        Range range[4];          // each argument's range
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
    // Asks before a call that cannot be stopped and takes longer than a
    // minute (`seconds` estimated); false = the user said No (noted in the console).
    bool confirm_long_call(double seconds, const char* what);
    // Seconds that `conversions` A/D conversions take at (gain, mux), from the
    // time of a few measured ones; 0 for counts too small to matter.
    double conversions_seconds(uint8_t gain, uint8_t mux, double conversions);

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
    InterpreterHost& host_;
};

}  // namespace quorin
