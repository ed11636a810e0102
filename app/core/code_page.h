// Windows-1252, the one character set of every text the program and the
// library exchange, against Unicode. Both front ends convert here: the window
// to and from UTF-16, the terminal to and from UTF-8.
//
// The five bytes the set leaves unassigned (81h, 8Dh, 8Fh, 90h, 9Dh) read as
// U+FFFD, never as the C1 control of the same value: sent to a terminal, 8Dh
// would move the cursor up a line and 90h or 9Dh would open a control string
// that swallows the text behind it. Writing back, U+FFFD, every C1 control
// and every character the set lacks become '?'.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

inline constexpr char32_t kNoCharacter = 0xFFFD;
inline constexpr char kNotInSet = '?';

// The character a byte stands for (kNoCharacter for the five unassigned bytes).
char32_t cp1252_to_unicode(unsigned char byte);
// The byte of `cp`, or kNotInSet when the set lacks it.
char unicode_to_cp1252(char32_t cp);

// Windows-1252 text as UTF-8 (for the terminal).
std::string cp1252_to_utf8(std::string_view cp1252);
// UTF-8 typed at a terminal as Windows-1252. A byte that does not start a
// well-formed sequence is taken as a Windows-1252 byte already (a terminal
// set to that code page); a sequence of a character the set lacks becomes '?'.
std::string utf8_to_cp1252(std::string_view utf8);

}  // namespace quorin
