// The instrument language as the server reads it: a message (one line) is
// split into program units at ';', each unit into its header and its
// parameters. Headers are matched against patterns written in the usual
// way ("MEASure:VOLTage[:DC]?", upper case = the short form, [] = optional
// nodes, "#" = a numeric suffix). Parameters are read with from_chars, in
// the C notation whatever locale the process has.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

// Errors of the instrument language: the code and its standard text.
struct Error {
    int code = 0;
    std::string text;   // "Syntax error", or "Execution error;<detail>"
};

Error error(int code, std::string_view detail = {});

// One program unit: "*IDN?", ":SOUR1:VOLT 2.5", "MEAS:VOLT? (@in0,in1)".
struct Unit {
    bool common = false;          // "*XXX"
    bool rooted = false;          // began with ':'
    bool query = false;           // ended in '?'
    std::vector<std::string> nodes;      // header nodes as typed
    std::vector<std::string> params;     // parameters, blanks around them removed
};

// Splits a message at the ';' outside quotes and parentheses. Empty units
// (blanks only) are left out.
std::vector<std::string_view> split_units(std::string_view message);
// Reads one unit; a malformed header or parameter list is -102.
std::optional<Unit> parse_unit(std::string_view text, Error* err);

// A header pattern: nodes with their short and long forms.
struct PatternNode {
    std::string long_form;    // "MEASURE"
    std::string short_form;   // "MEAS"
    bool optional = false;
    bool suffix = false;      // takes a numeric suffix ("SOURce#")
};
struct Pattern {
    std::vector<PatternNode> nodes;
    bool query = false;
    bool common = false;
};
Pattern compile_pattern(std::string_view text);

// Matches the typed nodes against pattern; the numeric suffix of a "#" node
// goes to *suffix (1 when none was typed). Case does not matter.
bool matches(const Pattern& p, const std::vector<std::string>& nodes, bool query, bool common, int* suffix);

// Parameter readers. A number must read whole: "2.5", "-1", "+3E-3", ".5";
// not "2,5", "1.5V", "nan", "inf". Returns nothing otherwise.
std::optional<double> read_number(std::string_view text);
// An integer (a number with no fraction) in [lo, hi]; out of range and
// fractions are told apart by the caller through read_number.
std::optional<int64_t> read_integer(std::string_view text);
// A character parameter against choices given as patterns ("POSitive"):
// the index of the choice, or nothing.
std::optional<size_t> read_choice(std::string_view text, const std::vector<std::string>& choices);
// A channel list "(@in0,in1)" or "(@in0:in3)": the names inside, lower
// case, ranges of "inN" expanded. Nothing when it is not a list.
std::optional<std::vector<std::string>> read_channel_list(std::string_view text);

// Reply numbers: NR1 ("42"), NR3 ("7.5E-01", the shortest text that reads
// back as exactly this float).
std::string nr1(int64_t v);
std::string nr3(float v);
// An IEEE 488.2 definite-length block: "#<digits><length><bytes>".
std::string definite_block(std::string_view bytes);

}  // namespace scpi
