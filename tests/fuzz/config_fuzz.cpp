// Fuzzes the reader of the installer's configuration file: any bytes as INSTALL.VFB
// on drive A. The reader must neither crash nor store more than its 50 slots, and a
// configuration it accepts names no file outside the target directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/installer.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tests/support/host_files.h"

namespace {

const std::filesystem::path& DriveDirectory() {
  static const testsupport::TempDir dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testsupport::WriteFile(DriveDirectory() / "INSTALL.VFB",
                         std::string(reinterpret_cast<const char*>(data), size));
  headless::Settings settings;
  settings.drives = {{'A', {DriveDirectory().string()}}};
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
