// Loads arbitrary bytes as the mask file and shows each of its masks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "screen/screen.h"

namespace {

// The static is set once per process, so all inputs share one directory and each overwrites the
// mask file of the last.
const std::filesystem::path& Directory() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("vok_mask_fuzz_" + std::to_string(std::rand()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // The block closes the stream, so the bytes are on disk before the loader opens the file.
    std::ofstream out(Directory() / "INSTALL.BLD", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  headless::Settings machine;
  machine.drives = {{'C', {Directory().string()}}};
  headless::Start(machine);
  screen::StartUp();
  screen::state.MaskFileName = "C:\\INSTALL.BLD";
  screen::LoadMaskFile();
  // Goes past the end on purpose: two and a half records give 4, so the partial third and an
  // absent fourth are shown too. The loop stops at 7.
  const std::size_t records = size / mask_layout::kRecordBytes + 2;
  for (std::size_t r = 1; r <= records && r < 8; ++r) {
    screen::state.MaskRecord = static_cast<std::uint16_t>(r);
    screen::ShowMask();
    // Four characters from column 79 run over the edge of an 80-column screen.
    screen::PutText("Test", 79, 25, screen::state.HighlightAttr);
  }
  screen::RestoreTopScreen();
  screen::CloseMaskFile();
  screen::ScreenShutdown();
  return 0;
}
