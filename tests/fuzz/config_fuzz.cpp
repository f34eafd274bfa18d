// Fuzzes the reader of the installer's configuration file: any bytes as INSTALL.VFB
// on drive A. The reader must neither crash nor store more than its 50 slots, and a
// configuration it accepts names no file outside the target directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/installer.h"
#include "platform/dos.h"
#include "platform/headless.h"

namespace {

const std::string& DriveDirectory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/vok-config-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = DriveDirectory() + "/INSTALL.VFB";
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  headless::Settings settings;
  settings.drives = {{'A', {DriveDirectory()}}};
  settings.currentDrive = 'A';
  headless::Start(settings);
  installer::state = installer::State{};
  installer::state.SourceDrive = "A:";
  const bool ok = installer::ReadConfiguration();
  const auto& s = installer::state;
  if (ok && (s.FileCount > installer::kMaxFiles || s.RefusedLine != 0)) std::abort();
  for (int i = 1; ok && i <= s.FileCount; ++i) {
    std::string entry = s.FileTable[static_cast<std::size_t>(i)];
    if (entry.size() > 255) std::abort();
    if (!entry.empty() && entry[0] == ':') continue;
    if (!entry.empty() && entry.back() == '/') entry.pop_back();  // the split mark
    if (entry.find_first_of(":/") != std::string::npos || (!entry.empty() && entry[0] == '\\')) {
      std::abort();
    }
    for (std::size_t start = 0; start <= entry.size();) {
      std::size_t end = entry.find('\\', start);
      if (end == std::string::npos) end = entry.size();
      const std::string part = entry.substr(start, end - start);
      if (!part.empty() && part.find_first_not_of('.') == std::string::npos) std::abort();
      start = end + 1;
    }
  }
  return 0;
}
