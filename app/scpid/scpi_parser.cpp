/*
 * Parses and formats the instrument command language. A message is cut into units at semicolons
 * outside quotes and parentheses, and each unit into header nodes and comma-separated parameters.
 * Typed headers are then matched, ignoring case, against patterns compiled with short forms,
 * optional nodes and numeric suffixes. Patterns and choice lists share one rule: the upper-case
 * letters and digits of a word form its short form, and the whole word upper-cased forms its long
 * form. parse_unit expects a single unit, as split_units yields, because it does not split at ';'.
 * Readers turn parameter strings into numbers, integers, choice indices or channel names, and
 * helpers format reply numbers, errors and definite-length blocks.
 */
#include "scpi_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace scpi {

namespace {

// Because LF is excluded, trim strips a trailing CR or tab but never the LF that the caller splits
// messages at.
bool is_blank(char c)
{
    // IEEE 488.2 white space: any control character except LF, and space
    return (static_cast<unsigned char>(c) <= 0x20 && c != '\n') || c == 0x7F;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

char upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// These are plain ASCII tests instead of <cctype>, so the process locale cannot widen what counts
// as a letter or a digit.
bool is_alpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Sizes are compared first, so a prefix never matches: "MEA" does not equal "MEAS".
bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Splits at sep outside quotes and parentheses.
std::vector<std::string_view> split_outside(std::string_view s, char sep, bool* balanced)
{
    std::vector<std::string_view> parts;
    // Nonzero while inside a quoted string, holding the opening quote character; only that same
    // character closes it, so a double quote inside single quotes stays part of the string.
    char quote = 0;
    // Nesting depth of parentheses; a separator counts only at depth 0 and outside quotes.
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A ')' with no open '(' does not take depth below zero; it only marks the text as
            // unbalanced.
            if (depth > 0)
                --depth;
            else if (balanced != nullptr)
                *balanced = false;
        } else if (c == sep && depth == 0) {
            parts.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    }
    // balanced is only ever set to false, so the caller must preset it to true.
    if (balanced != nullptr && (quote != 0 || depth != 0))
        *balanced = false;
    // The tail after the last separator is always pushed, so the result has at least one part, an
    // empty one for empty input. For example, "a,(b,c),'d,e'" split at ',' gives "a", "(b,c)" and
    // "'d,e'".
    parts.push_back(s.substr(from));
    return parts;
}

}  // namespace

Error error(int code, std::string_view detail)
{
    struct Known {
        int code;
        const char* text;
    };
    // Standard texts for the codes this server raises; any other code gets the generic "Error".
    static const Known kKnown[] = {
        {0, "No error"},
        {-100, "Command error"},
        {-102, "Syntax error"},
        {-104, "Data type error"},
        {-108, "Parameter not allowed"},
        {-109, "Missing parameter"},
        {-113, "Undefined header"},
        {-114, "Header suffix out of range"},
        {-200, "Execution error"},
        {-221, "Settings conflict"},
        {-222, "Data out of range"},
        {-223, "Too much data"},
        {-224, "Illegal parameter value"},
        {-230, "Data corrupt or stale"},
        {-350, "Queue overflow"},
    };
    Error e;
    e.code = code;
    e.text = "Error";
    for (const Known& k : kKnown)
        if (k.code == code)
            e.text = k.text;
    if (!detail.empty()) {
        e.text += ';';
        // the reply quotes the text: a quote inside would end it
        for (char c : detail)
            if (c != '"' && c != '\n' && c != '\r')
                e.text += c;
    }
    // an error string is at most 255 characters; a long detail (an
    // echoed channel name) is cut
    if (e.text.size() > 255)
        e.text.resize(255);
    return e;
}

std::vector<std::string_view> split_units(std::string_view message)
{
    std::vector<std::string_view> units;
    for (std::string_view u : split_outside(message, ';', nullptr)) {
        u = trim(u);
        // Units that trim to nothing, as in "*RST;;*CLS" or after a trailing ';', are dropped
        // silently instead of being reported.
        if (!u.empty())
            units.push_back(u);
    }
    return units;
}

std::optional<Unit> parse_unit(std::string_view text, Error* err)
{
    Unit u;
    text = trim(text);
    size_t i = 0;
    // Every rejection is -102 with the reason as detail; err may be null when only the result
    // matters.
    auto fail = [&](std::string_view why) -> std::optional<Unit> {
        if (err != nullptr)
            *err = error(-102, why);
        return std::nullopt;
    };
    // A leading '*' and a leading ':' exclude each other, so "*:X" fails at the header-letter
    // check.
    if (i < text.size() && text[i] == '*') {
        u.common = true;
        ++i;
    } else if (i < text.size() && text[i] == ':') {
        u.rooted = true;
        ++i;
    }
    // header nodes: a letter, then letters, digits and '_'
    for (;;) {
        const size_t start = i;
        if (i >= text.size() || !is_alpha(text[i]))
            return fail("a header is a letter followed by letters and digits");
        while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '_'))
            ++i;
        u.nodes.emplace_back(text.substr(start, i - start));
        // Only non-common headers take further ':' nodes, so "*RST:X" ends its header at ':' and
        // then fails as an unexpected character.
        if (i < text.size() && text[i] == ':' && !u.common) {
            ++i;
            continue;
        }
        break;
    }
    if (i < text.size() && text[i] == '?') {
        u.query = true;
        ++i;
    }
    // The header must end at a blank or at the end of the text. ":SOUR1:VOLT 2.5" gives rooted,
    // nodes SOUR1 and VOLT, and parameter "2.5", while "VOLT,2" fails here.
    if (i < text.size() && !is_blank(text[i]))
        return fail("unexpected character after the header");
    std::string_view rest = trim(text.substr(i));
    if (rest.empty())
        return u;
    bool balanced = true;
    // Commas inside quotes or parentheses stay within one parameter, so "(@in0,in1)" is a single
    // parameter.
    for (std::string_view p : split_outside(rest, ',', &balanced)) {
        p = trim(p);
        // An empty parameter, as in "X 1,,2" or a trailing comma, is rejected before the balance
        // result is looked at.
        if (p.empty())
            return fail("empty parameter");
        u.params.emplace_back(p);
    }
    if (!balanced)
        return fail("unbalanced quotes or parentheses");
    return u;
}

Pattern compile_pattern(std::string_view text)
{
    Pattern p;
    // A trailing '?' makes a query pattern and is removed before the nodes are read.
    if (!text.empty() && text.back() == '?') {
        p.query = true;
        text.remove_suffix(1);
    }
    // A common pattern such as "*IDN" becomes one node whose short and long forms are both the
    // whole name upper-cased, so only the full name matches, in any case.
    if (!text.empty() && text.front() == '*') {
        p.common = true;
        PatternNode n;
        for (char c : text.substr(1))
            n.long_form += upper(c);
        n.short_form = n.long_form;
        p.nodes.push_back(n);
        return p;
    }
    size_t i = 0;
    while (i < text.size()) {
        PatternNode n;
        // A node opened with '[' is optional; its closing ']' is skipped after the name.
        if (text[i] == '[') {
            n.optional = true;
            ++i;
        }
        if (i < text.size() && text[i] == ':')
            ++i;
        while (i < text.size() && text[i] != ':' && text[i] != '[' && text[i] != ']') {
            const char c = text[i++];
            // '#' marks a node that takes a numeric suffix and is kept out of both forms.
            if (c == '#') {
                n.suffix = true;
                continue;
            }
            // "SOURce#" gives SOUR, SOURCE and a suffix. "MEASure:VOLTage[:DC]?" gives a query
            // pattern with nodes MEAS/MEASURE, VOLT/VOLTAGE and an optional DC/DC.
            if ((c >= 'A' && c <= 'Z') || is_digit(c))
                n.short_form += c;
            n.long_form += upper(c);
        }
        if (i < text.size() && text[i] == ']')
            ++i;
        p.nodes.push_back(n);
    }
    return p;
}

namespace {

// One typed node against one pattern node.
bool node_matches(const PatternNode& pn, std::string_view typed, int* suffix)
{
    // This is the suffix reported when the typed node has no trailing digits.
    int value = 1;
    if (pn.suffix) {
        size_t digits = 0;
        // Trailing digits are split off as the suffix, at most three of them. "SOUR12" gives 12
        // and then compares "SOUR", while "SOUR1234" fails.
        while (digits < typed.size() && is_digit(typed[typed.size() - 1 - digits]))
            ++digits;
        if (digits > 0) {
            if (digits > 3)
                return false;
            const std::string_view num = typed.substr(typed.size() - digits);
            std::from_chars(num.data(), num.data() + num.size(), value);
            typed.remove_suffix(digits);
        }
    }
    // The typed text must equal the whole short form or the whole long form, so a partial form
    // such as "MEASU" does not match.
    if (!equal_nocase(typed, pn.short_form) && !equal_nocase(typed, pn.long_form))
        return false;
    // *suffix is written only on a match, so a failed attempt leaves it untouched.
    if (pn.suffix && suffix != nullptr)
        *suffix = value;
    return true;
}

bool match_from(const Pattern& p, size_t pi, const std::vector<std::string>& nodes, size_t ni, int* suffix)
{
    // Success requires both sequences to end together; typed nodes left over make it fail.
    if (pi == p.nodes.size())
        return ni == nodes.size();
    const PatternNode& pn = p.nodes[pi];
    if (ni < nodes.size()) {
        // The attempt works on a copy, so a suffix read on a branch that later fails does not leak
        // into the result.
        int s = *suffix;
        if (node_matches(pn, nodes[ni], &s) && match_from(p, pi + 1, nodes, ni + 1, &s)) {
            *suffix = s;
            return true;
        }
    }
    // "MEAS:VOLT[:DC]" against MEAS, VOLT reaches DC with no typed node left, skips it as optional
    // and succeeds. Against MEAS, VOLT, AC it fails, because AC neither matches DC nor can be left
    // over.
    return pn.optional && match_from(p, pi + 1, nodes, ni, suffix);
}

}  // namespace

bool matches(const Pattern& p, const std::vector<std::string>& nodes, bool query, bool common, int* suffix)
{
    // Query and set forms need separate patterns, and so do common and non-common headers.
    if (p.query != query || p.common != common)
        return false;
    // Starting at 1 means a suffix node typed without digits reports 1.
    int s = 1;
    if (!match_from(p, 0, nodes, 0, &s))
        return false;
    if (suffix != nullptr)
        *suffix = s;
    return true;
}

std::optional<double> read_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string_view body = text;
    // from_chars does not accept a leading '+', so one is stripped here and a second, as in "++3",
    // is refused.
    if (body.front() == '+')
        body.remove_prefix(1);
    if (body.empty() || body.front() == '+')
        return std::nullopt;
    // digits, a point, an exponent: no "inf", "nan" or hexadecimal
    for (char c : body)
        if (!is_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+')
            return std::nullopt;
    double v = 0;
    // The general format takes both fixed and exponent forms: "+3E-3" reads as 0.003 and ".5" as
    // 0.5.
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // Trailing text such as "1.5V" fails the end check, and "1e400" fails with
    // result_out_of_range.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int64_t> read_integer(std::string_view text)
{
    const auto v = read_number(text);
    // Only whole values up to 9e15 in magnitude pass. That is below 2^53, so the double holds the
    // integer exactly and the cast is exact; "2.0" and "2E3" give 2 and 2000.
    if (!v || *v != std::floor(*v) || std::fabs(*v) > 9.0e15)
        return std::nullopt;
    return static_cast<int64_t>(*v);
}

std::optional<size_t> read_choice(std::string_view text, const std::vector<std::string>& choices)
{
    // Each choice is reduced the way a pattern node is: "POSitive" accepts "pos" or "positive" in
    // any case, but not "posi".
    for (size_t k = 0; k < choices.size(); ++k) {
        std::string short_form, long_form;
        for (char c : choices[k]) {
            if ((c >= 'A' && c <= 'Z') || is_digit(c))
                short_form += c;
            long_form += upper(c);
        }
        if (equal_nocase(text, short_form) || equal_nocase(text, long_form))
            return k;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> read_channel_list(std::string_view text)
{
    // "(@)" passes this check, but its single empty item is refused below.
    if (text.size() < 3 || text.front() != '(' || text[1] != '@' || text.back() != ')')
        return std::nullopt;
    std::string_view inside = text.substr(2, text.size() - 3);
    std::vector<std::string> names;
    for (std::string_view item : split_outside(inside, ',', nullptr)) {
        item = trim(item);
        if (item.empty())
            return std::nullopt;
        std::string lower;
        for (char c : item)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t colon = lower.find(':');
        // A name without ':' is kept as typed, in lower case; whether it names a real channel is
        // left to the caller.
        if (colon == std::string::npos) {
            names.push_back(lower);
            continue;
        }
        // a range of external inputs: "in0:in3" (also downwards)
        auto input_number = [](std::string_view s) -> std::optional<int> {
            s = trim(s);
            if (s.size() < 3 || s.substr(0, 2) != "in")
                return std::nullopt;
            int n = -1;
            const auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), n);
            // Each end of a range must be "in" followed by a number from 0 to 11, with nothing
            // after the number.
            if (ec != std::errc() || end != s.data() + s.size() || n < 0 || n > 11)
                return std::nullopt;
            return n;
        };
        const auto a = input_number(std::string_view(lower).substr(0, colon));
        const auto b = input_number(std::string_view(lower).substr(colon + 1));
        if (!a || !b)
            return std::nullopt;
        // A range runs in either direction and includes both ends: "in3:in1" gives in3, in2, in1,
        // and "in2:in2" gives in2 alone.
        const int step = *a <= *b ? 1 : -1;
        for (int n = *a;; n += step) {
            names.push_back("in" + std::to_string(n));
            if (n == *b)
                break;
        }
    }
    return names;
}

std::string nr1(int64_t v)
{
    // 32 characters hold any int64 in decimal, including its sign.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string nr3(float v)
{
    char buf[64];
    // Scientific format without a precision yields the shortest round-trip text: 0.75f becomes
    // "7.5e-01", which the loop below turns into "7.5E-01".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

std::string definite_block(std::string_view bytes)
{
    const std::string length = std::to_string(bytes.size());
    std::string b = "#";
    // One digit gives the number of digits in the length: 5 bytes give "#15" followed by the
    // bytes, and 1000 bytes give "#41000" followed by the bytes.
    b += static_cast<char>('0' + length.size());
    b += length;
    b.append(bytes);
    return b;
}

}  // namespace scpi
