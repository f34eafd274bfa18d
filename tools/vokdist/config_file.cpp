/*
 * Reads and writes the lines of the configuration file. For reading, SplitLines cuts the text and
 * ParseConfigLine takes each line apart, marking a field it cannot read instead of failing; for
 * writing, FileLine and DisketteLine format entries. ByteSum and the name functions serve both
 * directions.
 */
#include "tools/vokdist/config_file.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "configuration/line.h"
#include "platform/cp437.h"

namespace vokdist {
namespace {

// Lines up the brackets: an 8.3 name takes up to 12 characters and the split mark one more, which
// leaves at least one blank.
constexpr std::size_t kNameColumn = 14;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The first comma counts as a decimal point, so "12,5" gives 12.5. An empty field is 0, not an
// error; anything left over after the number, as in "12 345", gives nullopt.
std::optional<double> SizeValue(std::string_view text) {
  std::string s(Trim(text));
  if (const std::size_t comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  if (s.empty()) return 0.0;
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool DosCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_-$#&!%@^~'`{}").find(c) != std::string_view::npos;
}

}  // namespace

ConfigLine ParseConfigLine(std::string_view line) {
  const configuration::ConfigurationLine parts = configuration::SplitConfigurationLine(line);
  ConfigLine parsed;
  if (parts.diskette) {
    parsed.diskette = true;
    parsed.label = parts.entry.substr(1);
    return parsed;
  }
  parsed.path = parts.entry;
  if (!parsed.path.empty() && parsed.path.back() == '/') {
    parsed.split = true;
    parsed.path.pop_back();
  }
  if (parts.hasSize) {
    const auto size = SizeValue(parts.sizeText);
    // A field that is no number counts as no size, even though the brackets are there; `sizeText`
    // still keeps what was written.
    parsed.hasSize = size.has_value();
    parsed.size = size.value_or(0);
    parsed.sizeText = Trim(parts.sizeText);
  }
  if (parts.hasChecksum) {
    // The installer takes a checksum that is no number as 0.
    parsed.hasChecksum = true;
    parsed.checksum = configuration::ChecksumValue(parts.checksumText);
  }
  return parsed;
}

// A terminator at the very end adds no empty line: "A", CR LF, "B", LF gives two lines. Two CRs in
// a row do give an empty line between them.
std::vector<std::string> SplitLines(std::string_view text, std::vector<std::size_t>& overlong) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    if (line.size() > kMaxLineLength) {
      overlong.push_back(lines.size() + 1);
      line.resize(kMaxLineLength);
    }
    lines.push_back(line);
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

std::string FileLine(std::string_view name, bool split, std::uint64_t size, std::int32_t sum) {
  std::string line(name);
  if (split) line += '/';
  if (line.size() < kNameColumn) line.resize(kNameColumn, ' ');
  // Has room for the longest case: 20 digits, an 11-character sum, the punctuation and the final
  // null.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "(%8llu) <%d>", static_cast<unsigned long long>(size),
                sum);
  return line + numbers;
}

std::string DisketteLine(int diskette) {
  return ": " + std::to_string(diskette);
}

// Adds in unsigned arithmetic, where wrapping is defined; signed overflow would not be. From
// 2147483647 a byte of 1 leads to -2147483648. `start` lets a second part continue the sum of the
// first.
std::int32_t ByteSum(std::span<const std::uint8_t> bytes, std::int32_t start) {
  auto sum = static_cast<std::uint32_t>(start);
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::int32_t>(sum);
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.find(':') != std::string_view::npos) return "a drive may not be named";
  if (name.front() == '\\') return "a name may not begin with \"\\\"";
  if (name.find("..") != std::string_view::npos) return "a name may not hold \"..\"";
  if (name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos) {
    return "the installer creates no directories: give a plain file name";
  }
  const std::size_t point = name.find('.');
  const std::string_view base = name.substr(0, point);
  const std::string_view extension =
      point == std::string_view::npos ? std::string_view() : name.substr(point + 1);
  // The length alone does not catch a second point: "A.B.C" has the extension "B.C", which is only
  // 3 characters long. An empty extension is accepted, so "VERTRIEB." passes.
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos) {
    return "the name is not 8.3 (up to 8 characters, a point, up to 3 characters)";
  }
  for (char c : name) {
    if (c != '.' && !DosCharacter(c)) {
      return "the name holds \"" + std::string(1, c) +
             "\"; use capitals, digits and _-$#&!%@^~'`{}";
    }
  }
  return "";
}

// Does not test for 8.3 or for allowed characters; NameProblem does that.
std::string DosName(std::string_view hostName) {
  for (char c : hostName) {
    if (static_cast<unsigned char>(c) >= 0x80) return "";
  }
  std::string name = cp437::AsciiUpper(hostName);
  if (name.find('.') == std::string::npos) name += '.';
  return name;
}

std::string HostName(std::string_view dosName) {
  if (!dosName.empty() && dosName.back() == '.') dosName.remove_suffix(1);
  return std::string(dosName);
}

}  // namespace vokdist
