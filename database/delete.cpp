// Deleting keys: removing an entry (an inner node's entry is replaced by its in-order
// successor), rebalancing underfull nodes by merging or rotating, and taking a record
// out of a duplicate chain.
#include <algorithm>
#include <utility>
#include <vector>

#include "database/internal.h"
#include "database/node.h"

namespace db {
namespace {

// A non-root node with more free bytes than this is rebalanced after a removal.
constexpr std::size_t kRebalanceFree = 256;

std::size_t FreeOf(const Node& node) {
  return kBlockSize - NodeEnd(node);
}

bool WriteNode(dos::File& f, Address block, const Node& node) {
  Block buf;
  EncodeNode(node, buf);
  return WriteBlock(f, block, buf);
}

// Gives a node block back to the free-block stack; buf holds its current contents.
void ReleaseNodeBlock(dos::File& f, Address block, const Node& node) {
  Block buf;
  EncodeNode(node, buf);
  FreeSlot(f, buf, AddressOf(BlockOf(block)));
}

bool ReadNode(dos::File& f, Address block, Node& node) {
  Block buf;
  return ReadBlock(f, block, buf) && DecodeNode(buf, node);
}

void RebalanceNode(dos::File& f, int level);

// An inner root left without entries hands its block to its only child, and the tree
// becomes one level lower. The root is written before the child's block is released,
// so that the root never points at a released block.
bool WriteRootOrCollapse(dos::File& f, Address rootBlock, Node root) {
  std::vector<std::pair<Address, Node>> released;
  while (root.type == kInnerNode && root.entries.empty() && released.size() < kMaxDepth) {
    Node child;
    if (IsZero(root.leftmost) || !ReadNode(f, root.leftmost, child)) break;
    released.emplace_back(root.leftmost, child);
    root = std::move(child);
  }
  const bool written = WriteNode(f, rootBlock, root);
  if (written) {
    for (const auto& [block, node] : released) ReleaseNodeBlock(f, block, node);
  }
  return written;
}

// Merges right into left with the separator between them, as the parent loses the
// separator.
void MergeNodes(dos::File& f, int level, Node& parent, int sepIndex, Node& left, Address leftBlock,
                Node& right, Address rightBlock) {
  EngineState& e = Engine();
  const NodeEntry separator = parent.entries[std::size_t(sepIndex - 1)];
  Node merged = left;
  merged.entries.push_back(NodeEntry{separator.key, separator.value, right.leftmost});
  merged.entries.insert(merged.entries.end(), right.entries.begin(), right.entries.end());
  if (!NodeFits(merged)) return;
  ReleaseNodeBlock(f, rightBlock, right);
  parent.entries.erase(parent.entries.begin() + (sepIndex - 1));
  const PathLevel up = e.path[level - 1];
  if (level - 1 == 1 && parent.entries.empty()) {
    // The root lost its last separator: the merged node becomes the root, one level
    // lower.
    WriteNode(f, up.block, merged);
    ReleaseNodeBlock(f, leftBlock, merged);
    return;
  }
  WriteNode(f, leftBlock, merged);
  WriteNode(f, up.block, parent);
  if (level - 1 > 1 && FreeOf(parent) > kRebalanceFree) RebalanceNode(f, level - 1);
}

// Moves one entry through the parent from the node with more entries to the one with
// fewer. Skipped when any of the three nodes would no longer fit.
void RotateNodes(dos::File& f, int level, Node parent, int sepIndex, Node left, Address leftBlock,
                 Node right, Address rightBlock) {
  NodeEntry& separator = parent.entries[std::size_t(sepIndex - 1)];
  if (left.entries.size() > right.entries.size()) {
    right.entries.insert(right.entries.begin(),
                         NodeEntry{separator.key, separator.value, right.leftmost});
    const NodeEntry up = left.entries.back();
    left.entries.pop_back();
    right.leftmost = up.child;
    separator.key = up.key;
    separator.value = up.value;
  } else {
    left.entries.push_back(NodeEntry{separator.key, separator.value, right.leftmost});
    const NodeEntry up = right.entries.front();
    right.entries.erase(right.entries.begin());
    right.leftmost = up.child;
    separator.key = up.key;
    separator.value = up.value;
  }
  if (!NodeFits(left) || !NodeFits(right) || !NodeFits(parent)) return;
  WriteNode(f, leftBlock, left);
  WriteNode(f, rightBlock, right);
  WriteNode(f, Engine().path[level - 1].block, parent);
}

// Rebalances the node at `level` of the search path with a sibling.
void RebalanceNode(dos::File& f, int level) {
  EngineState& e = Engine();
  if (level <= 1) return;
  const PathLevel up = e.path[level - 1];
  Node parent;
  Node node;
  if (!ReadNode(f, up.block, parent) || parent.type != kInnerNode) return;
  if (!ReadNode(f, e.path[level].block, node)) return;
  const int count = static_cast<int>(parent.entries.size());
  const int p = up.index;
  if (count == 0 || p < 0 || p > count) return;
  const bool nodeIsLeft = p < count;
  const int sepIndex = nodeIsLeft ? p + 1 : p;
  const Address siblingBlock = nodeIsLeft ? parent.entries[std::size_t(p)].child
                               : p == 1   ? parent.leftmost
                                          : parent.entries[std::size_t(p - 2)].child;
  Node sibling;
  if (!ReadNode(f, siblingBlock, sibling) || sibling.type != node.type) return;
  Node& left = nodeIsLeft ? node : sibling;
  Node& right = nodeIsLeft ? sibling : node;
  const Address leftBlock = nodeIsLeft ? e.path[level].block : siblingBlock;
  const Address rightBlock = nodeIsLeft ? siblingBlock : e.path[level].block;
  const NodeEntry& separator = parent.entries[std::size_t(sepIndex - 1)];
  const std::size_t valueSize = node.type == kInnerNode ? 12 : 6;
  const std::size_t leftFree = FreeOf(left);
  const std::size_t rightUsed = kBlockSize - FreeOf(right);
  if (leftFree + 14 >= rightUsed + separator.key.size() + valueSize) {
    MergeNodes(f, level, parent, sepIndex, left, leftBlock, right, rightBlock);
    return;
  }
  const std::size_t a = left.entries.size();
  const std::size_t b = right.entries.size();
  if ((a > b ? a - b : b - a) / 2 >= 1) {
    RotateNodes(f, level, parent, sepIndex, left, leftBlock, right, rightBlock);
  }
}

// The in-order successor of an inner node's entry is the first entry of the leftmost
// leaf below the entry's child. Descends there, filling the search path below
// `level`; false on a damaged tree.
bool DescendLeftmost(dos::File& f, int level, Address child) {
  EngineState& e = Engine();
  e.depth = level;
  Address current = child;
  for (;;) {
    if (IsZero(current) || e.depth >= kMaxDepth) return false;
    Node node;
    if (!ReadNode(f, current, node)) return false;
    e.path[++e.depth] = PathLevel{current, 0, static_cast<std::int16_t>(node.entries.size())};
    if (node.type == kLeafNode) return true;
    current = node.leftmost;
  }
}

// After an inner entry was replaced by its successor in a way that moved nodes (a
// split), finds the successor again and descends to the leaf it came from.
bool FindSuccessorLeaf(dos::File& f, Address root, const std::string& key) {
  Block buf;
  const SearchResult r = SearchTree(f, root, key, buf);
  if (!r.found || !IsInner(buf)) return false;
  EngineState& e = Engine();
  const int level = e.depth;
  return DescendLeftmost(f, level, EntryChild(buf, e.path[level].index));
}

// Removes entry `index` of the inner node at `level`, putting its in-order successor
// in its place.
bool RemoveInnerEntry(dos::File& f, Address root, int level, Node node, int index) {
  EngineState& e = Engine();
  const Address nodeBlock = e.path[level].block;
  const Address child = node.entries[std::size_t(index - 1)].child;
  if (!DescendLeftmost(f, level, child)) return false;
  // The deepest node on the way down that has an entry: the leaf, unless the leaf and
  // the nodes just above it are empty.
  int from = e.depth;
  Node source;
  while (from > level) {
    if (!ReadNode(f, e.path[from].block, source)) return false;
    if (!source.entries.empty()) break;
    --from;
  }
  if (from == level) {
    // Nothing at all below the entry: drop it with its empty subtree.
    for (int below = e.depth; below > level; --below) {
      Node empty;
      if (ReadNode(f, e.path[below].block, empty)) ReleaseNodeBlock(f, e.path[below].block, empty);
    }
    node.entries.erase(node.entries.begin() + (index - 1));
    if (level == 1) return WriteRootOrCollapse(f, nodeBlock, std::move(node));
    const bool written = WriteNode(f, nodeBlock, node);
    if (FreeOf(node) > kRebalanceFree) RebalanceNode(f, level);
    return written;
  }
  const NodeEntry successor = source.entries.front();
  source.entries.erase(source.entries.begin());
  if (source.type == kInnerNode) {
    // The empty subtree left of the successor goes; its right subtree takes its place.
    for (int below = e.depth; below > from; --below) {
      Node empty;
      if (ReadNode(f, e.path[below].block, empty)) ReleaseNodeBlock(f, e.path[below].block, empty);
    }
    source.leftmost = successor.child;
    e.depth = from;
  }
  const Address sourceBlock = e.path[from].block;
  if (!WriteNode(f, sourceBlock, source)) RewriteMessage(sourceBlock);
  const int sourceLevel = from;
  NodeEntry replacement{successor.key, successor.value, child};
  node.entries[std::size_t(index - 1)] = replacement;
  bool written = true;
  if (NodeFits(node)) {
    written = WriteNode(f, nodeBlock, node);
    e.depth = sourceLevel;
  } else {
    // A longer successor may not fit where the old key was: insert it with a split.
    node.entries.erase(node.entries.begin() + (index - 1));
    written =
        InsertEntryAt(f, level, std::move(node), replacement, index - 1) == InsertOutcome::kDone;
    if (!FindSuccessorLeaf(f, root, successor.key)) return written;
    if (source.type == kInnerNode) return written;
  }
  if (source.type == kLeafNode || FreeOf(source) > kRebalanceFree) RebalanceNode(f, e.depth);
  return written;
}

// Takes record r out of the chain starting at head, for the entry found by the search.
bool RemoveFromChain(dos::File& f, KeyCursor& x, Address head, Address r) {
  EngineState& e = Engine();
  const Address entryBlock = e.path[e.depth].block;
  const int entryIndex = e.path[e.depth].index;
  Address previous;  // the slot that links to the one that holds r, zero for the first
  Address slot;
  Address survivor;
  bool met = false;
  WalkChain(f, head, [&](Address at, Address first, Address second) {
    slot = at;
    if (first == r || (second.thousandths > 0 && second == r)) {
      survivor = first == r ? second : first;
      met = true;
    }
    if (met || second.thousandths > 0 || IsZero(second)) return false;
    previous = at;
    return true;
  });
  if (!met) return false;  // r is not in this chain, or the chain cannot be read
  bool written = false;
  if (IsZero(previous)) {
    Block buf;
    if (ReadBlock(f, entryBlock, buf) && NodeValid(buf) && entryIndex >= 1 &&
        entryIndex <= EntryCount(buf)) {
      SetEntryValue(buf, entryIndex, survivor);
      written = WriteBlock(f, entryBlock, buf);
    }
  } else {
    Address first;
    Address second;
    written =
        ReadChainSlot(f, previous, first, second) && WriteChainSlot(f, previous, first, survivor);
  }
  if (!written) return false;
  if (survivor.thousandths > 0) {
    x.chainSlot = Address{};
    x.chainTarget = 0;
    x.chainIndex = 0;
  }
  // Released only now: giving the slot back inserts into the free-space index, which
  // may be the very tree this entry lives in.
  Block buf;
  if (ReadBlock(f, slot, buf)) FreeSlot(f, buf, slot);
  return true;
}

}  // namespace

bool RemoveFoundEntry(dos::File& f, Address root, BlockSpan buf) {
  EngineState& e = Engine();
  const int level = e.depth;
  const int index = e.path[level].index;
  Node node;
  if (!DecodeNode(buf, node) || index < 1 || index > static_cast<int>(node.entries.size())) {
    return false;
  }
  if (node.type == kInnerNode) return RemoveInnerEntry(f, root, level, std::move(node), index);
  node.entries.erase(node.entries.begin() + (index - 1));
  const bool written = WriteNode(f, e.path[level].block, node);
  if (level > 1 && FreeOf(node) > kRebalanceFree) RebalanceNode(f, level);
  return written;
}

bool DbDeleteKey(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string_view key) {
  EngineState& e = Engine();
  KeyCursor* x = GetCursor(f, desc, k);
  if (x == nullptr) return false;
  KeyCursor* space = GetCursor(f, e.freeSpace, 1);
  if (space == nullptr) return false;
  const Address r = desc.positions[0];
  LockKeyTree(*x, desc);
  LockKeyTree(*space, e.freeSpace);
  Block node;
  const SearchResult s = SearchTree(f, x->root, key, node);
  bool result = false;
  if (s.found && s.value.thousandths >= 0) {
    // Only the entry that points to the current record goes.
    if (s.value == r) result = RemoveFoundEntry(f, x->root, node);
  } else if (s.found) {
    result = RemoveFromChain(f, *x, Negated(s.value), r);
  }
  desc.positions[0] = r;
  UnlockKeyTree(*space, e.freeSpace);
  UnlockKeyTree(*x, desc);
  if (!x->heldKeyLock.empty()) UnlockName(x->heldKeyLock, x, &desc);
  return result;
}

}  // namespace db
