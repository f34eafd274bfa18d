// A mask file held in memory: the settings record (key table, screen-type byte) and
// one record per mask, with every byte of the file accounted for, so that a file
// read and written again comes out byte for byte the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "screen/mask_layout.h"

namespace maskc {

using mask_layout::kKeyEntries;
using mask_layout::kKeyMaxLength;
using mask_layout::kKeySlotBytes;
using mask_layout::kMaxWindows;
using mask_layout::kRecordBytes;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

using Record = std::array<std::uint8_t, kRecordBytes>;
using KeySlot = std::array<std::uint8_t, kKeySlotBytes>;

// Bytes that the loader does not read, kept so that nothing of a file is lost.
struct ExtraBytes {
  std::size_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// One rectangle of a window mask and its cells, row by row, each as character byte
// then attribute byte.
struct Window {
  int top = 1, left = 1, bottom = 1, right = 1;
  std::vector<std::uint8_t> cells;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

enum class MaskKind { kFullScreen, kWindow, kRaw };

struct Mask {
  MaskKind kind = MaskKind::kFullScreen;
  std::uint8_t kindByte = 1;  // 1 full screen; a window mask: any other value, normally 2
  std::uint8_t frameSubstAttr = 0;
  std::uint8_t frameAttr = 0;
  std::uint8_t messageAttr = 0;
  std::vector<std::uint8_t> cells;  // full screen: 2000 cells, character then attribute
  std::vector<Window> windows;      // window mask: window 1 first
  std::vector<ExtraBytes> extra;    // a raw record holds all its bytes here
};

struct MaskFile {
  std::array<KeySlot, kKeyEntries + 1> keys{};  // entry i at index i; index 0 unused
  std::uint8_t screenType = 0;
  std::vector<ExtraBytes> extra;  // of the settings record
  std::vector<Mask> masks;        // records 1, 2, ...
};

// Which bytes of a record its content uses (settings record: record 0).
std::vector<bool> UsedBytes(const MaskFile& file, std::size_t record);

// The whole file, 4096 bytes a record.
std::vector<std::uint8_t> EncodeMaskFile(const MaskFile& file);

// Reads a mask file. Records the loader reads partly (a short file) are padded with
// zeros and each reported in `findings`; so is a window mask whose first rectangle
// the loader would draw outside the screen or past the record (kept as a raw record).
void DecodeMaskFile(std::span<const std::uint8_t> bytes, MaskFile& file,
                    std::vector<std::string>& findings);

}  // namespace maskc
