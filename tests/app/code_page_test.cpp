// The one Windows-1252 table: what each byte stands for, the round trips
// through Unicode and UTF-8, and the rule for the five unassigned bytes.
#include <gtest/gtest.h>

#include <string>

#include "code_page.h"

namespace {

// 80h..9Fh as the code page assigns them, written out here on their own:
// 0 marks the five bytes it leaves unassigned.
constexpr char32_t kAssigned[32] = {
    U'\u20AC', 0,         U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', 0,         U'\u017D', 0,
    0,         U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', 0,         U'\u017E', U'\u0178',
};

TEST(CodePage, EveryByteAndItsWayBack)
{
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char32_t cp = quorin::cp1252_to_unicode(byte);
        if (b >= 0x80 && b < 0xA0) {
            const char32_t want = kAssigned[b - 0x80];
            if (want == 0) {
                // unassigned: the replacement character, never the C1 control
                EXPECT_EQ(cp, quorin::kNoCharacter) << std::hex << b;
                EXPECT_EQ(quorin::unicode_to_cp1252(cp), '?') << std::hex << b;
                EXPECT_EQ(quorin::unicode_to_cp1252(b), '?') << "the C1 control " << std::hex << b;
                continue;
            }
            EXPECT_EQ(cp, want) << std::hex << b;
            EXPECT_EQ(quorin::unicode_to_cp1252(b), '?') << "the C1 control " << std::hex << b;
        } else {
            EXPECT_EQ(cp, b);   // ASCII and Latin-1
        }
        EXPECT_EQ(quorin::unicode_to_cp1252(cp), static_cast<char>(byte)) << std::hex << b;
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(quorin::utf8_to_cp1252(quorin::cp1252_to_utf8(one)), one) << std::hex << b;
    }
}

TEST(CodePage, Utf8BothWays)
{
    const struct {
        const char* name;
        std::string cp1252, utf8;
    } cases[] = {
        {"ascii", "G 1 F0", "G 1 F0"},
        {"euro, section, micro, degree", "\x80\xA7\xB5\xB0", "\u20AC\u00A7\u00B5\u00B0"},
        {"quotes and dashes", "\x93\x94\x96\x97", "\u201C\u201D\u2013\u2014"},
        {"y diaeresis both cases", "\x9F\xFF", "\u0178\u00FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorin::cp1252_to_utf8(c.cp1252), c.utf8) << c.name;
        EXPECT_EQ(quorin::utf8_to_cp1252(c.utf8), c.cp1252) << c.name;
    }
    // the unassigned bytes reach a terminal as U+FFFD, no control sequence
    EXPECT_EQ(quorin::cp1252_to_utf8("\x81\x8D\x8F\x90\x9D"),
              "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");

    const struct {
        const char* name;
        std::string utf8, cp1252;
    } typed[] = {
        {"a character the set lacks", "\u03A9", "?"},
        {"outside the BMP: one '?'", "x\U0001F600y", "x?y"},
        {"a C1 control typed", "\u0090", "?"},
        {"a byte of the code page itself", "\xB5s", "\xB5s"},
        {"a cut sequence at the end", "A\xE2\x82", "A\xE2\x82"},
    };
    for (const auto& c : typed)
        EXPECT_EQ(quorin::utf8_to_cp1252(c.utf8), c.cp1252) << c.name;
}

}  // namespace
