// Opening and closing database files and record types, starting the engine, and
// registering key trees in the type and key directories.
//
// Type directory (key tree rooted in block 0)
//   key    the type name padded with blanks to 8 characters
//   value  the type number (6-byte real)
// Key directory (key tree rooted in block 2)
//   key    4 bytes: type number high, type number low, key number low, key number high
//   value  root block of that key tree
#include <algorithm>

#include "database/cache.h"
#include "database/internal.h"
#include "database/journal.h"
#include "database/node.h"
#include "platform/dos.h"
#include "platform/locks.h"

namespace db {
namespace {

constexpr std::uint16_t kShareableArchive = 0xA0;
constexpr std::uint16_t kFirstTypeNumber = 65532;
// Passes of the registration loop: type lookup, type insert, key lookup, key insert,
// and one to spare. A damaged directory cannot keep it going.
constexpr int kRegistrationPasses = 5;

void FormatFreeListHead(BlockSpan buf) {
  FormatEmptyNode(buf, kFreeListBlock);  // 497 free bytes, link 0
}

bool RootUsable(Address root) {
  return BlockOf(root) > 2;
}

// The smallest type number in use, taken from the first key of the key directory.
bool NextTypeNumber(dos::File& f, std::uint16_t& number) {
  Block node;
  const SearchResult r = SearchTree(f, kKeyDirectory, std::string(1, '\0'), node);
  if (r.unreadable || r.corrupt) return false;
  std::string first;
  Address value;
  if (r.found) {
    first = std::string(1, '\0');
  } else if (!StepNext(f, false, first, value, node)) {
    number = kFirstTypeNumber;
    return true;
  }
  if (first.size() < 2) return false;
  const int smallest = KeyDirectoryType(first);
  if (smallest < 2) return false;
  number = static_cast<std::uint16_t>(smallest - 1);
  return true;
}

// One pass of the registration loop; false when registration cannot go on.
bool RegistrationStep(dos::File& f, RecordTypeDesc& d, KeyCursor& x) {
  EngineState& e = Engine();
  Block node;
  if (d.typeNumber == 0) {
    const SearchResult r = SearchTree(f, kTypeDirectory, d.name, node);
    if (r.unreadable || r.corrupt) return false;
    if (r.found) {
      const std::int64_t number = BlockOf(r.value);
      if (r.value.thousandths < 0 || number < 1 || number > 65535) return false;
      d.typeNumber = static_cast<std::uint16_t>(number);
      return true;
    }
    std::uint16_t number = 0;
    if (e.dbError || !NextTypeNumber(f, number)) return false;
    const SearchResult again = SearchTree(f, kTypeDirectory, d.name, node);
    if (again.found || again.unreadable || again.corrupt ||
        InsertNewKey(f, d.name, AddressOf(number), node) != InsertOutcome::kDone) {
      RegistrationMessage(d.name);
      return false;
    }
    d.typeNumber = number;
    return true;
  }
  const std::string key = KeyDirectoryKey(d.typeNumber, x.keyNumber);
  const SearchResult r = SearchTree(f, kKeyDirectory, key, node);
  if (r.unreadable || r.corrupt) return false;
  if (r.found) {
    x.root = r.value;
    return true;
  }
  if (e.dbError) return false;
  e.wholeBlockMode = true;
  const Address root = AllocateNodeBlock(f);
  e.wholeBlockMode = false;
  Block empty;
  FormatEmptyNode(empty, kLeafNode);
  const bool written = WriteBlock(f, root, empty);
  UnlockBlock(kFreeListHead);
  const SearchResult again = SearchTree(f, kKeyDirectory, key, node);
  if (!written || again.found || again.unreadable || again.corrupt ||
      InsertNewKey(f, key, root, node) != InsertOutcome::kDone) {
    RegistrationMessage(key);
    return false;
  }
  return true;
}

// The type number and the tree's root from the two directories without the engine-wide
// lock, when both are listed and every block needed is kept in memory (internal.h);
// registering a new type or tree takes the lock.
bool LookedUpWithoutTheLock(dos::File& f, RecordTypeDesc& d, KeyCursor& x) {
  if (!BeginLocklessRead(f)) return false;
  const std::uint16_t type = d.typeNumber;
  const Address root = x.root;
  Block node;
  bool listed = true;
  if (d.typeNumber == 0) {
    const SearchResult r = SearchTree(f, kTypeDirectory, d.name, node);
    const std::int64_t number = BlockOf(r.value);
    listed = r.found && r.value.thousandths >= 0 && number >= 1 && number <= 65535;
    if (listed) d.typeNumber = static_cast<std::uint16_t>(number);
  }
  if (listed) {
    const SearchResult r =
        SearchTree(f, kKeyDirectory, KeyDirectoryKey(d.typeNumber, x.keyNumber), node);
    listed = r.found && RootUsable(r.value);
    if (listed) x.root = r.value;
  }
  if (EndLocklessRead(f) && listed) return true;
  d.typeNumber = type;
  x.root = root;
  return false;
}

// Runs when a cursor is first needed for (d, k).
KeyCursor* RegisterKeyTree(dos::File& f, RecordTypeDesc& d, std::uint16_t k, bool duplicates,
                           bool newestFirst) {
  auto it = std::find_if(d.cursors.begin(), d.cursors.end(),
                         [k](const KeyCursor& c) { return c.keyNumber == k; });
  if (it == d.cursors.end()) {
    KeyCursor cursor;
    cursor.keyNumber = k;
    cursor.duplicatesAllowed = duplicates;
    cursor.newestFirst = newestFirst;
    d.cursors.push_back(cursor);
    it = std::prev(d.cursors.end());
  }
  KeyCursor& x = *it;
  if (LookedUpWithoutTheLock(f, d, x)) return &x;
  const auto saved = d.positions;
  LockFileName("^");
  EngineState& e = Engine();
  const bool wasInside = e.insideEngine;
  e.insideEngine = true;
  for (int pass = 0; pass < kRegistrationPasses; ++pass) {
    if (!RegistrationStep(f, d, x)) break;
    if (RootUsable(x.root) || e.dbError) break;
  }
  e.insideEngine = wasInside;
  d.positions = saved;
  UnlockFileName("^");
  return RootUsable(x.root) ? &x : nullptr;
}

}  // namespace

EngineState& Engine() {
  static EngineState state;
  return state;
}

bool DbError() {
  return Engine().dbError;
}

std::string RecordKey(std::span<const std::uint8_t> rec) {
  if (rec.empty()) return {};
  const std::size_t length = std::min<std::size_t>(rec[0], rec.size() - 1);
  return std::string(rec.begin() + 1, rec.begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

std::string PaddedTypeName(std::string_view name) {
  std::string padded(name);
  padded.resize(kTypeDirectoryKeyLength, ' ');
  return padded;
}

std::string KeyDirectoryKey(std::uint16_t typeNumber, std::uint16_t k) {
  std::string key(kKeyDirectoryKeyLength, '\0');
  key[0] = static_cast<char>(typeNumber >> 8);
  key[1] = static_cast<char>(typeNumber & 0xFF);
  key[2] = static_cast<char>(k & 0xFF);
  key[3] = static_cast<char>(k >> 8);
  return key;
}

std::uint16_t KeyDirectoryType(std::string_view key) {
  if (key.size() < 2) return 0;
  return static_cast<std::uint16_t>(256 * static_cast<unsigned char>(key[0]) +
                                    static_cast<unsigned char>(key[1]));
}

std::uint16_t KeyDirectoryKeyNumber(std::string_view key) {
  if (key.size() != kKeyDirectoryKeyLength) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(key[2]) +
                                    256 * static_cast<unsigned char>(key[3]));
}

bool IsInternal(const RecordTypeDesc& d) {
  const EngineState& e = Engine();
  return &d == &e.freeSpace || &d == &e.chain;
}

void DbInit() {
  EngineState& e = Engine();
  e = EngineState{};
  ResetJournals();
  locks::SetLockMode(1);
  ResetCache();
  e.protocolName = "DDTPROTO.VOK";
}

void EngineStart() {
  EngineState& e = Engine();
  if (!e.started) {
    e.openCount = 0;
    e.wholeBlockMode = false;
    e.insideEngine = false;
    e.dbError = false;
    e.skipLock = false;
    e.block.fill(0);
    e.assembly.fill(0);
    dos::File unused;
    DbOpenType(unused, e.freeSpace, "\x01", 0);
    DbOpenType(unused, e.chain, "\x02", 12);
    e.freeSpace.typeNumber = kFreeSpaceType;
    e.chain.typeNumber = kChainType;
    e.scratchKey.clear();
    e.started = true;
  }
  ++e.openCount;
}

bool DbOpen(dos::File& f, std::string_view path) {
  locks::UseLockFileBeside(path);
  LockFileName(path);
  const bool opened = f.Reset(path, kBlockSize);
  if (IoStatus() != 0 || !opened) return false;
  AttachCache(f, false);
  // Under the engine-wide lock no other workstation is halfway through changing a
  // directory while it is looked at, and a change that a workstation now gone left
  // unfinished is undone before. A file that passed since anybody else last changed it
  // is not looked at again (the loaders open the file for every line); a journal it
  // may have is then looked at by the next unit.
  AttachJournal(f, path);
  if (!FormatKnownGood(f)) {
    LockFileName("^");
    LookAtJournal(f);
    const bool plausible = FormatPlausible(f);
    UnlockFileName("^");
    if (!plausible) {
      DetachJournal(f);
      DetachCache(f);
      f.Close();
      IoStatus();
      return false;
    }
    NoteFormatGood(f);
  }
  UnlockFileName(path);
  EngineStart();
  GetCursor(f, Engine().freeSpace, 1);
  return true;
}

bool DbCreate(dos::File& f, std::string_view path) {
  const bool exists = f.Reset(path, kBlockSize);
  const bool empty = IoStatus() == 0 && exists && f.ByteSize() == 0;
  IoStatus();
  if (exists) {
    f.Close();
    IoStatus();
  }
  if (exists && !empty) {
    UnlockFileName(path);
    return false;
  }
  const bool created = empty || f.Rewrite(path, kBlockSize);
  if (IoStatus() != 0 || !created) IoStop(dos::kAccessDenied, path);
  // With the durability setting the new file's directory entry is on the disk before
  // anything is written into it.
  if (dos::DurableWrites()) f.Commit();
  f.Close();
  IoStatus();
  dos::SetFileAttributes(path, kShareableArchive);  // not every network has it
  IoStatus();
  locks::UseLockFileBeside(path);
  const bool reopened = f.Reset(path, kBlockSize);
  if (IoStatus() != 0 || !reopened) IoStop(dos::kFileNotFound, path);
  AttachCache(f, true);
  EngineStart();
  // One unit: a kill before its end leaves an empty file, not a part of one.
  LockFileName("^");
  AttachJournal(f, path);
  Block buf;
  FormatEmptyNode(buf, kLeafNode);
  bool written = WriteBlock(f, kTypeDirectory, buf);
  FormatFreeListHead(buf);
  written = written && WriteBlock(f, kFreeListHead, buf);
  FormatEmptyNode(buf, kLeafNode);
  written = written && WriteBlock(f, kKeyDirectory, buf);
  if (written) {
    EngineState& e = Engine();
    GetCursor(f, e.freeSpace, 1);
    GetCursor(f, e.freeSpace, 2);
    GetCursor(f, e.chain, 1);
  }
  if (written) NoteFormatGood(f);
  UnlockFileName("^");
  UnlockFileName(path);
  return written;
}

bool DbClose(dos::File& f) {
  DetachJournal(f);
  DetachCache(f);
  const bool closed = f.Close();
  return IoStatus() == 0 && closed;
}

void DbOpenType(dos::File& /*f*/, RecordTypeDesc& desc, std::string_view name,
                std::uint16_t recordLength) {
  desc = RecordTypeDesc{};
  desc.fileNumber = Engine().openCount;
  desc.name = PaddedTypeName(name);
  desc.recordLength = recordLength;
}

namespace {

void GiveBackLocks(RecordTypeDesc& desc) {
  if (!IsZero(desc.lockedRecord)) {
    UnlockName(AddressText(desc.lockedRecord) + "^" + desc.name, nullptr, nullptr);
  }
  for (KeyCursor& x : desc.cursors) {
    if (!x.heldKeyLock.empty()) UnlockName(x.heldKeyLock, &x, &desc);
  }
}

}  // namespace

void DbCloseType(RecordTypeDesc& desc) {
  GiveBackLocks(desc);
  desc = RecordTypeDesc{};
}

void BindToFile(dos::File& f, RecordTypeDesc& d) {
  const std::uint64_t serial = f.OpenSerial();
  if (d.boundFile == serial) return;
  if (d.boundFile != 0) {
    GiveBackLocks(d);
    d.cursors.clear();
    d.positions.fill(Address{});
    d.lockedRecord = Address{};
    if (!IsInternal(d)) d.typeNumber = 0;
  }
  d.boundFile = serial;
}

void DbShutdown() {
  EngineState& e = Engine();
  DbCloseType(e.freeSpace);
  DbCloseType(e.chain);
  CloseIdleJournals();
  e.started = false;
}

KeyCursor* GetCursor(dos::File& f, RecordTypeDesc& d, std::uint16_t k) {
  BindToFile(f, d);
  for (KeyCursor& x : d.cursors) {
    if (x.keyNumber == k && RootUsable(x.root)) return &x;
  }
  // Key 1 of the free-space type lists one block per free size; every other tree
  // takes duplicates, the newest first.
  const bool duplicates = !(&d == &Engine().freeSpace && k == 1);
  return RegisterKeyTree(f, d, k, duplicates, duplicates);
}

void ResetCursor(KeyCursor& x) {
  x.entryIndex = 0;
  x.lastKey.clear();
  x.current = Address{};
  x.chainSlot = Address{};
  x.chainTarget = 0;
  x.chainIndex = 0;
  x.leafChanges = 0;
}

void SetCursorMode(KeyCursor& x, bool duplicates, bool newestFirst) {
  x.duplicatesAllowed = duplicates;
  x.newestFirst = newestFirst;
}

}  // namespace db
