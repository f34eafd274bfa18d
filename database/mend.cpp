// Maintenance steps of a repair. The order in which a repair calls them matters:
// trees are emptied before the free space is rebuilt (so that their old nodes are
// given back), and the free space is rebuilt before anything is allocated (so that
// no allocation trusts a damaged index).
#include "database/mend.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "database/internal.h"
#include "database/journal.h"
#include "database/node.h"
#include "database/real48.h"
#include "platform/locks.h"

namespace db {
namespace {

constexpr int kMaxSlots = 1000;  // slot numbers are below 1000

struct FreeSpace {
  std::vector<std::pair<int, Address>> blocks;  // free bytes, next free slot
  std::vector<std::pair<int, Address>> slots;   // footprint, released slot
};

bool AllZero(ConstBlockSpan buf, std::size_t from, std::size_t count) {
  return std::all_of(buf.begin() + std::ptrdiff_t(from), buf.begin() + std::ptrdiff_t(from + count),
                     [](std::uint8_t b) { return b == 0; });
}

// Cuts the slot list of data block b where a slot runs past the block, clears what
// follows the list, counts its free bytes again and notes its free space.
void MendDataBlock(dos::File& f, std::int64_t b, BlockSpan buf, FreeSpace& space) {
  std::size_t position = kSlotsOffset;
  int k = 0;
  bool changed = false;
  for (; position + 2 <= kBlockSize; ++k) {
    const auto length = static_cast<std::int16_t>(GetWord(buf, position));
    if (length == 0) break;
    const std::size_t content = length < 0 ? std::size_t(-int{length}) : std::size_t(length);
    if (position + 2 + content > kBlockSize || k >= kMaxSlots) break;
    if (length > 0 && AllZero(buf, position + 2, content)) {
      space.slots.emplace_back(int(content) + 2, AddressOf(b, k));
    }
    position += 2 + content;
  }
  // What follows the last slot must be zero: a new slot is claimed there, and the
  // word after it ends the slot list.
  if (!AllZero(buf, position, kBlockSize - position)) {
    std::fill(buf.begin() + std::ptrdiff_t(position), buf.end(), std::uint8_t{0});
    changed = true;
  }
  const int used = int(position) - int(kSlotsOffset);
  const auto free = static_cast<std::uint16_t>(kEmptyDataFree - std::min(used, 503));
  if (FreeBytes(buf) != free) {
    SetFreeBytes(buf, free);
    changed = true;
  }
  if (changed) WriteBlock(f, AddressOf(b), buf);
  if (free > kListedFree && k < kMaxSlots) space.blocks.emplace_back(free, AddressOf(b, k));
}

}  // namespace

bool LockForMaintenance(int timeoutTicks) {
  EngineState& e = Engine();
  if (e.engineLockCount > 0) return true;
  if (!locks::LogLogicalRecord("^^", timeoutTicks)) return false;
  e.engineLockCount = 1;
  BeginHold();
  return true;
}

void UndoUnfinishedChange(std::string_view path) {
  dos::File f;
  const bool opened = f.Reset(path, kBlockSize);
  if (IoStatus() != 0 || !opened) return;
  AttachJournal(f, path);
  LookAtJournal(f);
  DetachJournal(f);
  f.Close();
  IoStatus();
}

void UnlockMaintenance() {
  EngineState& e = Engine();
  if (e.engineLockCount == 0) return;
  e.engineLockCount = 1;
  UnlockFileName("^");
}

bool ResetKeyTree(dos::File& f, Address root) {
  if (BlockOf(root) <= 2) return false;
  Block buf;
  FormatEmptyNode(buf, kLeafNode);
  LockFileName("^");
  const bool written = WriteBlock(f, AddressOf(BlockOf(root)), buf);
  UnlockFileName("^");
  return written;
}

bool RebuildFreeSpace(dos::File& f, const std::set<std::int64_t>& keep) {
  EngineState& e = Engine();
  KeyCursor* blocks = GetCursor(f, e.freeSpace, 1);
  KeyCursor* slots = GetCursor(f, e.freeSpace, 2);
  if (blocks == nullptr || slots == nullptr) return false;
  LockFileName("^");
  std::set<std::int64_t> kept = keep;
  kept.insert({0, 1, 2, BlockOf(blocks->root), BlockOf(slots->root)});
  Block buf;
  FormatEmptyNode(buf, kFreeListBlock);
  bool ok = WriteBlock(f, kFreeListHead, buf);
  for (KeyCursor* x : {blocks, slots}) {
    FormatEmptyNode(buf, kLeafNode);
    ok = WriteBlock(f, x->root, buf) && ok;
    ResetCursor(*x);
  }
  FreeSpace space;
  const std::int64_t fileBlocks = FileBlocks(f);
  for (std::int64_t b = 3; ok && b < fileBlocks; ++b) {
    if (kept.count(b) != 0 || !ReadBlock(f, AddressOf(b), buf)) continue;
    if (BlockType(buf) == kDataBlock) {
      MendDataBlock(f, b, buf, space);
      continue;
    }
    SetBlockType(buf, kReleasedBlock);
    WriteBlock(f, AddressOf(b), buf);
    ok = PushReleasedBlock(f, AddressOf(b));
  }
  // Blocks first: a duplicate footprint in key tree 2 takes a chain slot, which is
  // placed through key tree 1.
  for (const auto& [free, next] : space.blocks) DbInsertKey(f, e.freeSpace, 1, FreeKey(free), next);
  for (const auto& [footprint, slot] : space.slots) {
    DbInsertKey(f, e.freeSpace, 2, FreeKey(footprint), slot);
  }
  UnlockFileName("^");
  return ok && !e.dbError;
}

void ReleasePieces(dos::File& f, std::span<const Address> pieces) {
  EngineState& e = Engine();
  KeyCursor* space = GetCursor(f, e.freeSpace, 1);
  if (space == nullptr) return;
  LockKeyTree(*space, e.freeSpace);
  for (Address a : pieces) {
    Block buf;
    if (a.thousandths > 0 && BlockOf(a) < FileBlocks(f) && ReadBlock(f, a, buf) &&
        BlockType(buf) == kDataBlock) {
      FreeSlot(f, buf, a);
    }
  }
  UnlockKeyTree(*space, e.freeSpace);
}

}  // namespace db
