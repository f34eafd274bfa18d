// Blocks of the database file: the header every block shares, data blocks and their
// slots, the block stamp, and reading and writing one block.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "database/engine.h"

namespace db {

using Block = std::array<std::uint8_t, kBlockSize>;
using BlockSpan = std::span<std::uint8_t, kBlockSize>;
using ConstBlockSpan = std::span<const std::uint8_t, kBlockSize>;

inline constexpr std::uint8_t kLeafNode = 'B';
inline constexpr std::uint8_t kInnerNode = 'K';
inline constexpr std::uint8_t kDataBlock = 'D';
inline constexpr std::uint8_t kFreeListBlock = 'F';
inline constexpr std::uint8_t kReleasedBlock = 'I';

inline constexpr std::size_t kStampOffset = 0;
inline constexpr std::size_t kTypeOffset = 6;
inline constexpr std::size_t kFreeOffset = 7;
inline constexpr std::size_t kSlotsOffset = 9;
inline constexpr std::uint16_t kEmptyDataFree = 503;

// Largest valid block number (9999999.999) in thousandths.
inline constexpr std::int64_t kMaxBlockThousandths = 9'999'999'999LL;

std::uint8_t BlockType(ConstBlockSpan buf);
void SetBlockType(BlockSpan buf, std::uint8_t type);
std::uint16_t FreeBytes(ConstBlockSpan buf);
void SetFreeBytes(BlockSpan buf, std::uint16_t free);

// The stamp of a write now: (h*360 + mi*60 + s) * 100000 + yy*10000 + mo*100 + d.
double BlockStamp();

// Reads block int(n). A number outside 0..9999999.999 is the fatal read error (the
// program ends). False on a seek or read error, a block past the end of the file
// included. Inside a unit the block as the unit last wrote it (journal.h).
bool ReadBlock(dos::File& f, Address n, BlockSpan buf);
// As ReadBlock; pastEnd tells a read that found no whole block there because the file
// ends before it, so that a caller needs no file size beforehand.
bool ReadBlock(dos::File& f, Address n, BlockSpan buf, bool& pastEnd);
// True when n lies in 0..9999999.999, the block numbers ReadBlock takes.
inline bool InBlockRange(Address n) {
  return n.thousandths >= 0 && n.thousandths <= kMaxBlockThousandths;
}
// Stamps and writes block int(n). A number outside the range shows the write range
// message and gives false; an error of the write itself ends the program. Inside a
// unit the block reaches the file when the unit is committed.
bool WriteBlock(dos::File& f, Address n, BlockSpan buf);

// Number of blocks in the file, those a unit in progress adds included.
std::int64_t FileBlocks(dos::File& f);

// All zero, type "D", 503 free bytes.
void FormatDataBlock(BlockSpan buf);

// A slot of a data block: offset of its length word and the word itself.
struct Slot {
  std::size_t offset = 0;
  std::int16_t length = 0;
};
inline int SlotContentSize(Slot s) {
  return s.length < 0 ? -int{s.length} : int{s.length};
}
// Finds slot SlotOf(a) by walking the length words from offset 9. False when the walk
// leaves the block or the slot's content would not fit in it.
bool SlotOffset(ConstBlockSpan buf, Address a, Slot& slot);
// The record type number at the end of a slot's content; 0 when it has none.
std::uint16_t SlotTypeNumber(ConstBlockSpan buf, Slot slot);
// Where a slot's content begins.
inline std::size_t SlotContentOffset(Slot s) {
  return s.offset + 2;
}
// The record bytes a piece carries at the start of its content: the content less the
// type number, and in a continued piece less the next piece's address; negative when
// the content is too short for a piece.
int PieceCarried(Slot slot);
// The next piece's address of a continued piece (PieceCarried(slot) >= 0).
Address NextPiece(ConstBlockSpan buf, Slot slot);

}  // namespace db
