/*
 * Reads key trees, record pieces and duplicate-key chains without writing to the file, and turns
 * broken structure into text findings. WalkTree recurses through WalkNode, where ReadNode must
 * accept a node before its keys are compared with the parent's or handed to the caller. ReadPieces
 * and FollowChain both fetch their slots through LoadSlotAt, so addresses are bounds-checked
 * before a block is read. The caller's callbacks can refuse a node or slot at each step.
 * ChainLoopGuard runs through a chain in advance to give FollowChain a stopping point when the
 * chain is circular.
 */
#include "database/walk.h"

#include <optional>

#include "database/internal.h"
#include "database/real48.h"

namespace db {
namespace {

void Say(const WalkReport& report, std::string finding) {
  if (report) report(std::move(finding));
}

std::string BlockText(std::int64_t b) {
  return "block " + std::to_string(b);
}

}  // namespace

// `end` is left untouched when the node is invalid, and on the other failures it holds only the
// point reached, so it counts only after a true result.
bool NodeEntriesReadable(std::int64_t block, const Block& buf, const WalkReport& report,
                         std::size_t& end) {
  const std::string where = "block " + std::to_string(block);
  if (!NodeValid(buf)) {
    Say(report, where + ": not a valid node (type, entry count or positions)");
    return false;
  }
  const bool inner = IsInner(buf);
  const int n = EntryCount(buf);
  end = EntriesStart(n);
  for (int i = 1; i <= n; ++i) {
    const std::size_t position = EntryPosition(buf, i);
    // Stored positions count from 1 while `end` is an index from 0, so an entry that should begin
    // at index 40 must have position 41.
    if (position - 1 != end) {
      Say(report, where + " entry " + std::to_string(i) + ": not packed after the entry before");
      return false;
    }
    end += EntryFootprint(inner, buf[position - 1]) - 2;
  }
  if (end > kBlockSize) {
    Say(report, where + ": entries run past the block");
    return false;
  }
  return true;
}

// Compares neighbours only and treats equal keys as out of order too. The node must have passed
// NodeEntriesReadable first, because the keys are fetched through its entry positions.
void ReportKeyOrder(std::int64_t block, const Block& buf, const WalkReport& report) {
  const int n = EntryCount(buf);
  for (int i = 1; i < n; ++i) {
    if (CompareKeys(EntryKey(buf, i), EntryKey(buf, i + 1)) >= 0) {
      Say(report, "block " + std::to_string(block) + " entry " + std::to_string(i + 1) +
                      ": key out of order");
    }
  }
}

namespace {

// Whether no zero length word comes before the slot: one ends the slot list, since the
// engine claims its next slot there.
bool BeforeListEnd(const Block& buf, Slot slot) {
  // Each step covers the length word and its content; a negative length marks a continued piece
  // and counts by its magnitude. ClaimSlot stores -501 for a continued piece of 503 bytes, and the
  // step here is 2 + 501 = 503.
  for (std::size_t position = kSlotsOffset; position < slot.offset;) {
    const auto length = static_cast<std::int16_t>(GetWord(buf, position));
    if (length == 0) return false;
    position += 2 + std::size_t(length < 0 ? -int{length} : int{length});
  }
  return true;
}

}  // namespace

bool LoadSlotAt(dos::File& f, std::int64_t fileBlocks, Address a, Block& buf, Slot& slot,
                const std::string& what, const WalkReport& report) {
  // Blocks count from 0, so block `fileBlocks` is already one past the end.
  if (a.thousandths <= 0 || BlockOf(a) >= fileBlocks) {
    Say(report, what + ": address " + AddressText(a) + " outside the file");
    return false;
  }
  const bool read = f.ReadRecordAt(BlockOf(a), buf);
  if (dos::IoResult() != 0 || !read || BlockType(buf) != kDataBlock) {
    Say(report, what + ": address " + AddressText(a) + " is not in a data block");
    return false;
  }
  if (!SlotOffset(buf, a, slot) || slot.length == 0) {
    Say(report, what + ": no slot " + AddressText(a));
    return false;
  }
  if (!BeforeListEnd(buf, slot)) {
    Say(report, what + ": slot " + AddressText(a) + " lies past the end of the slot list");
    return false;
  }
  return true;
}

// ---- Trees ------------------------------------------------------------------------------

namespace {

using Bound = std::optional<std::string>;

// The node at `at` read into buf and gated; false when the walk does not read its entries.
bool ReadNode(TreeWalk& w, Address at, int depth, Block& buf) {
  const std::int64_t b = BlockOf(at);
  if (at.thousandths < 0 || b < 0 || b >= w.fileBlocks) {
    Say(w.report, w.label + ": child block " + AddressText(at) + " outside the file");
    return false;
  }
  // Limits the recursion even if a child pointer leads back to an ancestor and `enter` lets it
  // through.
  if (depth > kMaxDepth) {
    Say(w.report,
        w.label + ": deeper than " + std::to_string(kMaxDepth) + " levels at " + BlockText(b));
    return false;
  }
  // `enter` sees only block numbers inside the file and is asked before the read; `layout` follows
  // once the block is loaded. Both must be set, unlike `entry` and `report`.
  if (!w.enter(b)) return false;
  const bool read = w.file->ReadRecordAt(b, buf);
  if (dos::IoResult() != 0 || !read) {
    Say(w.report, BlockText(b) + ": cannot be read");
    return false;
  }
  return w.layout(b, buf);
}

// The findings on a node's keys against its parent's bounds and on a leaf's depth.
void ReportPlace(TreeWalk& w, std::int64_t b, const Block& buf, int depth, const Bound& low,
                 const Bound& high) {
  const int n = EntryCount(buf);
  // The bounds are exclusive, so a key equal to the parent's is reported. A missing bound means
  // the node lies on the outer left or right edge of the tree.
  for (int i = 1; w.report && i <= n; ++i) {
    const std::string key = EntryKey(buf, i);
    if ((low && CompareKeys(key, *low) <= 0) || (high && CompareKeys(key, *high) >= 0)) {
      w.report(BlockText(b) + " entry " + std::to_string(i) + ": key out of order with its parent");
    }
  }
  if (IsInner(buf)) return;
  // The first leaf met sets the depth the others are measured against: after one at depth 3, a
  // leaf at depth 2 is reported.
  if (w.leafDepth < 0) w.leafDepth = depth;
  if (w.leafDepth != depth) {
    Say(w.report, BlockText(b) + ": leaf at depth " + std::to_string(depth) + ", others at " +
                      std::to_string(w.leafDepth));
  }
}

void Visit(TreeWalk& w, const Block& buf, int i) {
  // The test of `stopped` matters because the leaf loop runs on after a refusal, and an inner node
  // calls this after a subtree that may have ended the walk.
  if (w.entry && !w.stopped && !w.entry(EntryKey(buf, i), EntryValue(buf, i))) w.stopped = true;
}

void WalkNode(TreeWalk& w, Address at, int depth, const Bound& low, const Bound& high) {
  if (w.stopped) return;
  Block buf;
  if (!ReadNode(w, at, depth, buf)) {
    // Also set when `enter` or `layout` refuses the node, not just after a failed read.
    w.lost = true;
    return;
  }
  const std::int64_t b = BlockOf(at);
  ReportPlace(w, b, buf, depth, low, high);
  const int n = EntryCount(buf);
  if (!IsInner(buf)) {
    for (int i = 1; i <= n; ++i) Visit(w, buf, i);
    return;
  }
  // An inner node with n entries has n + 1 children. With two entries, child 0 is bounded by low
  // and key 1, child 1 by keys 1 and 2, child 2 by key 2 and high.
  for (int c = 0; c <= n && !w.stopped; ++c) {
    const Address child = c == 0 ? LeftmostChild(buf) : EntryChild(buf, c);
    // Address 0 would pass ReadNode's range check as block 0, so it is caught here. The entries
    // around the gap are still visited; `lost` tells the caller that keys may be missing.
    if (IsZero(child)) {
      Say(w.report, BlockText(b) + ": inner node with child 0");
      w.lost = true;
    } else {
      WalkNode(w, child, depth + 1, c == 0 ? low : Bound(EntryKey(buf, c)),
               c == n ? high : Bound(EntryKey(buf, c + 1)));
    }
    if (c < n) Visit(w, buf, c + 1);
  }
}

}  // namespace

// Resets the results, so one TreeWalk can serve several trees; the callbacks stay as set.
void WalkTree(TreeWalk& w, Address root) {
  w.leafDepth = -1;
  w.lost = false;
  w.stopped = false;
  WalkNode(w, root, 1, std::nullopt, std::nullopt);
}

// ---- Records and chains -----------------------------------------------------------------

int ReadPieces(dos::File& f, std::int64_t fileBlocks, Address a, std::uint16_t type,
               const std::string& what, const WalkReport& report, const SlotClaim& claim,
               std::vector<std::uint8_t>* bytes) {
  // After -1, `bytes` may already hold the earlier pieces. The piece limit ends a record that
  // loops even without a claim.
  int length = 0;
  Address at = a;
  for (int piece = 0; piece < kPositions; ++piece) {
    Block buf;
    Slot slot;
    if (!LoadSlotAt(f, fileBlocks, at, buf, slot, what, report)) return -1;
    const std::uint16_t found = SlotTypeNumber(buf, slot);
    if (found != type) {
      Say(report, what + ": slot " + AddressText(at) + " holds type " + std::to_string(found) +
                      ", not " + std::to_string(type));
      return -1;
    }
    if (claim && !claim(at)) return -1;
    const int carried = PieceCarried(slot);
    if (carried < 0) {
      Say(report, what + ": slot " + AddressText(at) + " too short for a piece");
      return -1;
    }
    if (bytes != nullptr) {
      const auto from = buf.begin() + std::ptrdiff_t(SlotContentOffset(slot));
      bytes->insert(bytes->end(), from, from + carried);
    }
    length += carried;
    // The sign of the length word tells whether another piece follows. DbAllocate lays out 1000
    // bytes as three pieces with length words -16, -501 and 501, and the positive one ends the
    // record.
    if (slot.length > 0) return length;
    at = NextPiece(buf, slot);
  }
  Say(report, what + ": more than " + std::to_string(kPositions) + " pieces");
  return -1;
}

bool FollowChain(dos::File& f, std::int64_t fileBlocks, Address head, const std::string& what,
                 const WalkReport& report, const SlotClaim& claim,
                 const std::function<void(Address record)>& record) {
  const std::string chainWhat = what + " chain";
  for (Address slot = head;;) {
    Block buf;
    Slot s;
    if (!LoadSlotAt(f, fileBlocks, slot, buf, s, chainWhat, report)) return false;
    if (!IsChainSlot(buf, s)) {
      Say(report, chainWhat + ": slot " + AddressText(slot) + " is not a chain slot");
      return false;
    }
    // Nothing else limits the number of steps, so the claim must eventually refuse a slot of a
    // circular chain.
    if (!claim(slot)) return false;
    const Address second = ChainSlotSecond(buf, s);
    // Handed over before the second address is judged, so records may already have been delivered
    // when the result is false.
    record(ChainSlotFirst(buf, s));
    // The sign of the second address selects its meaning: 7003 is the last record, -7003 means the
    // chain goes on at slot 7003.
    if (second.thousandths > 0) {
      record(second);
      return true;
    }
    if (IsZero(second)) {
      Say(report, chainWhat + ": slot " + AddressText(slot) + " links to 0");
      return false;
    }
    slot = Negated(second);
  }
}

namespace {

// One step along a chain without findings: the next chain slot, or nothing where the
// chain ends (its last slot, or anything that is no chain slot).
std::optional<Address> NextChainSlot(dos::File& f, std::int64_t fileBlocks, Address slot) {
  Block buf;
  Slot c;
  if (!LoadSlotAt(f, fileBlocks, slot, buf, c, {}, {}) || !IsChainSlot(buf, c)) {
    return std::nullopt;
  }
  const Address second = ChainSlotSecond(buf, c);
  if (second.thousandths >= 0) return std::nullopt;
  return Negated(second);
}

// The number of chain slots from `head` before the first one that comes round again,
// or -1 when none does (Brent's cycle search: a few slot reads per slot, no memory).
std::int64_t ChainSlotsBeforeLoop(dos::File& f, std::int64_t fileBlocks, Address head) {
  const auto next = [&](Address a) { return NextChainSlot(f, fileBlocks, a); };
  // For A, B, C, D and back to B, the search finds length 3. The second phase then finds 1 slot
  // before the loop, giving 4.
  std::int64_t power = 1, length = 1;
  Address tortoise = head;
  std::optional<Address> hare = next(head);
  while (hare && !(*hare == tortoise)) {
    if (power == length) {
      tortoise = *hare;
      power *= 2;
      length = 0;
    }
    hare = next(*hare);
    ++length;
  }
  if (!hare) return -1;
  // A loop of `length` slots: the first slot met twice is where a walker from the head
  // and one `length` slots ahead meet.
  std::optional<Address> ahead = head;
  // The unchecked dereferences rely on the loop just found: every slot reachable from the head
  // then has a successor.
  for (std::int64_t i = 0; i < length; ++i) ahead = next(*ahead);
  std::optional<Address> behind = head;
  std::int64_t before = 0;
  while (!(*behind == *ahead)) {
    behind = next(*behind);
    ahead = next(*ahead);
    ++before;
  }
  return before + length;
}

}  // namespace

SlotClaim ChainLoopGuard(dos::File& f, std::int64_t fileBlocks, Address head,
                         const std::string& what, const WalkReport& report) {
  const std::int64_t slots = ChainSlotsBeforeLoop(f, fileBlocks, head);
  const std::string chainWhat = what + " chain";
  // Counts calls rather than comparing addresses, so a guard serves one follow from `head` with
  // each slot offered once. With -1 no call matches and all slots pass.
  return [slots, chainWhat, report, index = std::int64_t{0}](Address slot) mutable {
    if (index++ != slots) return true;
    Say(report,
        "slot " + AddressText(slot) + ": used twice (" + chainWhat + ", " + chainWhat + ")");
    return false;
  };
}

}  // namespace db
