// Code page 437 and Unicode. Strings inside the system are code page 437 bytes; only
// the terminal, host file names and test transcripts meet UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode code point that the PC shows for a code page 437 byte (the glyphs of the
// video ROM: 01 hex is a smiling face, B1 hex a medium shade, and so on).
char32_t ToUnicode(std::uint8_t byte);
// The code page 437 byte of a code point; '?' when the code page has none.
std::uint8_t FromUnicode(char32_t codePoint);

// Whole strings. FromUtf8 maps invalid UTF-8 bytes to '?'.
std::string ToUtf8(std::string_view cp437Text);
std::string FromUtf8(std::string_view utf8Text);

// The text with the letters a to z in capitals and every other byte as it is, the code
// page's own letters too (ä stays ä): how names are compared and stored in capitals.
std::string AsciiUpper(std::string_view text);

}  // namespace cp437
