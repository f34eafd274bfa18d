// Space allocation and release: the stack of released blocks (block 1 and its
// continuation blocks), the free-space index (key trees 1 and 2 of the internal
// free-space type), placing a new record's pieces, claiming and releasing slots.
//
// Free-list block ('F'; block 1 is the head)
//   offset  width  field
//        0      6  block stamp
//        6      1  'F'
//        7      2  free bytes; 497 when the stack holds no block number
//        9      6  link: next (older, full) free-list block, 0 = none
//       15  6 each stack of released block numbers, the top at 512 - free - 6
//   At most 82 numbers; full when fewer than 6 bytes are free.
//
// Released block ('I'): a node block given back, only its type byte changed.
//
// Free-space index
//   key tree 1, no duplicates:  free bytes of a data block (2 bytes, big-endian)
//                               -> address of its next free slot
//   key tree 2, duplicates:     footprint of a released slot (2 bytes, big-endian)
//                               -> address of the slot
#include <algorithm>

#include "database/internal.h"
#include "database/real48.h"

namespace db {
namespace {

constexpr std::size_t kLinkOffset = 9;
constexpr std::uint16_t kEmptyStackFree = 497;
constexpr std::uint16_t kFullBlockPiece = 503;
constexpr int kWholeBlock = 512;
constexpr int kPieceCarry = 493;
// Addresses below this (blocks 0 to 4) are never released.
constexpr std::int64_t kProtectedThousandths = 5000;

constexpr std::size_t kStackOffset = 15;
constexpr std::size_t kStackedSize = 6;

// The block numbers on the stack occupy offsets 15 .. 512 - free - 1.
bool FreeListSane(ConstBlockSpan head) {
  return BlockType(head) == kFreeListBlock && FreeBytes(head) <= kFullBlockPiece;
}

// Takes a block number off the stack in block 1; the end of the file when there is
// none (nothing written then).
Address PopBlock(dos::File& f, std::int64_t fileBlocks) {
  const Address end = AddressOf(fileBlocks);
  Block head;
  if (!ReadBlock(f, kFreeListHead, head) || !FreeListSane(head)) return end;
  std::uint16_t free = FreeBytes(head);
  if (free > kEmptyStackFree) return end;
  const Address top = GetAddress(head, kBlockSize - free - 6);
  if (IsZero(top)) return end;
  free = static_cast<std::uint16_t>(free + 6);
  SetFreeBytes(head, free);
  Address result = top;
  if (free == kFullBlockPiece) {
    // The link itself was popped: the older full list moves into block 1 and its own
    // block is handed out.
    Block linked;
    const bool usable = top.thousandths > 0 && BlockOf(top) >= 2 && BlockOf(top) < fileBlocks &&
                        ReadBlock(f, top, linked) && BlockType(linked) == kFreeListBlock;
    if (usable) {
      head = linked;
    } else {
      result = end;
      ReadBlock(f, kFreeListHead, head);
    }
  }
  WriteBlock(f, kFreeListHead, head);
  return result;
}

}  // namespace

std::string FreeKey(int size) {
  std::string key(kFreeKeyLength, '\0');
  key[0] = static_cast<char>((size >> 8) & 0xFF);
  key[1] = static_cast<char>(size & 0xFF);
  return key;
}

int FreeKeyValue(std::string_view key) {
  if (key.size() != kFreeKeyLength) return 0;
  return 256 * static_cast<unsigned char>(key[0]) + static_cast<unsigned char>(key[1]);
}

Address NewBlock(dos::File& f) {
  EngineState& e = Engine();
  const std::int64_t fileBlocks = FileBlocks(f);
  const Address end = AddressOf(fileBlocks);
  Address result = PopBlock(f, fileBlocks);
  if (result.thousandths < 0 || BlockOf(result) < 2 || BlockOf(result) > fileBlocks) result = end;
  result = AddressOf(BlockOf(result));
  if (BlockOf(result) < fileBlocks) {
    Block buf;
    if (!ReadBlock(f, result, buf) ||
        (BlockType(buf) != kFreeListBlock && BlockType(buf) != kReleasedBlock)) {
      return end;
    }
    if (!e.wholeBlockMode) {
      FormatDataBlock(buf);
      WriteBlock(f, result, buf);
    }
  }
  return result;
}

Address AllocateSpace(dos::File& f, int footprint) {
  EngineState& e = Engine();
  LockBlock(kFreeListHead);
  if (e.wholeBlockMode) return NewBlock(f);
  KeyCursor* x = GetCursor(f, e.freeSpace, 1);
  if (x != nullptr) {
    ResetCursor(*x);
    std::string key = FreeKey(footprint);
    if (DbFindNext(f, e.freeSpace, 1, key)) {
      const Address a = e.freeSpace.positions[0];
      DbDeleteKey(f, e.freeSpace, 1, key);
      return a;
    }
  }
  return NewBlock(f);
}

Address AllocateNodeBlock(dos::File& f) {
  EngineState& e = Engine();
  const bool was = e.wholeBlockMode;
  e.wholeBlockMode = true;
  const Address a = AllocateSpace(f, kWholeBlock);
  e.wholeBlockMode = was;
  return a;
}

bool ClaimSlot(dos::File& f, Address a, int footprint, std::uint16_t type, bool reuse) {
  EngineState& e = Engine();
  LockBlock(a);
  const int size = footprint < 0 ? -footprint : footprint;
  const std::int64_t fileBlocks = FileBlocks(f);
  Block buf;
  bool ok = a.thousandths > 0 && BlockOf(a) <= fileBlocks;
  if (ok && BlockOf(a) == fileBlocks) {
    ok = SlotOf(a) == 0;
    FormatDataBlock(buf);
  } else if (ok) {
    ok = ReadBlock(f, a, buf) && BlockType(buf) == kDataBlock;
  }
  Slot slot;
  // A new slot must lie where no slot is yet; a reused one must have this footprint.
  ok = ok && SlotOffset(buf, a, slot) && slot.offset + std::size_t(size) <= kBlockSize &&
       size >= 4 && (reuse ? slot.length > 0 && slot.length + 2 == size : slot.length == 0);
  std::uint16_t free = FreeBytes(buf);
  if (ok) {
    if (!reuse) free = free <= size ? std::uint16_t{0} : std::uint16_t(free - size);
    SetFreeBytes(buf, free);
    const int length = footprint > 0 ? footprint - 2 : footprint + 2;
    PutWord(buf, slot.offset, static_cast<std::uint16_t>(length));
    PutWord(buf, slot.offset + 2 + std::size_t(size - 2) - 2, type);
    ok = WriteBlock(f, a, buf);
  }
  UnlockBlock(kFreeListHead);
  UnlockBlock(a);
  if (ok && !reuse && free > kListedFree) {
    const Address next{a.thousandths + 1};
    if (!DbInsertKey(f, e.freeSpace, 1, FreeKey(free), next) && !e.dbError) {
      // Another block is listed with the same free bytes; this one's rest is lost.
      ProtocolDuplicateFreeKey();
    }
  }
  return ok;
}

bool PushReleasedBlock(dos::File& f, Address block) {
  LockBlock(kFreeListHead);
  Block head;
  bool written = false;
  if (ReadBlock(f, kFreeListHead, head) && FreeListSane(head) &&
      FreeBytes(head) <= kEmptyStackFree) {
    const std::uint16_t free = FreeBytes(head);
    if (free < 6) {
      // Block 1 is full: the released block becomes a copy of it, and block 1 starts
      // an empty list linked to that copy.
      WriteBlock(f, block, head);
      PutAddress(head, kLinkOffset, block);
      SetFreeBytes(head, kEmptyStackFree);
    } else {
      PutAddress(head, kBlockSize - free, block);
      SetFreeBytes(head, static_cast<std::uint16_t>(free - 6));
    }
    written = WriteBlock(f, kFreeListHead, head);
  }
  UnlockBlock(kFreeListHead);
  return written;
}

bool FreeSlot(dos::File& f, BlockSpan buf, Address a) {
  EngineState& e = Engine();
  if (a.thousandths < kProtectedThousandths) return true;
  LockBlock(a);
  const std::uint8_t oldType = BlockType(buf);
  const bool data = oldType == kDataBlock;
  int footprint = 0;
  if (data) {
    Slot slot;
    if (!ReadBlock(f, a, buf) || BlockType(buf) != kDataBlock || !SlotOffset(buf, a, slot)) {
      UnlockBlock(a);
      return false;
    }
    const int content = SlotContentSize(slot);
    PutWord(buf, slot.offset, static_cast<std::uint16_t>(content));
    std::fill_n(buf.begin() + std::ptrdiff_t(slot.offset + 2), content, std::uint8_t{0});
    footprint = content + 2;
  } else if (oldType == kLeafNode || oldType == kInnerNode) {
    SetBlockType(buf, kReleasedBlock);
  } else {
    UnlockBlock(a);
    return false;  // already released or not a block that can be
  }
  WriteBlock(f, AddressOf(BlockOf(a)), buf);
  UnlockBlock(a);
  if (data) {
    DbInsertKey(f, e.freeSpace, 2, FreeKey(footprint), a);
    return true;
  }
  const bool written = PushReleasedBlock(f, AddressOf(BlockOf(a)));
  SetBlockType(buf, oldType);
  return written;
}

bool DbAllocate(dos::File& f, RecordTypeDesc& desc) {
  EngineState& e = Engine();
  BindToFile(f, desc);
  const int length = desc.recordLength;
  if (length <= 0 || length >= kAssemblySize) return false;
  // A type is registered at its first key operation; a record allocated before that
  // would carry type number 0 and could never be written.
  if (desc.typeNumber == 0 && !IsInternal(desc) && GetCursor(f, desc, 1) == nullptr) return false;
  if (desc.typeNumber == 0) return false;
  KeyCursor* space = GetCursor(f, e.freeSpace, 1);
  if (space == nullptr) return false;
  const bool inUnit = e.engineLockCount > 0;
  LockKeyTree(*space, e.freeSpace);
  desc.positions.fill(Address{});
  const std::uint16_t type = desc.typeNumber;
  const int n = length > 7 ? (length - 7) / kPieceCarry : 0;
  bool ok = true;
  auto place = [&](int index, int request, int footprint, bool continued) {
    const Address a = AllocateSpace(f, request);
    desc.positions[std::size_t(index)] = a;
    ok = ClaimSlot(f, a, continued ? -footprint : footprint, type, false) && ok;
  };
  if (n > 0) {
    const int lead = length - kPieceCarry * n + 4;
    place(0, lead, lead, true);
    // Full-block pieces ask for 512 bytes, which no partly filled block has, so each
    // gets a block of its own.
    for (int j = 1; j < n; ++j) place(j, kWholeBlock, kFullBlockPiece, true);
    place(n, kWholeBlock, kFullBlockPiece, false);
  } else {
    const int s = length + 4;
    bool done = false;
    if (&desc != &e.chain) {
      std::string key = FreeKey(s);
      // Inside a unit a released slot whose record lock another workstation still
      // holds (it found the record before it was deleted) is passed over: writing the
      // new record there would wait for that lock under the engine-wide lock. The lock
      // taken here stays held for the write.
      if (DbFind(f, e.freeSpace, 2, key) &&
          (!inUnit || LockRecord(e.freeSpace.positions[0], desc))) {
        const Address a = e.freeSpace.positions[0];
        DbDeleteKey(f, e.freeSpace, 2, key);
        desc.positions[0] = a;
        ok = ClaimSlot(f, a, s, type, true);
        done = true;
      }
    }
    if (!done && &desc != &e.chain) {
      std::string key;
      if (DbFindNext(f, e.freeSpace, 1, key)) {
        const int sz = FreeKeyValue(key);
        const Address a = e.freeSpace.positions[0];
        DbDeleteKey(f, e.freeSpace, 1, key);
        desc.positions[0] = a;
        if (s > sz && sz <= 10) {
          place(0, s, s, false);  // a damaged index entry too small for any piece
        } else if (s > sz) {
          ok = ClaimSlot(f, a, -sz, type, false);
          place(1, length - sz + 14, length - sz + 14, false);
        } else {
          ok = ClaimSlot(f, a, s, type, false);
        }
        done = true;
      }
    }
    if (!done) place(0, s, s, false);
  }
  desc.allocated = desc.positions[0];
  desc.allocatedIn = inUnit ? e.holds : 0;
  UnlockKeyTree(*space, e.freeSpace);
  return ok;
}

bool FreeListFreeValid(std::uint16_t free) {
  return free <= kEmptyStackFree && (kEmptyStackFree - free) % kStackedSize == 0;
}

Address FreeListLink(ConstBlockSpan buf) {
  return GetAddress(buf, kLinkOffset);
}

int StackedCount(ConstBlockSpan buf) {
  return int((kEmptyStackFree - FreeBytes(buf)) / kStackedSize);
}

Address StackedBlock(ConstBlockSpan buf, int i) {
  return GetAddress(buf, kStackOffset + kStackedSize * std::size_t(i));
}

}  // namespace db
