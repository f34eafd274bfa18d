// UTF-8 code points and code page 437 for the mask text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace maskc {

// The code point at `pos`, advancing `pos`; false for invalid UTF-8 (pos advances by
// one byte).
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& codePoint);

// The code page 437 byte of a code point; false when the code page has none. The
// picture writes byte 0, which the PC shows as a blank, as U+2400.
bool CharacterByte(char32_t codePoint, std::uint8_t& byte);
// The UTF-8 text of a code page 437 byte, as CharacterByte reads it back.
std::string CharacterText(std::uint8_t byte);

}  // namespace maskc
