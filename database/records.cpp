// Records at their addresses: reading a record by following its pieces, writing it
// into the pieces it was given, and releasing them.
//
// A record of length R (R < 4096) lies in 1 to 9 pieces (slot layout in block.cpp):
//   R <= 499   one piece of footprint R + 4
//   R > 499    n = (R - 7) div 493 full-block pieces after a leading piece of
//              footprint R - 493n + 4; the full pieces carry 493 bytes each, the last
//              499
//   or two pieces when the record was split over a partly filled block.
#include <algorithm>

#include "database/internal.h"
#include "database/real48.h"

namespace db {

namespace {

bool ReadPieces(dos::File& f, RecordTypeDesc& desc, std::span<std::uint8_t> rec) {
  EngineState& e = Engine();
  BindToFile(f, desc);
  std::fill(desc.positions.begin() + 1, desc.positions.end(), Address{});
  const int length = desc.recordLength;
  BlockSpan buf(e.block);
  std::size_t p = 1;  // next free byte of the assembly buffer, counted from 1
  bool damaged = false;
  // A first piece that is no slot of a data block (position 1 never set, or set to a
  // directory block or past the end) names no record: the caller hears of it as of a
  // slot of another type, and the engine is not in error.
  const Address first = desc.positions[0];
  if (first.thousandths <= 0 || !InBlockRange(first)) {
    TypeMismatchMessage(first, 1, 0);
    return false;
  }
  for (int i = 0; int(p) < length && i < kPositions && !damaged; ++i) {
    const Address a = desc.positions[std::size_t(i)];
    // A piece outside the file ends the record; the read itself tells where the file
    // ends, so no file size is asked for first.
    if (!InBlockRange(a)) break;
    bool pastEnd = false;
    if (!ReadBlock(f, a, buf, pastEnd)) {
      if (e.lockless) return false;  // not kept: read again under the lock
      if (pastEnd && i == 0) {
        TypeMismatchMessage(a, 1, 0);
        return false;
      }
      if (pastEnd) break;
      continue;
    }
    Slot slot;
    const bool isSlot =
        BlockType(buf) == kDataBlock && SlotOffset(buf, a, slot) && SlotContentSize(slot) >= 2;
    if (!isSlot && i == 0) {
      TypeMismatchMessage(a, 1, 0);
      return false;
    }
    if (!isSlot) break;
    const std::uint16_t found = SlotTypeNumber(buf, slot);
    if (found != desc.typeNumber) {
      TypeMismatchMessage(a, int(p), found);
      return false;
    }
    std::size_t copy = std::size_t(SlotContentSize(slot));
    if (slot.length < 0) {
      if (copy < 8) break;
      copy -= 8;
      if (i + 1 < kPositions)
        desc.positions[std::size_t(i + 1)] = GetAddress(buf, slot.offset + 2 + copy);
    }
    if (p - 1 + copy > e.assembly.size()) {
      damaged = true;
      break;
    }
    std::copy_n(buf.begin() + std::ptrdiff_t(slot.offset + 2), copy,
                e.assembly.begin() + std::ptrdiff_t(p - 1));
    p += copy;
  }
  const std::size_t n = std::min<std::size_t>({rec.size(), std::size_t(length), e.assembly.size()});
  std::copy_n(e.assembly.begin(), n, rec.begin());
  if (damaged || int(p) - 3 != length) {
    e.dbError = true;
    return false;
  }
  return true;
}

}  // namespace

// Under the engine-wide lock: the record lock taken at the search keeps the record's
// owner from changing it, but not from writing back a change it made before, and a
// workstation killed while it wrote one back leaves it half written until the next
// unit's look at the journal undoes it. So a read outside a unit waits for the change
// being written and undoes a dead one's first; its pieces are then all old or all new.
// The same holds without the lock for a record whose blocks are all kept and known to
// be the file's (a read as a sequence lock, internal.h): no change was under way.
bool DbRead(dos::File& f, RecordTypeDesc& desc, std::span<std::uint8_t> rec) {
  const auto positions = desc.positions;
  if (BeginLocklessRead(f)) {
    const bool read = ReadPieces(f, desc, rec);
    if (EndLocklessRead(f)) return read;
    desc.positions = positions;
  }
  LockFileName("^");
  const bool read = ReadPieces(f, desc, rec);
  UnlockFileName("^");
  return read;
}

namespace {

// DbWrite and DbDelete take the record lock before the engine-wide lock. Another
// workstation may hold that record lock (it read the record, or found it just before
// it was deleted and its slot reused) and needs the engine-wide lock for its next
// step, after which it gives the record back; waiting for the record under the
// engine-wide lock would stop both for ever. The first piece's lock covers the whole
// record: readers lock only that address, and every other change of the pieces runs
// under the engine-wide lock. It is held to the end, so that a reader waiting for it
// never sees a record half written or half released.
//
// Inside a unit, which holds the engine-wide lock throughout, the lock is asked for
// only once (locking.cpp); a record the unit has allocated itself needs none, since no
// other workstation can reach it before the unit is committed. That matters: one lock
// file serves every database, and a workstation of another database may hold a record
// lock of the same name.
bool LockWholeRecord(RecordTypeDesc& desc) {
  const EngineState& e = Engine();
  const bool placedInThisUnit =
      e.engineLockCount > 0 && desc.allocatedIn == e.holds && desc.allocated == desc.positions[0];
  return IsZero(desc.positions[0]) || placedInThisUnit || LockRecord(desc.positions[0], desc);
}

}  // namespace

bool DbWrite(dos::File& f, RecordTypeDesc& desc, std::span<const std::uint8_t> rec) {
  EngineState& e = Engine();
  if (e.dbError) return false;
  BindToFile(f, desc);
  const bool inUnit = e.engineLockCount > 0;
  const bool locked = LockWholeRecord(desc);
  // Refused inside a unit: the record is not written at all rather than in part.
  if (!locked && inUnit) return false;
  LockFileName("^");
  const std::size_t n = std::min<std::size_t>({rec.size(), desc.recordLength, e.assembly.size()});
  std::copy_n(rec.begin(), n, e.assembly.begin());
  BlockSpan buf(e.block);
  std::size_t p = 0;
  bool result = true;
  for (int i = 0; i < kPositions; ++i) {
    const Address a = desc.positions[std::size_t(i)];
    if (IsZero(a)) break;
    if (i == 0 && !locked) continue;
    if (a.thousandths < 0 || !ReadBlock(f, a, buf)) {
      result = false;
      continue;
    }
    Slot slot;
    if (!SlotOffset(buf, a, slot) || SlotTypeNumber(buf, slot) != desc.typeNumber) {
      ReleaseTypeLocks(desc);
      UnlockFileName("^");
      return false;
    }
    const std::size_t content = std::size_t(SlotContentSize(slot));
    if (content < 2 || (slot.length < 0 && content < 8) || p + content - 2 > e.assembly.size()) {
      result = false;
      break;
    }
    const std::size_t carried = content - 2;
    std::copy_n(e.assembly.begin() + std::ptrdiff_t(p), carried,
                buf.begin() + std::ptrdiff_t(slot.offset + 2));
    p += carried;
    PutWord(buf, slot.offset + 2 + carried, desc.typeNumber);
    if (slot.length < 0) {
      const Address next = i + 1 < kPositions ? desc.positions[std::size_t(i + 1)] : Address{};
      PutAddress(buf, slot.offset + 2 + carried - 6, next);
      p -= 6;
    }
    if (!WriteBlock(f, a, buf)) result = false;
  }
  ReleaseTypeLocks(desc);
  UnlockFileName("^");
  return result;
}

bool DbDelete(dos::File& f, RecordTypeDesc& desc) {
  EngineState& e = Engine();
  BindToFile(f, desc);
  const bool inUnit = e.engineLockCount > 0;
  const bool locked = LockWholeRecord(desc);
  if (!locked && inUnit) return false;
  KeyCursor* space = GetCursor(f, e.freeSpace, 1);
  if (space != nullptr) LockKeyTree(*space, e.freeSpace);
  BlockSpan buf(e.block);
  for (int i = 0; i < kPositions; ++i) {
    const Address a = desc.positions[std::size_t(i)];
    if (IsZero(a)) break;
    if (i == 0 && !locked) continue;
    if (!InBlockRange(a) || !ReadBlock(f, a, buf)) continue;
    // Only a piece of this record type is released: a stale or damaged position must
    // not give away another record's slot, a tree node or a slot already free.
    Slot slot;
    if (BlockType(buf) == kDataBlock && SlotOffset(buf, a, slot) &&
        SlotTypeNumber(buf, slot) == desc.typeNumber) {
      FreeSlot(f, buf, a);
    }
    UnlockBlock(a);
  }
  ReleaseTypeLocks(desc);
  if (space != nullptr) UnlockKeyTree(*space, e.freeSpace);
  return true;
}

}  // namespace db
