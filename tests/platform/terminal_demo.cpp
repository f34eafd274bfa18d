// A small program on the terminal display, for the terminal test: a framed box in
// colour, the start directory, then one line per key with its character and scan
// code; Esc ends it.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/video.h"

namespace {

void PutText(std::string_view text, int column, int row, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto offset =
        static_cast<std::uint16_t>(video::RealArea() + (row - 1) * 160 + (column - 1 + i) * 2);
    video::Poke(offset, static_cast<std::uint8_t>(text[i]));
    video::Poke(offset + 1, attribute);
  }
}

}  // namespace

int main() {
  // The start-up test runs the demo from a directory that this file marks.
  constexpr std::array<std::string_view, 1> kDistributionMarks = {"INSTALL.VFB"};
  runtime::Start("terminal_demo", kDistributionMarks);
  console::SetTextAttr(0x07);
  console::ClrScr();
  PutText("\xC9\xCD\xCD\xCD\xBB", 70, 1, 0x1E);
  PutText("\xBA\x84\x94\x81\xBA", 70, 2, 0x1E);
  PutText("\xC8\xCD\xCD\xCD\xBC", 70, 3, 0x1E);
  PutText(
      " Bitte Taste dr\x81"
      "cken ",
      1, 25, 0x70);
  const std::string start = "start " + dos::GetDir();
  PutText(start, 40, 20, 0x07);
  console::GotoXY(1, 1);
  for (;;) {
    while (!keyboard::KeyAvailable()) {
    }
    const keyboard::BiosKey key = keyboard::ReadKey();
    char line[40];
    std::snprintf(line, sizeof line, "key %d,%d", key.character, key.scanCode);
    console::WriteLn(line);
    if (key.character == 27) runtime::Halt(0);
  }
}
