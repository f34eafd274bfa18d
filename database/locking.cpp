// Named locks between workstations: how the engine builds lock names, nests the
// engine-wide lock and the key-tree locks, and remembers the record and key locks a
// record type holds.
//
// Lock names ("^" is the separator; addresses with three decimals; type names padded
// to 8 characters):
//   file name    "^" + path                          ^VOKFB
//   engine-wide  "^^"
//   key tree     key number + "^" + type name         1^VB
//   record       address + "^" + type name            17.003^VB
//   block        block number + "^"                   1.000^
//   key          key number + type name + key text [+ chain slot address]
//
// Which of them reach the lock service: a key-tree lock is only ever taken right after
// the engine-wide lock and given back with it, and a block lock is taken under it, so
// no other workstation can ever meet either while it is held (a peer must hold the
// engine-wide lock first). The engine keeps them in its own memory (the cursor's tree
// lock depth) and asks the service only for the locks a peer can meet: the file name,
// the engine-wide lock, the record and key locks, and a block lock taken outside the
// engine-wide lock (only a damaged file without a free-space tree leads there).
#include <string>

#include "database/cache.h"
#include "database/internal.h"
#include "database/journal.h"
#include "platform/console.h"
#include "platform/locks.h"

namespace db {
namespace {

constexpr int kLockTimeoutTicks = 18;
constexpr int kRefusalsBeforeNotice = 80;
constexpr int kRetryMilliseconds = 10;
// The notice "Sperre von anderem Arbeitsplatz :" takes 33 columns of line 25. A
// character in column 80 of the last line would scroll the whole screen up, and the
// notice is written again at every refusal, so a long name (a key lock holds the key
// text) is cut to what fits in 79 columns.
constexpr std::size_t kNoticeNameRoom = 79 - 33;

std::string KeyLockName(const KeyCursor& x, const RecordTypeDesc& d, std::string_view s) {
  return std::to_string(x.keyNumber) + d.name + std::string(s);
}

std::string RecordLockName(Address a, const RecordTypeDesc& d) {
  return AddressText(a) + "^" + d.name;
}

std::string FileLockName(std::string_view path) {
  std::string name = "^";
  name += path;
  return name;
}

std::string BlockLockName(Address a) {
  return AddressText(AddressOf(BlockOf(a))) + "^";
}

// Asks until the lock is granted; after 80 refusals the user sees which lock is
// waited for. With `once` asks a single time without a time-out.
bool TakeLock(const std::string& full, bool once) {
  if (once) return locks::LogLogicalRecord(full, 0);
  int refused = 0;
  while (!locks::LogLogicalRecord(full, kLockTimeoutTicks)) {
    console::Delay(kRetryMilliseconds);
    ++refused;
    if (refused > kRefusalsBeforeNotice) LockWaitMessage(full.substr(0, kNoticeNameRoom));
  }
  if (refused > kRefusalsBeforeNotice) ClearLockWaitMessage();
  return true;
}

// Inside a unit (the engine-wide lock held by this workstation) a record or key lock
// is asked for once and never waited for: the workstation that holds it may itself be
// waiting for the engine-wide lock, and the two would wait for each other for ever.
// Every other lock is only ever held together with the engine-wide lock, or not
// waited for under it.
bool InUnit() {
  return Engine().engineLockCount > 0;
}

// Without a service that keeps workstations apart (one workstation, nobody watching
// the requests) every lock is granted at once: names are then neither built nor asked
// for, and a give-back has nothing to give back.
bool NamesNeeded() {
  return locks::NamesNeeded();
}

// The steps that refuse a lock before its name matters: inside the engine (with a
// descriptor, or for the record and block locks, whose names hold a "."), an internal
// descriptor, and the skip-lock flag, which is used up here.
bool Skipped(const RecordTypeDesc* d, bool recordOrBlock) {
  EngineState& e = Engine();
  if (e.insideEngine && (d != nullptr || recordOrBlock)) return true;
  if (d != nullptr && IsInternal(*d)) return true;
  if (d != nullptr && e.skipLock) {
    e.skipLock = false;
    return true;
  }
  return false;
}

}  // namespace

bool LockName(std::string_view s, KeyCursor* x, RecordTypeDesc* d) {
  if (Skipped(d, d == nullptr && s.find('.') != std::string_view::npos)) return false;
  if (s.empty()) return false;
  if (!NamesNeeded()) return true;
  std::string suffix(s);
  std::string full;
  if (d != nullptr) {
    if (x->duplicatesAllowed) suffix += AddressText(x->chainSlot);
    if (!x->heldKeyLock.empty() && x->heldKeyLock != suffix) ReleaseTypeLocks(*d);
    full = KeyLockName(*x, *d, suffix);
  } else {
    full = suffix;
  }
  if (!TakeLock(full, d != nullptr && InUnit())) return false;
  if (d != nullptr) x->heldKeyLock = std::move(suffix);
  return true;
}

bool UnlockName(std::string_view s, KeyCursor* x, RecordTypeDesc* d) {
  if (s.empty()) return false;
  if (!NamesNeeded()) {
    if (d != nullptr) x->heldKeyLock.clear();
    return true;
  }
  const std::string full = d != nullptr ? KeyLockName(*x, *d, s) : std::string(s);
  if (d != nullptr) x->heldKeyLock.clear();
  return locks::ClearLogicalRecord(full);
}

bool LockFileName(std::string_view s) {
  EngineState& e = Engine();
  if (s == "^") {
    if (e.engineLockCount > 0) {
      ++e.engineLockCount;
      return true;
    }
    e.engineLockCount = 1;
    const bool taken = LockName("^^", nullptr, nullptr);
    ++e.holds;
    CacheHoldBegins();
    BeginHold();
    return taken;
  }
  return LockName(FileLockName(s), nullptr, nullptr);
}

void UnlockFileName(std::string_view s) {
  EngineState& e = Engine();
  if (s == "^") {
    if (e.engineLockCount > 0) {
      --e.engineLockCount;
      if (e.engineLockCount > 0) return;
      // The unit's blocks reach the file while no other workstation can look.
      EndHold();
      CacheHoldEnds();
    }
    UnlockName("^^", nullptr, nullptr);
    return;
  }
  UnlockName(FileLockName(s), nullptr, nullptr);
}

// The key-tree lock (key number + "^" + type name) is held under the engine-wide lock
// only, so holding the latter is holding the former for every other workstation.
void LockKeyTree(KeyCursor& x, RecordTypeDesc& /*d*/) {
  if (++x.treeLockDepth != 1) return;
  LockFileName("^");
}

void UnlockKeyTree(KeyCursor& x, RecordTypeDesc& /*d*/) {
  if (x.treeLockDepth == 0 || --x.treeLockDepth != 0) return;
  UnlockFileName("^");
}

bool LockRecord(Address a, RecordTypeDesc& d) {
  if (IsInternal(d)) return true;
  if (!NamesNeeded()) return !Skipped(nullptr, true);
  if (d.lockedRecord != a) ReleaseTypeLocks(d);
  if (Engine().insideEngine) return false;
  const bool granted = TakeLock(RecordLockName(a, d), InUnit());
  if (granted) d.lockedRecord = a;
  return granted;
}

void UnlockRecord(Address a, RecordTypeDesc& d) {
  if (NamesNeeded()) UnlockName(RecordLockName(a, d), nullptr, nullptr);
  ReleaseTypeLocks(d);
}

// Under the engine-wide lock a block lock is this workstation's alone: nobody else can
// be inside the engine to ask for it.
bool LockBlock(Address a) {
  if (!NamesNeeded() || InUnit()) return !Skipped(nullptr, true);
  return LockName(BlockLockName(a), nullptr, nullptr);
}
void UnlockBlock(Address a) {
  if (NamesNeeded() && !InUnit()) UnlockName(BlockLockName(a), nullptr, nullptr);
}

void ReleaseTypeLocks(RecordTypeDesc& d) {
  if (Engine().insideEngine) return;
  for (KeyCursor& x : d.cursors) {
    if (!x.heldKeyLock.empty()) UnlockName(x.heldKeyLock, &x, &d);
  }
  if (!IsZero(d.lockedRecord)) {
    if (NamesNeeded()) UnlockName(RecordLockName(d.lockedRecord, d), nullptr, nullptr);
    d.lockedRecord = Address{};
  }
}

void LockFound(KeyCursor& x, RecordTypeDesc& d, std::string_view key, bool found) {
  if (!found || LockRecord(d.positions[0], d)) LockName(key, &x, &d);
}

bool BeginLocklessRead(dos::File& f) {
  EngineState& e = Engine();
  // Across machines the count alone did not keep a read from meeting another machine's
  // half-written change (the stress test on two machines read garbled records): there
  // every read takes the engine-wide lock.
  if (e.engineLockCount > 0 || e.lockless || f.OnNetworkFileSystem() || !BeginTrustedRead(f)) {
    return false;
  }
  e.lockless = true;
  e.locklessMissed = false;
  return true;
}

bool EndLocklessRead(dos::File& f) {
  EngineState& e = Engine();
  e.lockless = false;
  return EndTrustedRead(f) && !e.locklessMissed;
}

void DbSkipNextLock() {
  Engine().skipLock = true;
}

void DbBeginUnit() {
  LockFileName("^");
}

void DbEndUnit() {
  UnlockFileName("^");
}

}  // namespace db
