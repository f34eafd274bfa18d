// The block cache: what is kept for each database file and when it is dropped
// (cache.h has the rules).
#include "database/cache.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "database/internal.h"
#include "platform/locks.h"

namespace db {
namespace {

// 64 MiB of blocks in all. Past that a block is given up for each new one: the clock
// hand passes over the kept blocks, takes a chance from each, and gives up the first
// that has none left. A use gives a block its chances afresh, by its kind: the trees'
// inner nodes, which every search passes, 3; leaves 2; data blocks 1; a block read only
// because it lay beside the one asked for starts with none.
constexpr std::size_t kMaxKeptBlocks = 131072;
std::size_t keptLimit = kMaxKeptBlocks;
// A block not kept is read with the 15 around it, 8 KiB in one host call, while the
// cache has room: the blocks of a tree and its records were mostly written together.
constexpr std::int64_t kGroupBlocks = 16;
// Block numbers from here on are read and written, but not kept.
constexpr std::int64_t kMaxKeptBlockNumber = 1 << 22;
constexpr std::size_t kMaxFiles = 8;

// One host file, however many handles have it open.
struct CachedFile {
  dos::File::Stamp stamp;            // device and inode name the file; the rest as last seen
  bool stampCurrent = true;          // nothing written since the stamp was taken
  std::vector<std::int32_t> blocks;  // by block number: the slot, -1 none
  std::int64_t length = -1;          // in blocks, -1 not known
  bool formatGood = false;
  // The journal was looked at (and what it held undone) since the count was last seen
  // to move: no change is under way in the file, nobody has left one half written.
  bool whole = false;
  std::vector<std::uint64_t> handles;  // open serials of the handles
};

// A kept block and whose it is.
struct KeptSlot {
  Block block;
  CachedFile* file = nullptr;  // null: unused
  std::int64_t n = 0;
  std::uint8_t chances = 0;
};

struct CacheState {
  bool enabled = true;
  bool counted = false;                 // the lock service keeps a change count
  std::uint64_t seen = 0;               // the count as last read or written by this program
  bool adopted = false;                 // seen was read under the lock, or written
  bool holding = false;                 // the engine-wide lock is held
  bool advanced = false;                // the count was advanced for a write in this hold
  bool outsideWrite = false;            // a write outside the lock is being made
  std::deque<KeptSlot> slots;           // never more than keptLimit
  std::vector<std::int32_t> unused;     // slots free for the next block
  std::size_t hand = 0;                 // the clock hand, a slot
  const CachedFile* trusted = nullptr;  // its count checked at the start of a lockless read
  std::vector<std::unique_ptr<CachedFile>> files;
  std::uint64_t lastSerial = 0;  // the handle Find found last, and its file
  CachedFile* lastFile = nullptr;
};

CacheState& Cache() {
  static CacheState state;
  return state;
}

// Never reset, so that a serial taken in an earlier run of the engine never matches.
std::uint64_t changeSerial = 1;

CachedFile* Find(const dos::File& f) {
  CacheState& c = Cache();
  const std::uint64_t serial = f.OpenSerial();
  if (serial == 0) return nullptr;
  if (serial == c.lastSerial) return c.lastFile;
  for (auto& file : c.files) {
    if (std::find(file->handles.begin(), file->handles.end(), serial) != file->handles.end()) {
      c.lastSerial = serial;
      c.lastFile = file.get();
      return file.get();
    }
  }
  return nullptr;
}

void ForgetLastFound() {
  Cache().lastSerial = 0;
  Cache().lastFile = nullptr;
}

void Release(std::int32_t at) {
  CacheState& c = Cache();
  c.slots[std::size_t(at)].file = nullptr;
  c.unused.push_back(at);
}

void Drop(CachedFile& file) {
  ++changeSerial;
  for (const std::int32_t at : file.blocks) {
    if (at >= 0) Release(at);
  }
  file.blocks.clear();
  file.length = -1;
  file.formatGood = false;
  file.whole = false;
}

void DropAll() {
  for (auto& file : Cache().files) Drop(*file);
}

// Whether the count is still the one this program compared under the lock or wrote.
bool CountUnchanged() {
  const CacheState& c = Cache();
  std::uint64_t count = 0;
  return c.adopted && locks::ReadChangeCount(count) && count == c.seen;
}

// Blocks of a file are usable while nobody else can have changed it: under the
// engine-wide lock once the count has been compared, outside it while the count stays
// (a writer advances it before its first write) and the file is known whole (a writer
// killed halfway leaves a count that stays over a half-written change: the journal
// look that undoes it must have come after the count was last seen to move), and
// always where no count is kept.
bool Usable(const CachedFile* file) {
  const CacheState& c = Cache();
  return c.enabled && file != nullptr &&
         (!c.counted || c.holding || (file->whole && (file == c.trusted || CountUnchanged())));
}

std::uint8_t ChancesOf(ConstBlockSpan buf) {
  switch (BlockType(buf)) {
    case kInnerNode:
      return 3;
    case kLeafNode:
      return 2;
    default:
      return 1;
  }
}

// A slot for a new block: an unused one, a new one below the limit, or the one the
// clock hand gives up.
std::int32_t SlotForNewBlock() {
  CacheState& c = Cache();
  if (!c.unused.empty()) {
    const std::int32_t at = c.unused.back();
    c.unused.pop_back();
    return at;
  }
  if (c.slots.size() < keptLimit) {
    c.slots.emplace_back();
    return static_cast<std::int32_t>(c.slots.size() - 1);
  }
  for (;;) {
    c.hand = (c.hand + 1) % c.slots.size();
    KeptSlot& slot = c.slots[c.hand];
    if (slot.chances > 0) {
      --slot.chances;
      continue;
    }
    slot.file->blocks[std::size_t(slot.n)] = -1;
    slot.file = nullptr;
    return static_cast<std::int32_t>(c.hand);
  }
}

KeptSlot* Kept(const CachedFile& file, std::int64_t n) {
  const auto at = static_cast<std::size_t>(n);
  if (n < 0 || at >= file.blocks.size() || file.blocks[at] < 0) return nullptr;
  return &Cache().slots[std::size_t(file.blocks[at])];
}

// Keeps buf as block n of file; `used`: the block was asked for, not only read beside.
void Keep(CachedFile& file, std::int64_t n, ConstBlockSpan buf, bool used) {
  CacheState& c = Cache();
  if (n < 0 || n >= kMaxKeptBlockNumber) return;
  const auto at = static_cast<std::size_t>(n);
  if (at >= file.blocks.size()) file.blocks.resize(at + 1, -1);
  if (file.blocks[at] < 0) {
    const std::int32_t slot = SlotForNewBlock();
    file.blocks[at] = slot;
    c.slots[std::size_t(slot)].file = &file;
    c.slots[std::size_t(slot)].n = n;
    c.slots[std::size_t(slot)].chances = 0;
  }
  KeptSlot& slot = c.slots[std::size_t(file.blocks[at])];
  std::copy(buf.begin(), buf.end(), slot.block.begin());
  if (used) slot.chances = ChancesOf(buf);
}

// Under the lock, where no writer is halfway: compares the count with the one last
// seen, and a difference drops everything kept.
void CompareCount() {
  CacheState& c = Cache();
  std::uint64_t count = 0;
  c.counted = locks::ReadChangeCount(count);
  if (c.counted && (!c.adopted || count != c.seen)) {
    DropAll();
    c.seen = count;
  }
  c.adopted = true;
}

void Advance() {
  CacheState& c = Cache();
  locks::AdvanceChangeCount(c.seen);
}

}  // namespace

void ResetCache() {
  ++changeSerial;
  CacheState& c = Cache();
  const bool enabled = c.enabled;
  c = CacheState{};
  c.enabled = enabled;
  std::uint64_t count = 0;
  c.counted = locks::ReadChangeCount(count);
}

void SetCacheEnabled(bool on) {
  ++changeSerial;
  Cache().enabled = on;
  if (!on) DropAll();
}

void AttachCache(dos::File& f, bool created) {
  CacheState& c = Cache();
  dos::File::Stamp stamp;
  const bool stamped = f.OpenStamp(stamp);
  dos::IoResult();
  if (!stamped) return;
  CachedFile* file = nullptr;
  for (auto& known : c.files) {
    if (known->stamp.device == stamp.device && known->stamp.inode == stamp.inode) {
      file = known.get();
    }
  }
  if (file == nullptr) {
    if (c.files.size() >= kMaxFiles) {
      const auto idle = std::find_if(c.files.begin(), c.files.end(),
                                     [](const auto& known) { return known->handles.empty(); });
      if (idle == c.files.end()) return;
      Drop(**idle);
      c.files.erase(idle);
      ForgetLastFound();
    }
    c.files.push_back(std::make_unique<CachedFile>());
    file = c.files.back().get();
  } else {
    // Something other than the engine changed the file since it was last seen: as far
    // as the stamp can tell, or, after writes of this program, by its length.
    const bool changed = file->stampCurrent
                             ? !(file->stamp == stamp)
                             : file->length >= 0 && stamp.bytes != file->length * kBlockSize;
    if (created || changed) Drop(*file);
  }
  file->stamp = stamp;
  file->stampCurrent = true;
  if (stamp.bytes % kBlockSize == 0) file->length = stamp.bytes / kBlockSize;
  file->handles.push_back(f.OpenSerial());
}

void DetachCache(dos::File& f) {
  CachedFile* file = Find(f);
  if (file == nullptr) return;
  std::erase(file->handles, f.OpenSerial());
  ForgetLastFound();
  if (file->stampCurrent || !file->handles.empty()) return;
  dos::File::Stamp stamp;
  if (f.HostStamp(stamp) && stamp.device == file->stamp.device &&
      stamp.inode == file->stamp.inode) {
    file->stamp = stamp;
    file->stampCurrent = true;
  } else {
    Drop(*file);
  }
  dos::IoResult();
}

bool FormatKnownGood(dos::File& f) {
  const CacheState& c = Cache();
  const CachedFile* file = Find(f);
  return c.enabled && file != nullptr && file->formatGood && (!c.counted || CountUnchanged());
}

void NoteFormatGood(dos::File& f) {
  if (CachedFile* file = Find(f)) file->formatGood = Cache().enabled;
}

void CacheHoldBegins() {
  CacheState& c = Cache();
  c.holding = true;
  c.advanced = false;
  CompareCount();
}

void CacheHoldEnds() {
  CacheState& c = Cache();
  c.holding = false;
  c.advanced = false;
}

bool CachedRead(dos::File& f, std::int64_t n, BlockSpan buf) {
  const CachedFile* file = Find(f);
  if (!Usable(file) || n < 0) return false;
  KeptSlot* slot = Kept(*file, n);
  if (slot == nullptr) return false;
  slot->chances = ChancesOf(slot->block);
  std::copy(slot->block.begin(), slot->block.end(), buf.begin());
  dos::SetIoResult(dos::kOk);
  return true;
}

bool ReadGroup(dos::File& f, std::int64_t n) {
  CachedFile* file = Find(f);
  if (!Usable(file) || n < 0 || n >= kMaxKeptBlockNumber) return false;
  // Once the cache is full, a group would give up 16 kept blocks for one asked for.
  const CacheState& c = Cache();
  if (c.slots.size() >= keptLimit && c.unused.empty()) return false;
  const std::int64_t first = n - n % kGroupBlocks;
  std::array<std::uint8_t, kGroupBlocks * kBlockSize> bytes{};
  const std::size_t got = f.Seek(first) ? f.BlockRead(bytes, kGroupBlocks) : 0;
  if (dos::IoResult() != 0 || first + std::int64_t(got) <= n) return false;
  // Asked after the read: a writer that began before it had advanced the count.
  if (!Usable(file)) return false;
  for (std::size_t i = 0; i < got; ++i) {
    const std::int64_t at = first + std::int64_t(i);
    if (Kept(*file, at) != nullptr) continue;
    Keep(*file, at, ConstBlockSpan(bytes.data() + i * kBlockSize, kBlockSize), at == n);
  }
  return true;
}

void KeepRead(dos::File& f, std::int64_t n, ConstBlockSpan buf) {
  // Asked after the read: a writer that began before it had advanced the count.
  CachedFile* file = Find(f);
  if (Usable(file)) Keep(*file, n, buf, true);
}

void BeforeFileWrite(dos::File& /*f*/) {
  ++changeSerial;
  CacheState& c = Cache();
  if (!c.counted) return;
  if (c.holding) {
    // Nobody else changes the count while this program holds the engine-wide lock. A
    // count other than the one it compared or wrote means that the lock was lost (a
    // machine cut off from the file server, whose locks the server has given to
    // others) and that another workstation has changed the file since: whatever this
    // program would write now could undo that change, so it writes nothing more.
    std::uint64_t count = 0;
    locks::ReadChangeCount(count);
    if (count != c.seen) {
      IoStop(dos::kDiskWriteError,
             "the engine-wide lock was lost; another workstation changed the database since");
    }
    // Before anything reaches the file: a program that dies halfway through its writes
    // has still told the others.
    if (!c.advanced) Advance();
    c.advanced = true;
    return;
  }
  // A write outside the lock, where others may be writing too: nothing kept is trusted
  // until the next take of the lock, and the count is advanced before and after, so
  // that a block another program read meanwhile under the lock is dropped as well.
  DropAll();
  std::uint64_t count = 0;
  locks::ReadChangeCount(count);
  c.seen = count;
  c.adopted = false;
  Advance();
  c.outsideWrite = true;
}

namespace {
void AfterFileWrite(CachedFile* file) {
  ++changeSerial;
  CacheState& c = Cache();
  if (file != nullptr) file->stampCurrent = false;
  if (!c.outsideWrite) return;
  c.outsideWrite = false;
  Advance();
}
}  // namespace

void KeepWritten(dos::File& f, std::int64_t n, ConstBlockSpan buf) {
  CachedFile* file = Find(f);
  if (file != nullptr && Cache().enabled) {
    Keep(*file, n, buf, true);
    if (file->length >= 0) file->length = std::max(file->length, n + 1);
  }
  AfterFileWrite(file);
}

void KeepLength(dos::File& f, std::int64_t blocks) {
  CachedFile* file = Find(f);
  if (file != nullptr) {
    const auto end = std::size_t(std::max<std::int64_t>(blocks, 0));
    for (std::size_t at = end; at < file->blocks.size(); ++at) {
      if (file->blocks[at] >= 0) Release(file->blocks[at]);
    }
    if (end < file->blocks.size()) file->blocks.resize(end);
    file->length = blocks;
  }
  AfterFileWrite(file);
}

void DropCached(dos::File& f) {
  if (CachedFile* file = Find(f)) Drop(*file);
  AfterFileWrite(Find(f));
}

bool CachedLength(dos::File& f, std::int64_t& blocks) {
  const CachedFile* file = Find(f);
  if (!Usable(file) || file->length < 0) return false;
  blocks = file->length;
  return true;
}

void SetCacheLimit(std::size_t blocks) {
  ResetCache();
  keptLimit = blocks == 0 ? kMaxKeptBlocks : std::min(blocks, kMaxKeptBlocks);
}

std::size_t KeptBlocks() {
  const CacheState& c = Cache();
  return c.slots.size() - c.unused.size();
}

bool IsKept(dos::File& f, std::int64_t n) {
  const CachedFile* file = Find(f);
  return file != nullptr && Kept(*file, n) != nullptr;
}

std::uint64_t BlockChanges() {
  return changeSerial;
}

bool BlocksUnchangedSince(dos::File& f, std::uint64_t serial) {
  return serial == changeSerial && Usable(Find(f));
}

bool FileKnownWhole(dos::File& f) {
  const CachedFile* file = Find(f);
  return Usable(file) && file->whole;
}

// Where no count is kept nobody else changes the file while this program runs, and a
// change a dead run left is undone at the first read under the lock, before any block
// of the file is kept.
bool TrustedWithoutTheLock(dos::File& f) {
  const CachedFile* file = Find(f);
  return Usable(file) && (!Cache().counted || file->whole);
}

bool BeginTrustedRead(dos::File& f) {
  if (!TrustedWithoutTheLock(f)) return false;
  Cache().trusted = Find(f);
  return true;
}

bool EndTrustedRead(dos::File& f) {
  Cache().trusted = nullptr;
  return TrustedWithoutTheLock(f);
}

void NoteFileWhole(dos::File& f) {
  if (CachedFile* file = Find(f)) file->whole = Cache().enabled;
}

void NoteBlocksChanged() {
  ++changeSerial;
}

void KeepKnownLength(dos::File& f, std::int64_t blocks) {
  if (!Cache().enabled || blocks < 0) return;
  if (CachedFile* file = Find(f)) file->length = blocks;
}

}  // namespace db
