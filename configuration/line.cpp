/*
 * Splits a configuration line by searching for its marks, leaving size and checksum as text;
 * ChecksumValue then turns such a checksum text into a 32-bit sum.
 */
#include "configuration/line.h"

#include <charconv>
#include <cstdint>

#include "text/text.h"

namespace configuration {

ConfigurationLine SplitConfigurationLine(std::string_view line) {
  ConfigurationLine parts;
  if (!line.empty() && line.front() == ':') {
    parts.diskette = true;
    parts.entry = text::TrimBlanks(line);
    return parts;
  }
  const std::size_t open = line.find('(');
  if (open != std::string_view::npos) parts.entry = text::TrimBlanks(line.substr(0, open));
  const std::size_t close = line.find(')');
  // Both searches start at the beginning of the line, so in "A) (5)" the ")" at 1 lies before the
  // "(" at 3 and no size is taken.
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    parts.hasSize = true;
    parts.sizeText = line.substr(open + 1, close - open - 1);
    parts.countsTowardsTotal = line.find('/') == std::string_view::npos;
  }
  const std::size_t less = line.find('<');
  // Searched from behind the "<", so an earlier ">" does not hide the closing one.
  const std::size_t greater =
      less == std::string_view::npos ? std::string_view::npos : line.find('>', less + 1);
  if (greater != std::string_view::npos) {
    parts.hasChecksum = true;
    parts.checksumText = line.substr(less + 1, greater - less - 1);
  }
  return parts;
}

std::int32_t ChecksumValue(std::string_view text) {
  const std::string trimmed = text::TrimBlanks(text);
  std::string_view digits = trimmed;
  // from_chars accepts a leading minus but no plus.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  // The 32 bits written signed or as the bytes add up (above 2^31 - 1) are one sum.
  if (value < INT32_MIN || value > static_cast<std::int64_t>(UINT32_MAX)) return 0;
  // Going through unsigned keeps the low 32 bits: 4294967290 becomes -6.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace configuration
