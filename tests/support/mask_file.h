// Builds mask files in the installer's mask-file format for tests: record 0 with the
// key table and the screen-type byte, then full-screen and window masks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace testsupport {

// One mask record. Full-screen masks take `rows` as the 25 screen rows; window masks
// as the rows of the rectangle top..bottom x left..right. Rows are padded with blanks
// (code page 437 text); every cell gets `attr` unless `attrs` holds its attribute
// (one byte per cell, row by row).
struct Mask {
  bool fullScreen = true;
  std::uint8_t frameSubstAttr = 0;
  std::uint8_t frameAttr = 0;
  std::uint8_t messageAttr = 0;
  std::vector<std::string> rows;
  std::uint8_t attr = 0x07;
  std::vector<std::uint8_t> attrs;
  std::uint8_t top = 1, left = 1, bottom = 1, right = 1;
};

struct MaskFileContents {
  // Entries 1..45 of the key table (index 0 unused). An entry longer than 5 is
  // written with its true length byte but only 5 characters, as a damaged file would.
  std::array<std::string, 46> keys{};
  std::uint8_t screenType = 0;
  std::vector<Mask> masks;  // records 1, 2, ...
};

// The key sequence of an extended key (function and cursor keys): 27, scan code.
std::string Extended(std::uint8_t scanCode);

// A key table like the one a shipped mask file carries:
//   1 Left  2 Right  3 Del  4 Ins  5 F5  6 Backspace  7 PgDn (exit 1)
//   8 Esc (exit 2)  9 Up (exit 3)  10 PgUp (exit 4)  11 F10 (exit 5)
//   12 Down (exit 6)  13 Tab (exit 7)  17 F1 (exit 11)
//   20 Ctrl-J X (exit 14)  21 F9 A (exit 15)
// Control characters other than Backspace, Tab, Ctrl-J, Enter and Esc are typed into
// a field, so a key table starts its sequences with those or with extended keys.
std::array<std::string, 46> StandardKeys();

// The bytes of the whole file: 4096 bytes per record.
std::vector<std::uint8_t> BuildMaskFile(const MaskFileContents& contents);
void WriteMaskFile(const std::filesystem::path& path, const MaskFileContents& contents);

}  // namespace testsupport
