// The layout of the mask file ("INSTALL.BLD"): records of 4096 bytes, the settings
// record first, then one record per mask. The screen library reads it (screen.cpp);
// the mask compiler reads and writes it (tools/maskc/mask_file.cpp). Both take every
// offset from here.
//
// Record 0 (settings)
//   offset  width  field
//        0      6  not read
//      6*i      6  key-table entry i (i = 1..45): length byte, up to 5 characters;
//                  entry 45 is read but never matched
//     3610      1  screen-type byte: 2..5 wait for retrace, 2..3 grey, 4..7 reverse
//   all other      not read
//
// Records 1 and up (one mask each)
//   offset  width  field
//        0      1  mask kind: 1 full screen, any other value a window mask
//        1      1  new FrameSubstAttr (0 = keep)
//        2      1  new FrameAttr (0 = keep)
//        3      1  new MessageAttr (0 = keep)
//        4   4000  full screen: 2000 cells, character then attribute, row by row
//        5    2*n  window mask: the n cells of window 1's rectangle, row by row, then
//                  those of window 2 from the byte after them, and so on; the screen
//                  library draws window 1 only
//  4004+4*(w-1) 4  window w (1..23): top row, left column, bottom row, right column
#pragma once

#include <cstddef>
#include <cstdint>

namespace mask_layout {

inline constexpr std::size_t kRecordBytes = 4096;

inline constexpr int kKeyEntries = 45;
inline constexpr std::size_t kKeySlotBytes = 6;  // length byte and up to 5 characters
inline constexpr std::size_t kKeyMaxLength = 5;
inline constexpr std::size_t kScreenTypeOffset = 3610;

inline constexpr std::size_t kKindOffset = 0;
inline constexpr std::uint8_t kFullScreenKind = 1;
inline constexpr std::size_t kFrameSubstOffset = 1;
inline constexpr std::size_t kFrameAttrOffset = 2;
inline constexpr std::size_t kMessageAttrOffset = 3;
inline constexpr std::size_t kFullScreenOffset = 4;
inline constexpr std::size_t kFullScreenBytes = 4000;
inline constexpr std::size_t kWindowCellsOffset = 5;
inline constexpr std::size_t kWindowRectOffset = 4004;  // also where window cells must end
inline constexpr std::size_t kWindowRectBytes = 4;
inline constexpr std::size_t kMaxWindows = 23;  // rectangles fit from 4004 to the record end

// The offset of key-table entry i (1..45) in the settings record.
constexpr std::size_t KeySlotOffset(int i) {
  return kKeySlotBytes * static_cast<std::size_t>(i);
}
// The offset of window w's rectangle (1..kMaxWindows) in a window record.
constexpr std::size_t WindowRectOffset(std::size_t w) {
  return kWindowRectOffset + kWindowRectBytes * (w - 1);
}

static_assert(WindowRectOffset(kMaxWindows) + kWindowRectBytes == kRecordBytes);
static_assert(KeySlotOffset(kKeyEntries) + kKeySlotBytes <= kScreenTypeOffset);

}  // namespace mask_layout
