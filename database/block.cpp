// Block header (every block)
//   offset  width  field
//        0      6  block stamp (6-byte real), rewritten on every write
//        6      1  type: 'B' leaf, 'K' inner node, 'D' data, 'F' free list, 'I' released
//        7      2  free bytes (unsigned)
//
// Data block ('D'): slots follow one another from offset 9 without gaps; slot k starts
// right after slot k-1. An empty data block is all zero with 503 free bytes.
//   Slot
//     width  field
//         2  length L, signed; |L| content bytes follow; footprint |L| + 2
//       |L|  content:
//              last (or only) piece, L > 0:  record bytes, type number (2)
//              continued piece, L < 0:       record bytes, next piece address (6),
//                                            type number (2)
//              released slot, L > 0:         all zero
#include "database/block.h"

#include <algorithm>

#include "database/internal.h"
#include "database/journal.h"
#include "database/real48.h"

namespace db {

std::uint8_t BlockType(ConstBlockSpan buf) {
  return buf[kTypeOffset];
}
void SetBlockType(BlockSpan buf, std::uint8_t type) {
  buf[kTypeOffset] = type;
}
std::uint16_t FreeBytes(ConstBlockSpan buf) {
  return GetWord(buf, kFreeOffset);
}
void SetFreeBytes(BlockSpan buf, std::uint16_t free) {
  PutWord(buf, kFreeOffset, free);
}

double BlockStamp() {
  const dos::Date date = dos::GetDate();
  const dos::Time time = dos::GetTime();
  // The time part as the 16-bit sum it always was; the hour counts 360, not 3600.
  const auto timePart = static_cast<std::int16_t>(time.hour * 360 + time.minute * 60 + time.second);
  const auto yy = static_cast<std::uint8_t>((date.year - 1900) & 0xFF);
  return double(timePart) * 100000.0 + yy * 10000.0 + date.month * 100.0 + date.day;
}

bool ReadBlock(dos::File& f, Address n, BlockSpan buf) {
  bool pastEnd = false;
  return ReadBlock(f, n, buf, pastEnd);
}

bool ReadBlock(dos::File& f, Address n, BlockSpan buf, bool& pastEnd) {
  if (!InBlockRange(n)) FatalReadError(f, n);
  return ReadFileBlock(f, BlockOf(n), buf, pastEnd);
}

bool WriteBlock(dos::File& f, Address n, BlockSpan buf) {
  if (!InBlockRange(n)) {
    WriteRangeError(n);
    return false;
  }
  PutReal(buf, kStampOffset, BlockStamp());
  return WriteFileBlock(f, BlockOf(n), buf);
}

std::int64_t FileBlocks(dos::File& f) {
  return FileBlockCount(f);
}

void FormatDataBlock(BlockSpan buf) {
  std::fill(buf.begin(), buf.end(), std::uint8_t{0});
  SetBlockType(buf, kDataBlock);
  SetFreeBytes(buf, kEmptyDataFree);
}

bool SlotOffset(ConstBlockSpan buf, Address a, Slot& slot) {
  std::size_t position = kSlotsOffset;
  for (std::int64_t k = SlotOf(a);; --k) {
    if (position + 2 > kBlockSize) return false;
    const auto length = static_cast<std::int16_t>(GetWord(buf, position));
    const std::size_t content = length < 0 ? std::size_t(-int{length}) : std::size_t(length);
    if (position + 2 + content > kBlockSize) return false;
    if (k == 0) {
      slot = Slot{position, length};
      return true;
    }
    position += content + 2;
  }
}

std::uint16_t SlotTypeNumber(ConstBlockSpan buf, Slot slot) {
  const int content = SlotContentSize(slot);
  if (content < 2) return 0;
  return GetWord(buf, slot.offset + 2 + std::size_t(content) - 2);
}

int PieceCarried(Slot slot) {
  return SlotContentSize(slot) - (slot.length < 0 ? 8 : 2);
}

Address NextPiece(ConstBlockSpan buf, Slot slot) {
  return GetAddress(buf, SlotContentOffset(slot) + std::size_t(PieceCarried(slot)));
}

}  // namespace db
