/*
 * Converts text between Windows-1252 and Unicode. Bytes below 80h and from A0h up map to the code
 * point of the same value, and bytes 80h..9Fh go through the kHigh table. The two UTF-8 functions
 * build on these single-character mappings: cp1252_to_utf8 encodes each byte's character with
 * put_utf8, and utf8_to_cp1252 decodes one sequence at a time and copies a single byte when no
 * well-formed sequence starts there.
 */
#include "code_page.h"

namespace quorin {

namespace {

// 80h..9Fh; below is ASCII, above Latin-1, both the code point of the byte.
constexpr char16_t kHigh[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Encodes in one, two or three bytes; e.g. byte E9h gives U+00E9, which is written as C3h A9h.
void put_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {   // every character of the set lies in the BMP
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

char32_t cp1252_to_unicode(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

char unicode_to_cp1252(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    if (cp == kNoCharacter)
        return kNotInSet;   // it stands for five bytes: none of them is the one
    // Linear search over the 32 entries; U+FFFD never gets here because it is handled above.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    return kNotInSet;
}

std::string cp1252_to_utf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size() + 8);
    for (const char ch : in)
        put_utf8(out, cp1252_to_unicode(static_cast<unsigned char>(ch)));
    return out;
}

std::string utf8_to_cp1252(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        // Bytes that cannot lead a sequence (80h..C1h and F5h..FFh) keep len at 0 and so fall
        // through to the single-byte copy below.
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, cp = b & 0x07;   // outside the BMP: one '?' for the character
        // A sequence cut off by the end of the input, or broken by a non-continuation byte, is
        // invalid; only its first byte is copied, and decoding resumes at the next byte. E.g. C3h
        // A9h decodes to E9h.
        bool valid = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out.push_back(in[i]);   // ASCII, or a Windows-1252 byte already
            ++i;
            continue;
        }
        out.push_back(unicode_to_cp1252(cp));
        i += len;
    }
    return out;
}

}  // namespace quorin
