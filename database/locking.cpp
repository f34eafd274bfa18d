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
#include <string>

#include "database/internal.h"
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

std::string KeyTreeLockName(const KeyCursor& x, const RecordTypeDesc& d) {
  return std::to_string(x.keyNumber) + "^" + d.name;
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
// waited for.
void TakeLock(const std::string& full) {
  int refused = 0;
  while (!locks::LogLogicalRecord(full, kLockTimeoutTicks)) {
    console::Delay(kRetryMilliseconds);
    ++refused;
    if (refused > kRefusalsBeforeNotice) LockWaitMessage(full.substr(0, kNoticeNameRoom));
  }
  if (refused > kRefusalsBeforeNotice) ClearLockWaitMessage();
}

}  // namespace

bool LockName(std::string s, KeyCursor* x, RecordTypeDesc* d) {
  EngineState& e = Engine();
  if (e.insideEngine && (d != nullptr || s.find('.') != std::string::npos)) return false;
  if (d != nullptr && IsInternal(*d)) return false;
  if (d != nullptr && e.skipLock) {
    e.skipLock = false;
    return false;
  }
  std::string full = s;
  if (d != nullptr) {
    if (x->duplicatesAllowed && !s.empty()) s += AddressText(x->chainSlot);
    if (!s.empty() && !x->heldKeyLock.empty() && x->heldKeyLock != s) ReleaseTypeLocks(*d);
    full = KeyLockName(*x, *d, s);
  }
  if (s.empty()) return false;
  TakeLock(full);
  if (d != nullptr) x->heldKeyLock = s;
  return true;
}

bool UnlockName(std::string_view s, KeyCursor* x, RecordTypeDesc* d) {
  if (s.empty()) return false;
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
    return LockName("^^", nullptr, nullptr);
  }
  return LockName(FileLockName(s), nullptr, nullptr);
}

void UnlockFileName(std::string_view s) {
  EngineState& e = Engine();
  if (s == "^") {
    if (e.engineLockCount > 0) {
      --e.engineLockCount;
      if (e.engineLockCount > 0) return;
    }
    UnlockName("^^", nullptr, nullptr);
    return;
  }
  UnlockName(FileLockName(s), nullptr, nullptr);
}

void LockKeyTree(KeyCursor& x, RecordTypeDesc& d) {
  if (++x.treeLockDepth != 1) return;
  LockFileName("^");
  LockName(KeyTreeLockName(x, d), nullptr, nullptr);
}

void UnlockKeyTree(KeyCursor& x, RecordTypeDesc& d) {
  if (x.treeLockDepth == 0 || --x.treeLockDepth != 0) return;
  UnlockFileName("^");
  UnlockName(KeyTreeLockName(x, d), nullptr, nullptr);
}

bool LockRecord(Address a, RecordTypeDesc& d) {
  if (IsInternal(d)) return true;
  if (d.lockedRecord != a) ReleaseTypeLocks(d);
  const bool granted = LockName(RecordLockName(a, d), nullptr, nullptr);
  if (granted) d.lockedRecord = a;
  return granted;
}

void UnlockRecord(Address a, RecordTypeDesc& d) {
  UnlockName(RecordLockName(a, d), nullptr, nullptr);
  ReleaseTypeLocks(d);
}

bool LockBlock(Address a) {
  return LockName(BlockLockName(a), nullptr, nullptr);
}
void UnlockBlock(Address a) {
  UnlockName(BlockLockName(a), nullptr, nullptr);
}

void ReleaseTypeLocks(RecordTypeDesc& d) {
  if (Engine().insideEngine) return;
  for (KeyCursor& x : d.cursors) {
    if (!x.heldKeyLock.empty()) UnlockName(x.heldKeyLock, &x, &d);
  }
  if (!IsZero(d.lockedRecord)) {
    UnlockName(RecordLockName(d.lockedRecord, d), nullptr, nullptr);
    d.lockedRecord = Address{};
  }
}

void LockFound(KeyCursor& x, RecordTypeDesc& d, std::string_view key, bool found) {
  if (!found || LockRecord(d.positions[0], d)) LockName(std::string(key), &x, &d);
}

void DbSkipNextLock() {
  Engine().skipLock = true;
}

}  // namespace db
