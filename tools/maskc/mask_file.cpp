// The mask file in memory and as bytes; the layout is screen/mask_layout.h.
#include "tools/maskc/mask_file.h"

#include <algorithm>

namespace maskc {
namespace {

using mask_layout::KeySlotOffset;
using mask_layout::kFrameAttrOffset;
using mask_layout::kFrameSubstOffset;
using mask_layout::kFullScreenBytes;
using mask_layout::kFullScreenKind;
using mask_layout::kFullScreenOffset;
using mask_layout::kKindOffset;
using mask_layout::kMessageAttrOffset;
using mask_layout::kScreenTypeOffset;
using mask_layout::kWindowCellsOffset;
using mask_layout::kWindowRectBytes;
using mask_layout::kWindowRectOffset;
using mask_layout::WindowRectOffset;

// Clamped to the vector, so a range that runs past the record marks only what exists.
void Mark(std::vector<bool>& used, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count && i < used.size(); ++i) used[i] = true;
}

// The encoders call this last, so a run that overlaps encoded content would win; bytes past the
// end of the record are dropped.
void PutExtra(Record& record, const std::vector<ExtraBytes>& extra) {
  for (const ExtraBytes& run : extra) {
    for (std::size_t i = 0; i < run.bytes.size() && run.offset + i < kRecordBytes; ++i) {
      record[run.offset + i] = run.bytes[i];
    }
  }
}

// Runs of non-zero bytes that `used` does not cover.
std::vector<ExtraBytes> TakeExtra(const Record& record, const std::vector<bool>& used) {
  std::vector<ExtraBytes> extra;
  for (std::size_t i = 0; i < kRecordBytes; ++i) {
    if (used[i] || record[i] == 0) continue;
    // A run goes on only while the bytes are adjacent: non-zero bytes at 10, 11 and 14 give a run
    // of two at 10 and a run of one at 14. Unused zeros need not be kept, because encoding starts
    // from zeros.
    if (extra.empty() || extra.back().offset + extra.back().bytes.size() != i) {
      extra.push_back(ExtraBytes{i, {}});
    }
    extra.back().bytes.push_back(record[i]);
  }
  return extra;
}

void EncodeSettings(const MaskFile& file, Record& record) {
  for (int i = 1; i <= kKeyEntries; ++i) {
    std::copy(file.keys[i].begin(), file.keys[i].end(),
              record.begin() + static_cast<long>(KeySlotOffset(i)));
  }
  record[kScreenTypeOffset] = file.screenType;
  PutExtra(record, file.extra);
}

void EncodeMask(const Mask& mask, Record& record) {
  // A raw mask has all its bytes, these four included, in its extra runs, so only PutExtra fills
  // its record.
  if (mask.kind != MaskKind::kRaw) {
    record[kKindOffset] = mask.kindByte;
    record[kFrameSubstOffset] = mask.frameSubstAttr;
    record[kFrameAttrOffset] = mask.frameAttr;
    record[kMessageAttrOffset] = mask.messageAttr;
  }
  if (mask.kind == MaskKind::kFullScreen) {
    std::copy_n(mask.cells.begin(), std::min(mask.cells.size(), kFullScreenBytes),
                record.begin() + kFullScreenOffset);
  }
  if (mask.kind == MaskKind::kWindow) {
    // The cells of all windows lie one after another in a single area, so where a window's cells
    // begin follows from the sizes of those before it, and the order of the windows must be kept.
    // The bound in the loop keeps cells out of the rectangles.
    std::size_t next = kWindowCellsOffset;
    for (std::size_t w = 0; w < mask.windows.size() && w < kMaxWindows; ++w) {
      const Window& window = mask.windows[w];
      for (std::uint8_t byte : window.cells) {
        if (next < kWindowRectOffset) record[next++] = byte;
      }
      // Rectangles are numbered from 1, the vector from 0.
      const std::size_t at = WindowRectOffset(w + 1);
      record[at] = static_cast<std::uint8_t>(window.top);
      record[at + 1] = static_cast<std::uint8_t>(window.left);
      record[at + 2] = static_cast<std::uint8_t>(window.bottom);
      record[at + 3] = static_cast<std::uint8_t>(window.right);
    }
  }
  PutExtra(record, mask.extra);
}

void DecodeSettings(const Record& record, MaskFile& file) {
  for (int i = 1; i <= kKeyEntries; ++i) {
    std::copy_n(record.begin() + static_cast<long>(KeySlotOffset(i)), kKeySlotBytes,
                file.keys[i].begin());
  }
  file.screenType = record[kScreenTypeOffset];
}

// Window w of a record as the loader would draw it, when it lies on the screen and
// its cells, starting at `next`, end before the rectangles.
bool TakeWindow(const Record& record, std::size_t w, std::size_t& next, Window& window) {
  // The position in next moves on only when the window is accepted; the rectangle in window is
  // overwritten either way.
  const std::size_t at = WindowRectOffset(w);
  window.top = record[at];
  window.left = record[at + 1];
  window.bottom = record[at + 2];
  window.right = record[at + 3];
  if (window.top < 1 || window.top > window.bottom || window.bottom > kScreenRows ||
      window.left < 1 || window.left > window.right || window.right > kScreenColumns) {
    return false;
  }
  // Two bytes per cell: rows 12..18 and columns 5..75 are 7 by 71 cells, which take 994 bytes.
  const std::size_t bytes = 2 * static_cast<std::size_t>(window.Width() * window.Height());
  if (next + bytes > kWindowRectOffset) return false;
  window.cells.assign(record.begin() + static_cast<long>(next),
                      record.begin() + static_cast<long>(next + bytes));
  next += bytes;
  return true;
}

bool IsZero(const Record& record, std::size_t from, std::size_t count) {
  return std::all_of(record.begin() + static_cast<long>(from),
                     record.begin() + static_cast<long>(from + count),
                     [](std::uint8_t b) { return b == 0; });
}

void DecodeMask(const Record& record, std::size_t number, Mask& mask,
                std::vector<std::string>& findings) {
  mask.kindByte = record[kKindOffset];
  mask.frameSubstAttr = record[kFrameSubstOffset];
  mask.frameAttr = record[kFrameAttrOffset];
  mask.messageAttr = record[kMessageAttrOffset];
  // Only this one value means full screen; any other is read as a window mask and kept in
  // kindByte, so that it is written back unchanged.
  if (mask.kindByte == kFullScreenKind) {
    mask.kind = MaskKind::kFullScreen;
    mask.cells.assign(record.begin() + kFullScreenOffset,
                      record.begin() + kFullScreenOffset + kFullScreenBytes);
    return;
  }
  mask.kind = MaskKind::kWindow;
  std::size_t next = kWindowCellsOffset;
  Window window;
  if (!TakeWindow(record, 1, next, window)) {
    findings.push_back("record " + std::to_string(number) +
                       ": window 1 lies outside the screen or its cells run into the "
                       "rectangles; kept as raw bytes");
    // For a raw mask UsedBytes claims nothing, so DecodeMaskFile then collects every non-zero byte
    // of the record as extra.
    mask.kind = MaskKind::kRaw;
    return;
  }
  mask.windows.push_back(window);
  for (std::size_t w = 2; w <= kMaxWindows; ++w) {
    // An all-zero rectangle ends the list. A bad one ends it too, without a finding; its bytes and
    // those of later rectangles are unclaimed and so end up in extra.
    if (IsZero(record, WindowRectOffset(w), kWindowRectBytes)) break;
    if (!TakeWindow(record, w, next, window)) break;
    mask.windows.push_back(window);
  }
}

}  // namespace

std::vector<bool> UsedBytes(const MaskFile& file, std::size_t record) {
  std::vector<bool> used(kRecordBytes, false);
  if (record == 0) {
    // Entries count from 1, so the marking starts one slot in and leaves the first six bytes to
    // extra.
    Mark(used, kKeySlotBytes, kKeySlotBytes * kKeyEntries);
    Mark(used, kScreenTypeOffset, 1);
    return used;
  }
  const Mask& mask = file.masks[record - 1];
  if (mask.kind == MaskKind::kRaw) return used;
  Mark(used, kKindOffset, kFullScreenOffset);
  if (mask.kind == MaskKind::kFullScreen) {
    Mark(used, kFullScreenOffset, kFullScreenBytes);
    return used;
  }
  // Claims only as many cells and rectangles as there are windows; what lies behind them stays
  // free for extra bytes.
  std::size_t cells = 0;
  for (const Window& window : mask.windows) cells += window.cells.size();
  Mark(used, kWindowCellsOffset, std::min(cells, kWindowRectOffset - kWindowCellsOffset));
  Mark(used, kWindowRectOffset, kWindowRectBytes * std::min(mask.windows.size(), kMaxWindows));
  return used;
}

std::vector<std::uint8_t> EncodeMaskFile(const MaskFile& file) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kRecordBytes * (1 + file.masks.size()));
  Record record{};
  EncodeSettings(file, record);
  bytes.insert(bytes.end(), record.begin(), record.end());
  for (const Mask& mask : file.masks) {
    // The one buffer serves all records, so the previous mask must be cleared or its bytes would
    // show through wherever this one writes nothing.
    record.fill(0);
    EncodeMask(mask, record);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

void DecodeMaskFile(std::span<const std::uint8_t> bytes, MaskFile& file,
                    std::vector<std::string>& findings) {
  file = MaskFile{};
  // Rounds up, so 5000 bytes are two records, the second with 904 bytes; an empty input still
  // gives the settings record.
  const std::size_t records =
      std::max<std::size_t>(1, (bytes.size() + kRecordBytes - 1) / kRecordBytes);
  if (bytes.size() % kRecordBytes != 0 || bytes.empty()) {
    findings.push_back("record " + std::to_string(records - 1) + ": only " +
                       std::to_string(bytes.size() % kRecordBytes) + " of " +
                       std::to_string(kRecordBytes) + " bytes; the rest is shown as zeros");
  }
  for (std::size_t r = 0; r < records; ++r) {
    Record record{};
    const std::size_t from = r * kRecordBytes;
    // The missing tail of a short record keeps the zeros set above.
    const std::size_t count = std::min(kRecordBytes, bytes.size() - std::min(from, bytes.size()));
    std::copy_n(bytes.begin() + static_cast<long>(from), count, record.begin());
    if (r == 0) {
      DecodeSettings(record, file);
      file.extra = TakeExtra(record, UsedBytes(file, 0));
      continue;
    }
    file.masks.emplace_back();
    DecodeMask(record, r, file.masks.back(), findings);
    // Must follow DecodeMask: UsedBytes looks at the kind and windows that it has just set.
    file.masks.back().extra = TakeExtra(record, UsedBytes(file, r));
  }
}

}  // namespace maskc
