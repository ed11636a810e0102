// The library's text files end their lines with CR LF: split and join them
// that way, and read the stored fixture files of the config tests.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        out.push_back(text.substr(pos, end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
    return out;
}

inline std::string join_lines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

#ifdef TARVENIX_FIXTURE_DIR
// A file of tests/library/config/fixtures, whole.
inline std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(TARVENIX_FIXTURE_DIR) + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
#endif

}  // namespace testsupport
