// The installer's configuration file INSTALL.VFB (update.VFB for the update) on the
// distribution drive: one line per file to copy, in copying order, CR LF-terminated;
// a line's parts are read by configuration/line.h.
//
// Every line takes the next slot, so a slot's number is its line number.
#include <string>
#include <string_view>

#include "configuration/line.h"
#include "installer/installer.h"
#include "platform/dos.h"
#include "platform/pieces.h"
#include "text/text.h"

namespace installer {
bool StaysInside(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.find(':') != std::string_view::npos) return false;
  if (path.find('/') != std::string_view::npos) return false;
  if (!path.empty() && path.front() == '\\') return false;
  for (const std::string_view component : pieces::Split(path, '\\')) {
    if (!component.empty() && component.find_first_not_of('.') == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool TakeConfigurationLine(std::string_view line, int slot) {
  const configuration::ConfigurationLine parts = configuration::SplitConfigurationLine(line);
  auto& entry = state.FileTable[static_cast<std::size_t>(slot)];
  entry = parts.entry;
  if (parts.diskette) return true;
  if (!StaysInside(entry)) return false;
  const double size =
      parts.hasSize ? text::FieldReal(parts.sizeText, 1, static_cast<int>(parts.sizeText.size()))
                    : 0;
  state.fileSizes[static_cast<std::size_t>(slot)] = size;
  if (parts.countsTowardsTotal) state.TotalSize += size;
  if (parts.hasChecksum) {
    state.FileChecksum[static_cast<std::size_t>(slot)] =
        configuration::ChecksumValue(parts.checksumText);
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
