// Searching the key trees: the search path, sequential reading in key order, and the
// public searches DbFind, DbFindNext and DbFindDuplicate with their duplicate chains.
//
// Duplicate chain (records of the internal chain type, record length 12)
//   offset  width  field
//        0      6  record address j
//        6      6  -(address of chain slot j + 1), or in the last slot the last
//                  record's address (positive)
// A key with k >= 2 records has the value -(address of chain slot 1); the newest
// record is record 1.
#include "database/cache.h"
#include "database/internal.h"
#include "database/node.h"
#include "database/real48.h"

namespace db {
namespace {

constexpr std::size_t kChainFirstOffset = 0;
constexpr std::size_t kChainSecondOffset = 6;
constexpr int kChainContent = 12 + 2;

// Reads the chain slot at a into buf; false unless it is a chain slot inside the file.
bool ReadChainBlock(dos::File& f, Address a, BlockSpan buf, Slot& slot) {
  if (a.thousandths <= 0 || !InBlockRange(a)) return false;
  if (!ReadBlock(f, a, buf) || BlockType(buf) != kDataBlock) return false;
  if (!SlotOffset(buf, a, slot) || slot.length != kChainContent) return false;
  return SlotTypeNumber(buf, slot) == kChainType;
}

// One search step result within a node: the entry index where the search leaves it.
struct StepResult {
  bool found = false;
  int index = 0;
};

StepResult SearchNode(ConstBlockSpan node, std::string_view key) {
  const int n = EntryCount(node);
  StepResult r;
  if (n == 0) return r;
  if (CompareKeys(EntryKeyBytes(node, 1), key) > 0) return r;
  if (CompareKeys(EntryKeyBytes(node, n), key) < 0) {
    r.index = n;
    return r;
  }
  int lo = 1;
  int hi = n;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareKeys(EntryKeyBytes(node, mid), key);
    if (c == 0) {
      r.found = true;
      r.index = mid;
      return r;
    }
    if (c < 0) {
      lo = mid + 1;
      r.index = mid;
    } else {
      hi = mid - 1;
    }
  }
  return r;
}

void ClearChain(KeyCursor& x) {
  x.chainSlot = Address{};
  x.chainTarget = 0;
  x.chainIndex = 0;
}

// Points position 1 at the record an entry value names: the value itself, or for a
// duplicate chain its newest record, with the chain read from the start.
bool EnterValue(dos::File& f, KeyCursor& x, RecordTypeDesc& d, Address value) {
  if (value.thousandths >= 0) {
    ClearChain(x);
    d.positions[0] = value;
    return true;
  }
  Address first;
  Address second;
  if (!ReadChainSlot(f, Negated(value), first, second)) return false;
  x.chainSlot = Negated(value);
  x.chainTarget = 2;
  x.chainIndex = 1;
  d.positions[0] = first;
  return true;
}

// Record number j of the chain starting at head; isLast when it is the chain's last.
bool ChainRecord(dos::File& f, Address head, std::int32_t j, Address& record, Address& slot,
                 bool& isLast) {
  bool found = false;
  std::int32_t index = 0;
  WalkChain(f, head, [&](Address at, Address first, Address second) {
    slot = at;
    ++index;
    if (index == j || second.thousandths > 0) {
      isLast = index != j;
      record = isLast ? second : first;
      found = index == j || index + 1 == j;
      return false;
    }
    return !IsZero(second);
  });
  return found;
}

void NoteCursor(KeyCursor& x, const SearchResult& r) {
  const EngineState& e = Engine();
  x.current = e.path[e.depth].block;
  x.entryIndex = r.unreadable ? std::int16_t{-1} : e.path[e.depth].index;
}

// Keeps the node a search or step ended in, when it is a leaf, with the entry it ended
// at, for the next step in key order.
void KeepLeaf(KeyCursor& x, ConstBlockSpan node, int index) {
  if (!NodeValid(node) || IsInner(node) || index < 1) {
    x.leafChanges = 0;
    return;
  }
  x.leaf.assign(node.begin(), node.end());
  x.leafIndex = static_cast<std::int16_t>(index);
  x.leafChanges = BlockChanges();
}

}  // namespace

SearchResult SearchTree(dos::File& f, Address root, std::string_view key, BlockSpan node) {
  EngineState& e = Engine();
  SearchResult r;
  e.depth = 0;
  Address current = root;
  for (;;) {
    if (e.depth == kMaxDepth) {
      r.corrupt = true;
      return r;
    }
    PathLevel& level = e.path[++e.depth];
    level = PathLevel{current, 0, 0};
    if (!ReadBlock(f, current, node)) {
      level.index = -1;
      (e.depth == 1 ? r.unreadable : r.corrupt) = true;
      return r;
    }
    if (!NodeValid(node)) {
      r.corrupt = true;
      return r;
    }
    level.count = static_cast<std::int16_t>(EntryCount(node));
    const StepResult step = SearchNode(node, key);
    level.index = static_cast<std::int16_t>(step.index);
    if (step.found) {
      r.found = true;
      r.value = EntryValue(node, step.index);
      return r;
    }
    if (!IsInner(node)) return r;
    const Address next = step.index == 0 ? LeftmostChild(node) : EntryChild(node, step.index);
    if (IsZero(next)) return r;
    current = next;
  }
}

bool StepNext(dos::File& f, bool descendFromHit, std::string& key, Address& value, BlockSpan node) {
  EngineState& e = Engine();
  if (descendFromHit) {
    PathLevel& hit = e.path[e.depth];
    if (!NodeValid(node) || !IsInner(node) || hit.index < 1 || hit.index > EntryCount(node)) {
      return false;
    }
    Address current = EntryChild(node, hit.index);
    // Down through leftmost children to a leaf, each level "before its first entry".
    while (!IsZero(current) && e.depth < kMaxDepth) {
      if (!ReadBlock(f, current, node) || !NodeValid(node)) return false;
      e.path[++e.depth] = PathLevel{current, 0, static_cast<std::int16_t>(EntryCount(node))};
      if (!IsInner(node)) break;
      current = LeftmostChild(node);
    }
  }
  // node holds the last level's block; the levels above are read as the climb needs them.
  const int deepest = e.depth;
  for (int level = e.depth; level >= 1; --level) {
    PathLevel& p = e.path[level];
    if (p.index < 0 || p.index >= p.count) continue;
    if ((level != deepest && !ReadBlock(f, p.block, node)) || !NodeValid(node) ||
        p.index + 1 > EntryCount(node)) {
      return false;
    }
    ++p.index;
    key = EntryKey(node, p.index);
    value = EntryValue(node, p.index);
    e.depth = level;
    return true;
  }
  return false;
}

bool ReadChainSlot(dos::File& f, Address slot, Address& first, Address& second) {
  Block buf;
  Slot s;
  if (!ReadChainBlock(f, slot, buf, s)) return false;
  first = GetAddress(buf, s.offset + 2 + kChainFirstOffset);
  second = GetAddress(buf, s.offset + 2 + kChainSecondOffset);
  return true;
}

bool WriteChainSlot(dos::File& f, Address slot, Address first, Address second) {
  Block buf;
  Slot s;
  if (!ReadChainBlock(f, slot, buf, s)) return false;
  PutAddress(buf, s.offset + 2 + kChainFirstOffset, first);
  PutAddress(buf, s.offset + 2 + kChainSecondOffset, second);
  return WriteBlock(f, slot, buf);
}

std::int64_t ChainWalkLimit(dos::File& f) {
  // No data block holds more than 503 / 11 slots.
  return FileBlocks(f) * 46 + 2;
}

void WalkChain(dos::File& f, Address head, const ChainVisit& visit) {
  const std::int64_t limit = ChainWalkLimit(f);
  Address slot = head;
  for (std::int64_t step = 0; step < limit; ++step) {
    Address first;
    Address second;
    if (!ReadChainSlot(f, slot, first, second) || !visit(slot, first, second)) return;
    slot = Negated(second);
  }
}

namespace {

// What a search changes in the cursor and the descriptor before it knows that it
// holds: kept to be put back when a read without the lock has to be done again.
struct SearchState {
  Address current;
  std::int16_t entryIndex;
  Address chainSlot;
  std::int32_t chainTarget;
  std::int32_t chainIndex;
  Address position;
};

SearchState Saved(const KeyCursor& x, const RecordTypeDesc& d) {
  return {x.current, x.entryIndex, x.chainSlot, x.chainTarget, x.chainIndex, d.positions[0]};
}

void PutBack(KeyCursor& x, RecordTypeDesc& d, const SearchState& s) {
  x.current = s.current;
  x.entryIndex = s.entryIndex;
  x.chainSlot = s.chainSlot;
  x.chainTarget = s.chainTarget;
  x.chainIndex = s.chainIndex;
  x.leafChanges = 0;
  d.positions[0] = s.position;
}

// Runs search without the engine-wide lock while every block it needs is kept in
// memory and known to be the file's, else (or again) under the key tree's lock.
template <typename Search>
bool SearchedUnderTheRules(dos::File& f, KeyCursor& x, RecordTypeDesc& d, Search search) {
  const SearchState before = Saved(x, d);
  if (BeginLocklessRead(f)) {
    const bool found = search();
    if (EndLocklessRead(f)) return found;
    PutBack(x, d, before);
  }
  LockKeyTree(x, d);
  const bool found = search();
  UnlockKeyTree(x, d);
  return found;
}

bool SearchExact(dos::File& f, KeyCursor& x, RecordTypeDesc& desc, std::string_view key) {
  Block node;
  const SearchResult r = SearchTree(f, x.root, key, node);
  NoteCursor(x, r);
  bool found = r.found;
  if (found) {
    found = EnterValue(f, x, desc, r.value);
  } else {
    ClearChain(x);
  }
  x.leafChanges = 0;
  if (found) KeepLeaf(x, node, Engine().path[Engine().depth].index);
  return found;
}

}  // namespace

bool DbFind(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string_view key) {
  KeyCursor* x = GetCursor(f, desc, k);
  if (x == nullptr) return false;
  const bool found =
      SearchedUnderTheRules(f, *x, desc, [&] { return SearchExact(f, *x, desc, key); });
  x->lastKey = std::string(key);
  x->lastFound = found;
  EngineState& e = Engine();
  if (!IsInternal(desc)) {
    if (e.skipLock) {
      e.skipLock = false;
    } else {
      LockFound(*x, desc, key, found);
    }
  }
  return found;
}

namespace {

// The step after key from the cursor's kept leaf, without a search: while no block
// has changed since the leaf was read, while key is still its entry at leafIndex, and
// while that entry is not the leaf's last and no duplicate chain is being read.
bool StepInKeptLeaf(dos::File& f, KeyCursor& x, RecordTypeDesc& d, std::string& key) {
  if (x.leafChanges == 0 || x.chainSlot.thousandths > 0 || x.leaf.size() != kBlockSize ||
      !BlocksUnchangedSince(f, x.leafChanges)) {
    return false;
  }
  const ConstBlockSpan leaf(x.leaf.data(), kBlockSize);
  const int at = x.leafIndex;
  if (at < 1 || at >= EntryCount(leaf) || CompareKeys(EntryKeyBytes(leaf, at), key) != 0) {
    return false;
  }
  if (!EnterValue(f, x, d, EntryValue(leaf, at + 1))) return false;
  key = EntryKey(leaf, at + 1);
  x.leafIndex = static_cast<std::int16_t>(at + 1);
  x.entryIndex = x.leafIndex;
  return true;
}

// The step after key by a search from the root: the next record of a duplicate chain
// being read, else the next entry in key order. A key that is not continuing (not the
// cursor's last) is searched for itself first.
bool StepBySearch(dos::File& f, KeyCursor& x, RecordTypeDesc& desc, std::string& key,
                  bool continuing) {
  Block node;
  const SearchResult r = SearchTree(f, x.root, key, node);
  NoteCursor(x, r);
  bool found = false;
  if (continuing && r.found && r.value.thousandths < 0 && x.chainSlot.thousandths > 0) {
    Address record;
    Address slot;
    bool isLast = false;
    if (ChainRecord(f, Negated(r.value), x.chainTarget, record, slot, isLast)) {
      desc.positions[0] = record;
      x.chainIndex = x.chainTarget;
      ++x.chainTarget;
      x.chainSlot = isLast ? Address{-1000} : slot;
      found = true;
    }
  }
  if (!found && !r.unreadable && !r.corrupt) {
    std::string next = key;
    Address value = r.value;
    found = r.found && !continuing;
    if (!found) found = StepNext(f, r.found && IsInner(node), next, value, node);
    if (found) found = EnterValue(f, x, desc, value);
    if (found) key = next;
  }
  const EngineState& e = Engine();
  if (found) {
    KeepLeaf(x, node, e.path[e.depth].index);
  } else {
    x.leafChanges = 0;
  }
  return found;
}

}  // namespace

bool DbFindNext(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string& key) {
  KeyCursor* x = GetCursor(f, desc, k);
  if (x == nullptr) {
    key.clear();
    return false;
  }
  const bool continuing = key == x->lastKey && !IsZero(x->current);
  const std::string from = key;
  const bool found = SearchedUnderTheRules(f, *x, desc, [&] {
    key = from;
    return (continuing && StepInKeptLeaf(f, *x, desc, key)) ||
           StepBySearch(f, *x, desc, key, continuing);
  });
  if (!found) {
    key.clear();
    ClearChain(*x);
  }
  x->lastKey = key;
  EngineState& e = Engine();
  if (!IsInternal(desc)) {
    if (found && !e.skipLock) LockFound(*x, desc, key, true);
    e.skipLock = false;
  }
  return found;
}

bool DbFindDuplicate(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string& key) {
  KeyCursor* x = GetCursor(f, desc, k);
  if (x == nullptr) return false;
  const Address r = desc.positions[0];
  LockKeyTree(*x, desc);
  Block node;
  const SearchResult s = SearchTree(f, x->root, key, node);
  bool entered = false;
  if (s.found && s.value.thousandths >= 0) {
    entered = s.value == r;
    x->chainSlot = Address{};
  } else if (s.found) {
    WalkChain(f, Negated(s.value), [&](Address slot, Address first, Address second) {
      entered = first == r || (second.thousandths > 0 && second == r);
      if (entered) x->chainSlot = slot;
      return !entered && second.thousandths < 0;
    });
  }
  UnlockKeyTree(*x, desc);
  EngineState& e = Engine();
  if (!entered) {
    key.assign(key.size(), ' ');
  } else if (!e.skipLock && !IsInternal(desc)) {
    LockName(key, x, &desc);
  }
  e.skipLock = false;
  desc.positions[0] = r;
  return entered;
}

bool IsChainSlot(ConstBlockSpan buf, Slot slot) {
  return slot.length == kChainContent && SlotTypeNumber(buf, slot) == kChainType;
}
Address ChainSlotFirst(ConstBlockSpan buf, Slot slot) {
  return GetAddress(buf, SlotContentOffset(slot) + kChainFirstOffset);
}
Address ChainSlotSecond(ConstBlockSpan buf, Slot slot) {
  return GetAddress(buf, SlotContentOffset(slot) + kChainSecondOffset);
}

}  // namespace db
