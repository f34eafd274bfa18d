// Node blocks of the key trees ('B' leaf, 'K' inner node): reading entries in place
// for searches, and whole nodes decoded and encoded for changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/block.h"

namespace db {

inline constexpr std::uint16_t kEmptyNodeFree = 497;
inline constexpr int kMaxNodeEntries = (kBlockSize - 19) / 2;

// One entry: key, value, and in inner nodes the child to the right of the key.
struct NodeEntry {
  std::string key;
  Address value;
  Address child;
};

struct Node {
  std::uint8_t type = kLeafNode;
  Address leftmost;  // inner nodes only
  std::vector<NodeEntry> entries;
};

// Bytes an entry takes in a node, its position word included.
std::size_t EntryFootprint(bool inner, std::size_t keyLength);

// ---- In place ---------------------------------------------------------------------

// Whether buf holds a node whose count, position words and entries all lie inside
// the block. Every accessor below requires it.
bool NodeValid(ConstBlockSpan buf);
bool IsInner(ConstBlockSpan buf);
int EntryCount(ConstBlockSpan buf);
Address LeftmostChild(ConstBlockSpan buf);
// Entry i, 1-based.
std::span<const std::uint8_t> EntryKeyBytes(ConstBlockSpan buf, int i);
std::string EntryKey(ConstBlockSpan buf, int i);
Address EntryValue(ConstBlockSpan buf, int i);
Address EntryChild(ConstBlockSpan buf, int i);
// The position word of entry i (its byte offset + 1) as stored, and where the entries
// of a node of n entries begin (after the position words): for the checks of packing.
std::size_t EntryPosition(ConstBlockSpan buf, int i);
std::size_t EntriesStart(int n);
// Bytes 15-16, zero in every node the engine writes.
std::uint16_t NodeReservedWord(ConstBlockSpan buf);
// Overwrites the value of entry i.
void SetEntryValue(BlockSpan buf, int i, Address value);

// Compares keys as unsigned bytes, a prefix being smaller.
int CompareKeys(std::span<const std::uint8_t> a, std::string_view b);
int CompareKeys(std::string_view a, std::string_view b);

// ---- Whole nodes ----------------------------------------------------------------------

bool DecodeNode(ConstBlockSpan buf, Node& node);
// Offset of the end of the last entry once encoded.
std::size_t NodeEnd(const Node& node);
bool NodeFits(const Node& node);
// Writes the node into buf (the stamp bytes zero, the free area zero). The node must
// fit.
void EncodeNode(const Node& node, BlockSpan buf);
// A node with no entries as a new root is written: 497 free bytes.
void FormatEmptyNode(BlockSpan buf, std::uint8_t type);

}  // namespace db
