#pragma once
// Regular expressions (ECMAScript) for the tests' checks of console and file
// text. std::regex is compiled here once: instantiated in every test unit
// that uses it, it cost more compile time than the rest of the unit.
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct TextMatch {
    bool found = false;
    std::vector<std::string> groups;   // [0] the whole match, then each group
    size_t position = 0;               // of the match in the text
    size_t length = 0;

    explicit operator bool() const { return found; }
    const std::string& operator[](size_t i) const { return groups.at(i); }
    size_t end() const { return position + length; }
};

// The pattern against all of `text`.
TextMatch full_match(const std::string& text, const std::string& pattern);
// The first place in `text` where the pattern matches.
TextMatch first_match(const std::string& text, const std::string& pattern);
// Every match, left to right, none overlapping.
std::vector<TextMatch> all_matches(const std::string& text, const std::string& pattern);
// `literal` as a pattern that matches exactly it.
std::string regex_escape(const std::string& literal);
// `text` with every match of the pattern replaced by `format` ($1, $& ...).
std::string regex_replace_all(const std::string& text, const std::string& pattern, const std::string& format);

// Whether `part` occurs in `s` (no pattern).
inline bool contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

}  // namespace testsupport
