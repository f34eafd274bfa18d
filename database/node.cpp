// Node block ('B' leaf, 'K' inner node)
//   offset  width  field
//        0      6  block stamp
//        6      1  'B' or 'K'
//        7      2  free bytes = 512 - end of the last entry (497 in a new empty root)
//        9      6  'K': leftmost child block; 'B': 0
//       15      2  0
//       17      2  number of entries n
//       19    2*n  position word of entry i: its byte offset + 1
//   19+2*n   rest  entries in ascending key order, packed; then free space
//   Entry
//     width  field
//         1  key length
//       len  key characters
//         6  value (6-byte real)
//         6  'K' only: child block to the right of this key
#include "database/node.h"

#include <algorithm>

#include "database/real48.h"

namespace db {
namespace {

constexpr std::size_t kLeftmostOffset = 9;
constexpr std::size_t kZeroOffset = 15;
constexpr std::size_t kCountOffset = 17;
constexpr std::size_t kPositionsOffset = 19;

// Entry numbers are 1-based, so entry 1 has its position word at byte 19 and entry 2 at byte 21.
// The stored word is the offset plus 1; a word of 0 would wrap round to a huge offset, which is
// why NodeValid must have accepted the block first.
std::size_t EntryOffset(ConstBlockSpan buf, int i) {
  return std::size_t(GetWord(buf, kPositionsOffset + 2 * std::size_t(i - 1))) - 1;
}

// Length byte, key and 6-byte value, plus a 6-byte child in an inner node: a 5-character key takes
// 12 bytes in a leaf and 18 in an inner node.
std::size_t EntryBodySize(bool inner, std::size_t keyLength) {
  return 1 + keyLength + (inner ? 12 : 6);
}

}  // namespace

std::size_t EntryFootprint(bool inner, std::size_t keyLength) {
  return EntryBodySize(inner, keyLength) + 2;
}

// Checks bounds only: overlapping entries, gaps between them and keys out of order still pass.
bool NodeValid(ConstBlockSpan buf) {
  const std::uint8_t type = BlockType(buf);
  if (type != kLeafNode && type != kInnerNode) return false;
  const int n = GetWord(buf, kCountOffset);
  // Must come before the loop: with at most 246 entries the position words end by byte 511, so
  // reading them stays inside the block.
  if (n > kMaxNodeEntries) return false;
  const std::size_t areaStart = kPositionsOffset + 2 * std::size_t(n);
  for (int i = 1; i <= n; ++i) {
    const std::size_t position = GetWord(buf, kPositionsOffset + 2 * std::size_t(i - 1));
    if (position == 0) return false;
    const std::size_t offset = position - 1;
    // Rejects an entry that starts among the position words (below byte 23 when n is 2), and makes
    // sure that the length byte read next lies in the block.
    if (offset < areaStart || offset >= kBlockSize) return false;
    if (offset + EntryBodySize(type == kInnerNode, buf[offset]) > kBlockSize) return false;
  }
  return true;
}

std::size_t EntryPosition(ConstBlockSpan buf, int i) {
  return GetWord(buf, kPositionsOffset + 2 * std::size_t(i - 1));
}
std::size_t EntriesStart(int n) {
  return kPositionsOffset + 2 * std::size_t(n);
}
std::uint16_t NodeReservedWord(ConstBlockSpan buf) {
  return GetWord(buf, kZeroOffset);
}

bool IsInner(ConstBlockSpan buf) {
  return BlockType(buf) == kInnerNode;
}
int EntryCount(ConstBlockSpan buf) {
  return GetWord(buf, kCountOffset);
}
Address LeftmostChild(ConstBlockSpan buf) {
  return GetAddress(buf, kLeftmostOffset);
}

// The span points into buf, so it lasts only as long as the block and shows later changes to it;
// EntryKey makes a copy.
std::span<const std::uint8_t> EntryKeyBytes(ConstBlockSpan buf, int i) {
  const std::size_t offset = EntryOffset(buf, i);
  return std::span<const std::uint8_t>(buf).subspan(offset + 1, buf[offset]);
}

std::string EntryKey(ConstBlockSpan buf, int i) {
  const std::span<const std::uint8_t> bytes = EntryKeyBytes(buf, i);
  return std::string(bytes.begin(), bytes.end());
}

Address EntryValue(ConstBlockSpan buf, int i) {
  const std::size_t offset = EntryOffset(buf, i);
  return GetAddress(buf, offset + 1 + buf[offset]);
}

Address EntryChild(ConstBlockSpan buf, int i) {
  const std::size_t offset = EntryOffset(buf, i);
  // 7 is the length byte plus the 6-byte value that lies before the child.
  return GetAddress(buf, offset + 7 + buf[offset]);
}

// The value has a fixed width, so no other entry moves and the free bytes stay right.
void SetEntryValue(BlockSpan buf, int i, Address value) {
  const std::size_t offset = EntryOffset(buf, i);
  PutAddress(buf, offset + 1 + buf[offset], value);
}

int CompareKeys(std::span<const std::uint8_t> a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Plain char may be signed; without the cast, characters from 0x80 up could sort before the
    // ASCII ones.
    const auto y = static_cast<unsigned char>(b[i]);
    if (a[i] != y) return a[i] < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareKeys(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool DecodeNode(ConstBlockSpan buf, Node& node) {
  // On a bad block the caller's node is left as it was.
  if (!NodeValid(buf)) return false;
  node.type = BlockType(buf);
  node.leftmost = node.type == kInnerNode ? LeftmostChild(buf) : Address{};
  const int n = EntryCount(buf);
  node.entries.clear();
  node.entries.reserve(std::size_t(n));
  for (int i = 1; i <= n; ++i) {
    node.entries.push_back(NodeEntry{std::string(EntryKey(buf, i)), EntryValue(buf, i),
                                     node.type == kInnerNode ? EntryChild(buf, i) : Address{}});
  }
  return true;
}

// The footprint counts the position word too, so a leaf with keys of 3 and 5 characters ends at 19
// + 12 + 14 = 45.
std::size_t NodeEnd(const Node& node) {
  std::size_t end = kPositionsOffset;
  for (const NodeEntry& e : node.entries)
    end += EntryFootprint(node.type == kInnerNode, e.key.size());
  return end;
}

bool NodeFits(const Node& node) {
  for (const NodeEntry& e : node.entries) {
    // The length is stored in a single byte, so a longer key would be cut to a wrong length.
    if (e.key.size() > 255) return false;
  }
  return NodeEnd(node) <= kBlockSize;
}

// Entries are written in the order given, not sorted, so the caller must keep them ascending. If
// NodeEnd exceeded the block size, the free bytes would wrap and the writes would run past the
// block.
void EncodeNode(const Node& node, BlockSpan buf) {
  std::fill(buf.begin(), buf.end(), std::uint8_t{0});
  const bool inner = node.type == kInnerNode;
  SetBlockType(buf, node.type);
  SetFreeBytes(buf, static_cast<std::uint16_t>(kBlockSize - NodeEnd(node)));
  if (inner) PutAddress(buf, kLeftmostOffset, node.leftmost);
  PutWord(buf, kZeroOffset, 0);
  PutWord(buf, kCountOffset, static_cast<std::uint16_t>(node.entries.size()));
  // With two entries the first starts at byte 23 and its position word is 24; if its key has 3
  // characters in a leaf, the second starts at 33.
  std::size_t offset = kPositionsOffset + 2 * node.entries.size();
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    const NodeEntry& e = node.entries[i];
    PutWord(buf, kPositionsOffset + 2 * i, static_cast<std::uint16_t>(offset + 1));
    buf[offset] = static_cast<std::uint8_t>(e.key.size());
    std::copy(e.key.begin(), e.key.end(), buf.begin() + std::ptrdiff_t(offset + 1));
    PutAddress(buf, offset + 1 + e.key.size(), e.value);
    if (inner) PutAddress(buf, offset + 7 + e.key.size(), e.child);
    offset += EntryBodySize(inner, e.key.size());
  }
}

// The zero fill also sets the entry count to 0. EncodeNode would store 493 free bytes for a node
// without entries, not the 497 written here.
void FormatEmptyNode(BlockSpan buf, std::uint8_t type) {
  std::fill(buf.begin(), buf.end(), std::uint8_t{0});
  SetBlockType(buf, type);
  SetFreeBytes(buf, kEmptyNodeFree);
}

}  // namespace db
