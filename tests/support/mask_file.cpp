/*
 * Turns a test's loose description of a mask file into maskc's own record types and leaves the
 * byte layout to EncodeMaskFile. BuildMaskFile sends keys through KeySlot and masks through
 * MaskRecord, which has Cells fill the picture; WriteMaskFile puts the result on the host disk.
 * Missing rows, cells and attributes are padded and surplus ones dropped, so a test spells out
 * just the part it is about.
 */
#include "tests/support/mask_file.h"

#include "tools/maskc/mask_file.h"

#include <algorithm>

namespace testsupport {
namespace {

std::uint8_t Byte(char c) {
  return static_cast<std::uint8_t>(c);
}

// A key entry as stored: its true length byte and at most 5 characters.
maskc::KeySlot KeySlot(const std::string& key) {
  // Zeroed first, so the places behind a short key hold 0 and an empty key gives a slot of zeros.
  maskc::KeySlot slot{};
  if (key.empty()) return slot;
  // Length and characters are cut at different limits: a key of 7 characters is stored with length
  // 7 but its first 5 characters.
  slot[0] = static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 255));
  for (std::size_t k = 0; k < key.size() && k < maskc::kKeyMaxLength; ++k)
    slot[1 + k] = Byte(key[k]);
  return slot;
}

// Cells of `width` x `height` as character and attribute bytes, row by row.
std::vector<std::uint8_t> Cells(const Mask& mask, std::size_t width, std::size_t height) {
  std::vector<std::uint8_t> cells;
  for (std::size_t r = 0; r < height; ++r) {
    const std::string row = r < mask.rows.size() ? mask.rows[r] : std::string();
    for (std::size_t c = 0; c < width; ++c) {
      const std::size_t cell = r * width + c;
      cells.push_back(c < row.size() ? Byte(row[c]) : Byte(' '));
      // attrs counts cells through the whole picture, not within a row: at width 71, row 1 column
      // 0 is entry 71.
      cells.push_back(cell < mask.attrs.size() ? mask.attrs[cell] : mask.attr);
    }
  }
  return cells;
}

maskc::Mask MaskRecord(const Mask& mask) {
  maskc::Mask record;
  record.kind = mask.fullScreen ? maskc::MaskKind::kFullScreen : maskc::MaskKind::kWindow;
  record.kindByte = mask.fullScreen ? 1 : 2;
  record.frameSubstAttr = mask.frameSubstAttr;
  record.frameAttr = mask.frameAttr;
  record.messageAttr = mask.messageAttr;
  if (mask.fullScreen) {
    record.cells = Cells(mask, maskc::kScreenColumns, maskc::kScreenRows);
    return record;
  }
  // Made with no cells first, because its Width and Height say how many to fill.
  maskc::Window window{mask.top, mask.left, mask.bottom, mask.right, {}};
  window.cells = Cells(mask, static_cast<std::size_t>(window.Width()),
                       static_cast<std::size_t>(window.Height()));
  record.windows.push_back(window);
  return record;
}

}  // namespace

std::string Extended(std::uint8_t scanCode) {
  // The braces list two characters, so even scan code 0 would give a text of length 2.
  return std::string{'\x1b', static_cast<char>(scanCode)};
}

std::array<std::string, 46> StandardKeys() {
  // Entries 14 to 16, 18, 19 and 22 to 45 stay empty.
  std::array<std::string, 46> keys{};
  keys[1] = Extended(0x4B);         // Left
  keys[2] = Extended(0x4D);         // Right
  keys[3] = Extended(0x53);         // Del
  keys[4] = Extended(0x52);         // Ins
  keys[5] = Extended(0x3F);         // F5
  keys[6] = "\x08";                 // Backspace
  keys[7] = Extended(0x51);         // PgDn
  keys[8] = "\x1b\x1b";             // Esc
  keys[9] = Extended(0x48);         // Up
  keys[10] = Extended(0x49);        // PgUp
  keys[11] = Extended(0x44);        // F10
  keys[12] = Extended(0x50);        // Down
  keys[13] = "\x09";                // Tab
  keys[17] = Extended(0x3B);        // F1
  keys[20] = "\x0aX";               // Ctrl-J X
  keys[21] = Extended(0x43) + "A";  // F9 A
  return keys;
}

std::vector<std::uint8_t> BuildMaskFile(const MaskFileContents& contents) {
  maskc::MaskFile file;
  // Entry 0 is skipped, and the bounds of both arrays are kept.
  for (std::size_t i = 1; i < contents.keys.size() && i < file.keys.size(); ++i) {
    file.keys[i] = KeySlot(contents.keys[i]);
  }
  file.screenType = contents.screenType;
  for (const Mask& mask : contents.masks) file.masks.push_back(MaskRecord(mask));
  return maskc::EncodeMaskFile(file);
}

void WriteMaskFile(const std::filesystem::path& path, const MaskFileContents& contents) {
  WriteFile(path, BuildMaskFile(contents));
}

}  // namespace testsupport
