/*
 * Decodes UTF-8 one code point at a time and maps code points to code page 437 bytes and back,
 * with byte 0 passing through U+2400 in both directions.
 */
#include "tools/maskc/utf8.h"

#include "platform/cp437.h"

namespace maskc {
namespace {

constexpr char32_t kNullPicture = 0x2400;  // SYMBOL FOR NULL

}  // namespace

// pos must be below text.size() on entry, since the lead byte is read without a check.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& codePoint) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  std::size_t length = 1;
  if (lead < 0x80) {
    codePoint = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4, codePoint = lead & 0x07;
  } else {
    ++pos;
    return false;
  }
  if (pos + length > text.size()) {
    ++pos;
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    // Each continuation byte adds six bits: E2 90 80 goes from 2 to 0x90 to 0x2400.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Smallest value for each sequence length, to reject overlong forms: E0 80 80 decodes to 0,
  // below 0x800.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += length;
  return true;
}

bool CharacterByte(char32_t codePoint, std::uint8_t& byte) {
  if (codePoint == kNullPicture) {
    byte = 0;
    return true;
  }
  byte = cp437::FromUnicode(codePoint);
  // A '?' also marks a failed lookup, so it counts only when the code point itself is a question
  // mark.
  return byte != '?' || codePoint == U'?';
}

std::string CharacterText(std::uint8_t byte) {
  if (byte == 0) return "\xE2\x90\x80";  // U+2400
  return cp437::ToUtf8(std::string(1, static_cast<char>(byte)));
}

}  // namespace maskc
