// The installer's configuration file INSTALL.VFB (update.VFB for the update) on the
// distribution drive: one line
// per file to copy, in copying order, CR LF-terminated.
//
//   :LABEL                      the next diskette; LABEL is shown in the prompt
//   PATH[/] (SIZE) <CHECKSUM>   a file: PATH relative to the distribution drive and
//                               to the target directory; "/" = continued on the next
//                               diskette; SIZE counts towards the progress display
//                               (decimal comma allowed, not counted for split lines);
//                               CHECKSUM the byte sum of the whole file
//
// Every line takes the next slot, so a slot's number is its line number.
#include <charconv>
#include <string>
#include <string_view>

#include "installer/installer.h"
#include "platform/dos.h"
#include "text/text.h"

namespace installer {
namespace {

// The decimal number of the checksum field; 0 when it is not one.
std::int32_t ChecksumValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// A file name of the configuration must stay inside the target directory (and, read
// from the distribution, inside the source drive): no drive, no root, no "..".
bool StaysInside(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.find(':') != std::string_view::npos) return false;
  if (path.find('/') != std::string_view::npos) return false;
  if (!path.empty() && path.front() == '\\') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component.find_first_not_of('.') == std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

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
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    parts.hasSize = true;
    parts.sizeText = line.substr(open + 1, close - open - 1);
    parts.countsTowardsTotal = line.find('/') == std::string_view::npos;
  }
  const std::size_t less = line.find('<');
  const std::size_t greater =
      less == std::string_view::npos ? std::string_view::npos : line.find('>', less + 1);
  if (greater != std::string_view::npos) {
    parts.hasChecksum = true;
    parts.checksumText = line.substr(less + 1, greater - less - 1);
  }
  return parts;
}

bool TakeConfigurationLine(std::string_view line, int slot) {
  const ConfigurationLine parts = SplitConfigurationLine(line);
  auto& entry = state.FileTable[static_cast<std::size_t>(slot)];
  entry = parts.entry;
  if (parts.diskette) return true;
  if (!StaysInside(entry)) return false;
  if (parts.countsTowardsTotal) {
    state.TotalSize += text::FieldReal(parts.sizeText, 1, static_cast<int>(parts.sizeText.size()));
  }
  if (parts.hasChecksum) {
    state.FileChecksum[static_cast<std::size_t>(slot)] =
        ChecksumValue(text::TrimBlanks(parts.checksumText));
  }
  return true;
}

bool ReadConfiguration() {
  dos::TextFile file;
  if (!file.Reset(ConfigurationName())) {
    dos::IoResult();
    return false;
  }
  bool ok = true;
  std::string line;
  // Reading stops at the 51st line: such a file is refused whatever follows.
  while (ok && state.FileCount <= kMaxFiles && !file.Eof()) {
    if (!file.ReadLine(line, 255)) {
      ok = dos::IoResult() == 0;
      break;
    }
    ++state.FileCount;
    if (state.FileCount <= kMaxFiles && !TakeConfigurationLine(line, state.FileCount)) {
      state.RefusedLine = state.FileCount;
      state.RefusedPath = state.FileTable[static_cast<std::size_t>(state.FileCount)];
      ok = false;
    }
  }
  if (!file.Close()) ok = false;
  dos::IoResult();
  return ok && state.FileCount <= kMaxFiles;
}

}  // namespace installer
