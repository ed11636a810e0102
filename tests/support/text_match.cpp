/*
 * Wraps std::regex so that patterns compile in this unit only; each call builds its regex from the
 * pattern again and copies a match's strings, position and length into a TextMatch. A pattern that
 * does not compile throws std::regex_error.
 */
#include "text_match.h"

#include <regex>

namespace testsupport {

namespace {

TextMatch from(const std::smatch& m)
{
    TextMatch t;
    t.found = true;
    // A group that took no part in the match gives an empty string, so groups always has one entry
    // per group.
    for (const auto& g : m)
        t.groups.push_back(g.str());
    t.position = static_cast<size_t>(m.position(0));
    t.length = static_cast<size_t>(m.length(0));
    return t;
}

}  // namespace

TextMatch full_match(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    // regex_match succeeds only when the pattern covers all of text.
    return std::regex_match(text, m, std::regex(pattern)) ? from(m) : TextMatch{};
}

TextMatch first_match(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? from(m) : TextMatch{};
}

std::vector<TextMatch> all_matches(const std::string& text, const std::string& pattern)
{
    std::vector<TextMatch> out;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.push_back(from(*it));
    return out;
}

std::string regex_escape(const std::string& literal)
{
    std::string out;
    for (char c : literal) {
        // Each special character gets a backslash: "1+1" becomes "1\+1".
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string regex_replace_all(const std::string& text, const std::string& pattern, const std::string& format)
{
    // In format, $1 inserts group 1, $& the whole match and $$ a dollar sign.
    return std::regex_replace(text, std::regex(pattern), format);
}

}  // namespace testsupport
