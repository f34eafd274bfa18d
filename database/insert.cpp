// Inserting keys: into a node with room, node splits up to the root (whose block
// number never changes), and new duplicates at the front of their chain.
#include <algorithm>

#include "database/internal.h"
#include "database/node.h"

namespace db {
namespace {

// The median of a split, as an index into the n + 1 entries of the node with the new
// key already in place after entry `after`. The usual choice keeps the new key out of
// the median and splits by count; when that choice leaves a half that does not fit
// (keys of very different lengths) or names no entry (nodes of one or two long keys),
// the split is made where the bytes divide most evenly instead.
std::size_t ChooseMedian(const Node& combined, int after) {
  const int n = static_cast<int>(combined.entries.size()) - 1;
  const int m = n / 2;
  const int median = after < m ? m : (after == m || after > m + 1 ? m + 1 : m + 2);
  const bool inner = combined.type == kInnerNode;
  std::vector<std::size_t> footprint;
  for (const NodeEntry& e : combined.entries)
    footprint.push_back(EntryFootprint(inner, e.key.size()));
  auto halves = [&](std::size_t mid, std::size_t& left, std::size_t& right) {
    left = right = 19;
    for (std::size_t j = 0; j < footprint.size(); ++j) {
      if (j < mid) left += footprint[j];
      if (j > mid) right += footprint[j];
    }
  };
  std::size_t left = 0;
  std::size_t right = 0;
  if (median >= 1 && median <= n) {
    const std::size_t mid = std::size_t(after < median ? median : median - 1);
    halves(mid, left, right);
    if (left <= kBlockSize && right <= kBlockSize) return mid;
  }
  std::size_t best = 0;
  std::size_t bestWorst = SIZE_MAX;
  for (std::size_t mid = 0; mid < footprint.size(); ++mid) {
    halves(mid, left, right);
    const std::size_t worst = std::max(left, right);
    if (left <= kBlockSize && right <= kBlockSize && worst < bestWorst) {
      best = mid;
      bestWorst = worst;
    }
  }
  return best;
}

bool WriteNode(dos::File& f, Address block, const Node& node) {
  Block buf;
  EncodeNode(node, buf);
  return WriteBlock(f, block, buf);
}

// A half of a split: written, or the split message and a wait.
void WriteHalf(dos::File& f, Address block, const Node& node) {
  if (!WriteNode(f, block, node)) SplitWriteMessage(block);
}

InsertOutcome InsertAtLevel(dos::File& f, int level, Node node, const NodeEntry& entry, int after);

// Splits the node at `level` whose entries, the new one after entry `after`
// included, are `combined`. The median goes up to the parent; a root keeps its block
// and becomes an inner node over two new blocks.
InsertOutcome SplitAt(dos::File& f, int level, const Node& combined, int after) {
  EngineState& e = Engine();
  const std::size_t mid = ChooseMedian(combined, after);
  const NodeEntry median = combined.entries[mid];
  Node left{combined.type, combined.leftmost, {}};
  Node right{combined.type, median.child, {}};
  left.entries.assign(combined.entries.begin(), combined.entries.begin() + std::ptrdiff_t(mid));
  right.entries.assign(combined.entries.begin() + std::ptrdiff_t(mid) + 1, combined.entries.end());
  if (level == 1) {
    const Address root = e.path[1].block;
    const Address leftBlock = AllocateNodeBlock(f);
    WriteHalf(f, leftBlock, left);
    UnlockBlock(kFreeListHead);
    const Address rightBlock = AllocateNodeBlock(f);
    WriteHalf(f, rightBlock, right);
    UnlockBlock(kFreeListHead);
    Node top{kInnerNode, leftBlock, {NodeEntry{median.key, median.value, rightBlock}}};
    return WriteNode(f, root, top) ? InsertOutcome::kDone : InsertOutcome::kWriteFailed;
  }
  WriteHalf(f, e.path[level].block, left);
  const Address rightBlock = AllocateNodeBlock(f);
  WriteHalf(f, rightBlock, right);
  UnlockBlock(kFreeListHead);
  Block buf;
  Node parent;
  const PathLevel& up = e.path[level - 1];
  if (!ReadBlock(f, up.block, buf) || !DecodeNode(buf, parent) || parent.type != kInnerNode ||
      up.index < 0 || up.index > static_cast<int>(parent.entries.size())) {
    return InsertOutcome::kWriteFailed;
  }
  return InsertAtLevel(f, level - 1, std::move(parent),
                       NodeEntry{median.key, median.value, rightBlock}, up.index);
}

// Puts entry into node (the node at `level` of the search path) after entry `after`,
// splitting when it does not fit, and writes what changed.
InsertOutcome InsertAtLevel(dos::File& f, int level, Node node, const NodeEntry& entry, int after) {
  node.entries.insert(node.entries.begin() + after, entry);
  if (NodeFits(node)) {
    return WriteNode(f, Engine().path[level].block, node) ? InsertOutcome::kDone
                                                          : InsertOutcome::kWriteFailed;
  }
  return SplitAt(f, level, node, after);
}

// Adds addr at the front of the duplicates of the entry that the search found (the
// last level of the search path).
bool AddDuplicate(dos::File& f, std::string_view key, Address addr) {
  EngineState& e = Engine();
  const Address block = e.path[e.depth].block;
  const int index = e.path[e.depth].index;
  if (!DbAllocate(f, e.chain)) return false;
  const Address slot = e.chain.positions[0];
  // The allocation searched other trees; the node is read again.
  Block buf;
  if (!ReadBlock(f, block, buf) || !NodeValid(buf) || index < 1 || index > EntryCount(buf) ||
      EntryKey(buf, index) != key) {
    return false;
  }
  const Address w = EntryValue(buf, index);
  if (!WriteChainSlot(f, slot, addr, w)) return false;
  SetEntryValue(buf, index, Negated(slot));
  if (!WriteBlock(f, block, buf)) {
    DiskFullMessage(key);
    return false;
  }
  return true;
}

}  // namespace

InsertOutcome InsertNewKey(dos::File& f, std::string_view key, Address value, BlockSpan node) {
  EngineState& e = Engine();
  Node n;
  if (key.size() > 255 || !DecodeNode(node, n)) return InsertOutcome::kRefused;
  // A root split adds a level; the search path holds at most 20.
  if (e.depth >= kMaxDepth) return InsertOutcome::kRefused;
  const int after = e.path[e.depth].index;
  if (after < 0 || after > static_cast<int>(n.entries.size())) return InsertOutcome::kRefused;
  return InsertAtLevel(f, e.depth, std::move(n), NodeEntry{std::string(key), value, Address{}},
                       after);
}

InsertOutcome InsertEntryAt(dos::File& f, int level, Node node, const NodeEntry& entry, int after) {
  return InsertAtLevel(f, level, std::move(node), entry, after);
}

bool DbInsertKey(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string_view key,
                 Address addr) {
  EngineState& e = Engine();
  if (e.dbError) return false;
  KeyCursor* x = GetCursor(f, desc, k);
  if (x == nullptr) return false;
  KeyCursor* space = GetCursor(f, e.freeSpace, 1);
  if (space == nullptr) return false;
  LockKeyTree(*x, desc);
  LockKeyTree(*space, e.freeSpace);
  Block node;
  const SearchResult r = SearchTree(f, x->root, key, node);
  x->current = e.path[e.depth].block;
  x->entryIndex = r.unreadable ? std::int16_t{-1} : e.path[e.depth].index;
  bool result = false;
  if (r.unreadable) {
    // An unreadable root inside the file is rebuilt as a leaf holding only this key.
    if (BlockOf(x->root) <= FileBlocks(f) && key.size() <= 255) {
      Node leaf{kLeafNode, Address{}, {NodeEntry{std::string(key), addr, Address{}}}};
      result = WriteNode(f, x->root, leaf);
      if (!result) DiskFullMessage(key);
    }
  } else if (r.corrupt) {
    result = false;
  } else if (!r.found) {
    const InsertOutcome outcome = InsertNewKey(f, key, addr, node);
    result = outcome == InsertOutcome::kDone;
    if (outcome == InsertOutcome::kWriteFailed) DiskFullMessage(key);
  } else if (!x->duplicatesAllowed) {
    desc.positions[0] = r.value;
  } else {
    result = AddDuplicate(f, key, addr);
    if (result) desc.positions[0] = addr;
  }
  UnlockKeyTree(*space, e.freeSpace);
  UnlockKeyTree(*x, desc);
  if (!x->heldKeyLock.empty()) UnlockName(x->heldKeyLock, x, &desc);
  return result;
}

}  // namespace db
