// Fuzzes the reader of the list of moves that the staging of an installation leaves in
// the target (VOKNEU.LST): any bytes as the list. A list the reader accepts moves only
// files that stay inside the target and never onto the database or its journal, and
// deletes only plain names of the target, never the database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "installer/stage.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace {

// Drive C with the target directory that holds the list.
struct Drive {
  Drive() { std::filesystem::create_directories(dir.path() / "VOKFB"); }
  testsupport::TempDir dir;
};

const std::filesystem::path& DriveDirectory() {
  static const Drive drive;
  return drive.dir.path();
}

// A name as the target's file system compares it: in capitals, without a closing dot.
std::string Upper(std::string_view name) {
  std::string text = cp437::AsciiUpper(name);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testsupport::WriteFile(DriveDirectory() / "VOKFB/VOKNEU.LST",
                         std::string(reinterpret_cast<const char*>(data), size));
  headless::Start(testsupport::MachineOn(DriveDirectory()));
  installer::state = installer::State{};
  installer::state.TargetDirectory = "C:\\VOKFB";
  std::vector<std::string> moves, deletions;
  if (!installer::stage::ReadMoves(moves, deletions)) {
    if (!moves.empty() || !deletions.empty()) std::abort();
    return 0;
  }
  for (const std::string& path : moves) {
    const std::string name = Upper(path);
    if (path.empty() || !installer::StaysInside(path) || name == "VOKFB" || name == "VOKFB.JNL" ||
        name == "VOKNEU.LST" || name.starts_with("VOKNEU\\")) {
      std::abort();
    }
  }
  for (const std::string& name : deletions) {
    if (name.find_first_of("\\:/") != std::string::npos || Upper(name) == "VOKFB") std::abort();
  }
  return 0;
}
