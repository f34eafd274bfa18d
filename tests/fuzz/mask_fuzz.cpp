// Loads arbitrary bytes as the mask file and shows each of its masks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "screen/screen.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace {

// One directory serves the whole process, so each input overwrites the mask file of the one
// before.
const std::filesystem::path& Directory() {
  static const testsupport::TempDir dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testsupport::WriteFile(Directory() / "INSTALL.BLD",
                         std::string(reinterpret_cast<const char*>(data), size));
  headless::Start(testsupport::MachineOn(Directory()));
  screen::StartUp();
  screen::state.MaskFileName = "C:\\INSTALL.BLD";
  screen::LoadMaskFile();
  // Reaches at least one record past the end of the file, unless the loop's limit of 7 comes
  // first: an empty input asks for records 1 and 2.
  const std::size_t records = size / mask_layout::kRecordBytes + 2;
  for (std::size_t r = 1; r <= records && r < 8; ++r) {
    screen::state.MaskRecord = static_cast<std::uint16_t>(r);
    screen::ShowMask();
    // Four characters from column 79 run past the edge of an 80-column line.
    screen::PutText("Test", 79, 25, screen::state.HighlightAttr);
  }
  screen::RestoreTopScreen();
  screen::CloseMaskFile();
  screen::ScreenShutdown();
  return 0;
}
