// The block layer and the rollback journal: a change of the database file reaches it
// whole or not at all, however the program ends.
//
// Design notes
//
// 1. Units. Every change of a database file happens while the engine-wide lock is
//    held, so only one workstation changes the file at a time. A unit is one hold of
//    that lock: from the take that raises its nesting count to 1 (BeginHold) to the
//    give-back that lowers it to 0 (EndHold). A record operation of a module holds the
//    lock across its engine calls (DbBeginUnit, DbEndUnit) and so is one unit.
// 2. Inside a unit the blocks the engine writes are kept in memory (KeepBlock); its
//    reads see them, and the file's length counts the blocks kept beyond its end.
//    Nothing reaches the file before EndHold commits the unit (CommitUnit).
// 3. The journal of a database is the file beside it with the extension JNL (VOKFB.JNL
//    beside VOKFB). It holds no valid header, or is absent, except while a unit is
//    being committed.
// 4. What must be on the disk before what. CommitUnit takes three steps, each only
//    after the one before has returned:
//      a. WriteJournal: the header (the file's length before the unit, the owner, the
//         entry count) and the old contents of every kept block inside that length, in
//         one write; with the durability setting (dos::DurableWrites) the journal is
//         then committed to the disk.
//      b. WriteBack: the kept blocks, into the database file in ascending order; with
//         the durability setting the database file is then committed to the disk.
//      c. ClearJournal: the header is overwritten with zeros (the journal is cut to
//         length 0 instead when a large unit made it long); with the durability
//         setting that is committed too, and the unit outlasts a power loss.
//    So while the journal holds a valid header it holds the old contents of every
//    block the unit may have changed, and restoring them and cutting the file to its
//    old length gives the file as the unit found it.
// 5. States of a file and the function that makes each transition:
//      idle       no valid journal header, the file as the last unit left it
//      open       blocks kept in memory, the file unchanged          KeepBlock
//      journaled  the journal complete, the file unchanged           WriteJournal
//      writing    kept blocks written into the file                  WriteBack
//      idle       the header cleared: the unit is in the file        ClearJournal
//    A kill in open loses only memory. A kill in journaled or writing leaves a journal
//    whose owner is gone; the next unit that looks at the file (LookAtJournal: at its
//    first read or write of the file, and when the file is opened) undoes it
//    (Rollback: old contents written, the file cut, committed with the durability
//    setting, the header cleared) and the file is idle as before the unit.
// 6. Only a journal whose owner is gone is rolled back: the owner held the engine-wide
//    lock from WriteJournal to ClearJournal, so whoever holds it now finds the owner
//    dead (locks::WorkstationGone confirms it; an owner that cannot be read, or whose
//    process cannot be looked at, is no proof that it is gone). Where the locks do not
//    exclude (VOK_LOCKS=none with two programs at once, two users each with a lock
//    file of their own) a running owner is waited for instead, and the journal is read
//    once more after the owner is found gone: an owner that finished in between has
//    cleared it, and only what it holds then was left.
// 7. A kill during a rollback leaves the journal as it was; the next unit starts the
//    rollback again, which writes the same contents.
// 8. A write error or a full disk in a, b or c undoes the unit from the contents in
//    memory (UndoOwnUnit) and ends the program with the run time's I/O error report, as
//    a failed block write always did: the file is as the unit found it. When the undo
//    fails too, the journal stays for the next unit to roll back.
// 9. A unit that changes a single block writes it without the journal unless the
//    durability setting is on: one write of one block is whole or not at all when a
//    program is killed, and it saves the unit two writes.
// 10. Each entry carries a check sum over the unit's serial number, so that a journal
//    torn by a power loss without the durability setting, or left by another unit, is
//    told from a whole one. A journal whose entries stop before the count it announces
//    was cut before its unit wrote anything into the file (a) comes before b): it is
//    cleared, and nothing is restored or cut.
// 11. A journal is bound to its file: the header holds the file's length before and
//    after the unit and the check sums of blocks 0-2 before and after it, each salted
//    with the entry count, both lengths and the serial number. A journal belongs to
//    the file when it names the file, its owner can be read, every entry lies inside
//    the old length, the file's length lies between the two lengths, its entries for
//    blocks 0-2 hold their old contents and each of the file's blocks 0-2 is as before
//    or as after the unit (WriteBack goes in ascending order). So a journal left over
//    from another copy of the file, of another file, or made without the file at hand
//    is told from the file's own.
// 12. A journal that does not belong (design note 11), a file in its place that is no
//    journal, a symbolic link in its place and a journal of version 1 (which had no
//    binding) are never applied, cleared or written: the program ends (Refuse) with a
//    line on standard error that says why, and both files stay as they are.
// 13. A journal whose owner lives but that has not moved for a minute (a stopped
//    program, a dead network mount) is no ordinary wait any more: line 25 names the
//    owner and says that the program waits, and Esc or F10 end the program as a lock
//    that cannot be had does (status 6, a line on standard error); the unit has changed
//    nothing yet. Tools without a keyboard end at once instead (DontWaitForRunningChanges).
// Journal (bytes, little-endian)
//   offset  width  field
//        0      4  "VOKJ"
//        4      2  version 2
//        6      2  entry count n
//        8      4  length of the database file in blocks before the unit
//       12      4  serial number of the unit
//       16     64  the database's file name (length byte, then the name in capitals)
//       80    128  the owner (length byte, then locks::WorkstationId)
//      208      4  length of the database file in blocks after the unit
//      212     12  check sums (FNV-1a) of blocks 0-2 before the unit (0 beyond its length)
//      224     12  check sums of blocks 0-2 after the unit (0 beyond its length)
//      508      4  check sum (FNV-1a) of bytes 0-507
//      512  520*n  entries:  0  4  block number
//                            4 512 the block's contents before the unit
//                          516  4  check sum of the serial number and bytes 0-515
// Version 1 had bytes 208-235 zero: it bound no journal to its database.
#include "database/journal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/cache.h"
#include "database/check.h"
#include "database/internal.h"
#include "database/mend.h"
#include "database/real48.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/little_endian.h"
#include "platform/locks.h"
#include "platform/runtime.h"

namespace db {
namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 4 + kBlockSize + 4;
constexpr std::uint16_t kVersion = 2;
constexpr std::size_t kCountOffset = 6;
constexpr std::size_t kOldLengthOffset = 8;
constexpr std::size_t kSerialOffset = 12;
constexpr std::size_t kNameOffset = 16;
constexpr std::size_t kNameRoom = 63;
constexpr std::size_t kOwnerOffset = 80;
constexpr std::size_t kOwnerRoom = 127;
constexpr std::size_t kNewLengthOffset = 208;
constexpr std::size_t kBeforeSumsOffset = 212;
constexpr std::size_t kAfterSumsOffset = 224;
constexpr std::size_t kHeaderSumOffset = 508;
constexpr int kPollMilliseconds = 10;
constexpr int kPollsBeforeNotice = 80;
// A unit takes milliseconds: one whose journal has not moved for a minute while its
// owner lives is stalled (a stopped program, a dead network mount).
constexpr int kStallMilliseconds = 60000;

// ---- Layout -------------------------------------------------------------------------

using little_endian::GetLong;
using little_endian::PutLong;

std::uint32_t Sum(std::span<const std::uint8_t> bytes, std::uint32_t h = 2166136261u) {
  for (const std::uint8_t c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::uint32_t EntrySum(std::uint32_t serial, std::span<const std::uint8_t> entry) {
  std::array<std::uint8_t, 4> salt{};
  PutLong(salt, 0, serial);
  return Sum(entry.first(kEntrySize - 4), Sum(salt));
}

void PutText(std::span<std::uint8_t> b, std::size_t at, std::size_t room, std::string_view text) {
  const std::size_t n = std::min(text.size(), room);
  b[at] = std::uint8_t(n);
  std::copy_n(text.begin(), n, b.begin() + std::ptrdiff_t(at + 1));
}
std::string GetText(std::span<const std::uint8_t> b, std::size_t at, std::size_t room) {
  const std::size_t n = std::min<std::size_t>(b[at], room);
  return std::string(b.begin() + std::ptrdiff_t(at + 1), b.begin() + std::ptrdiff_t(at + 1 + n));
}

// The fixed blocks 0-2 (the directories and the free-list head), which nearly every
// unit reads, bind a journal to the file it was written for.
constexpr std::size_t kBoundBlocks = 3;
using BlockSums = std::array<std::uint32_t, kBoundBlocks>;

struct Header {
  std::uint16_t version = kVersion;
  std::uint16_t count = 0;
  std::int64_t oldBlocks = 0;
  std::int64_t newBlocks = 0;
  std::uint32_t serial = 0;
  std::string name;
  std::string owner;
  BlockSums before{};
  BlockSums after{};
};

std::vector<std::uint8_t> EncodeHeader(const Header& h) {
  std::vector<std::uint8_t> b(kHeaderSize, 0);
  std::copy_n("VOKJ", 4, b.begin());
  PutWord(b, 4, kVersion);
  PutWord(b, kCountOffset, h.count);
  PutLong(b, kOldLengthOffset, std::uint32_t(h.oldBlocks));
  PutLong(b, kSerialOffset, h.serial);
  PutText(b, kNameOffset, kNameRoom, h.name);
  PutText(b, kOwnerOffset, kOwnerRoom, h.owner);
  PutLong(b, kNewLengthOffset, std::uint32_t(h.newBlocks));
  for (std::size_t i = 0; i < kBoundBlocks; ++i) {
    PutLong(b, kBeforeSumsOffset + 4 * i, h.before[i]);
    PutLong(b, kAfterSumsOffset + 4 * i, h.after[i]);
  }
  PutLong(b, kHeaderSumOffset, Sum(std::span(b).first(kHeaderSumOffset)));
  return b;
}

bool IsJournalStart(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && std::equal(b.begin(), b.begin() + 4, "VOKJ");
}

// A whole header of any version.
bool DecodeHeader(std::span<const std::uint8_t> b, Header& h) {
  if (b.size() < kHeaderSize || !IsJournalStart(b) ||
      GetLong(b, kHeaderSumOffset) != Sum(b.first(kHeaderSumOffset))) {
    return false;
  }
  h.version = GetWord(b, 4);
  h.count = GetWord(b, kCountOffset);
  h.oldBlocks = GetLong(b, kOldLengthOffset);
  h.serial = GetLong(b, kSerialOffset);
  h.name = GetText(b, kNameOffset, kNameRoom);
  h.owner = GetText(b, kOwnerOffset, kOwnerRoom);
  h.newBlocks = GetLong(b, kNewLengthOffset);
  for (std::size_t i = 0; i < kBoundBlocks; ++i) {
    h.before[i] = GetLong(b, kBeforeSumsOffset + 4 * i);
    h.after[i] = GetLong(b, kAfterSumsOffset + 4 * i);
  }
  return true;
}

struct Entry {
  std::int64_t block = 0;
  std::span<const std::uint8_t, kBlockSize> contents;
};

// The whole entries after the header, up to the first broken one.
std::vector<Entry> DecodeEntries(std::span<const std::uint8_t> journal, const Header& h) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < h.count; ++i) {
    const std::size_t at = kHeaderSize + i * kEntrySize;
    if (at + kEntrySize > journal.size()) break;
    const auto entry = journal.subspan(at, kEntrySize);
    if (GetLong(entry, kEntrySize - 4) != EntrySum(h.serial, entry)) break;
    entries.push_back({GetLong(entry, 0), entry.subspan<4, kBlockSize>()});
  }
  return entries;
}

// ---- Names --------------------------------------------------------------------------

// The last component of a DOS path, without the point that ends a name without an
// extension.
std::string FileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
  while (!name.empty() && name.back() == '.') name.pop_back();
  return cp437::AsciiUpper(name);
}

// The journal's DOS path: the database's, its extension replaced by JNL. Taken whole
// from the root, so that a later change of directory does not move it.
std::string InDirectory(std::string directory, std::string_view name) {
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return directory + std::string(name);
}

std::string JournalPath(std::string_view path) {
  std::string full(path);
  if (full.size() < 2 || full[1] != ':') {
    full = (full.empty() || full[0] != '\\') ? InDirectory(dos::GetDir(), full)
                                             : std::string(1, dos::CurrentDrive()) + ":" + full;
  } else if (full.size() < 3 || full[2] != '\\') {
    full = InDirectory(dos::GetDir(full[0]), full.substr(2));
  }
  dos::IoResult();
  while (!full.empty() && full.back() == '.') full.pop_back();
  const std::size_t dot = full.rfind('.');
  const std::size_t cut = full.find_last_of("\\:");
  if (dot != std::string::npos && (cut == std::string::npos || dot > cut)) full.resize(dot);
  return full + ".JNL";
}

// The database's own name beside its journal, from the root.
std::string FullDatabasePath(const std::string& journalPath, const std::string& name) {
  return journalPath.substr(0, journalPath.find_last_of("\\:") + 1) + name;
}

// ---- State --------------------------------------------------------------------------

struct NumberedBlock {
  std::int64_t n = 0;
  Block contents{};
};

NumberedBlock* Lookup(std::vector<NumberedBlock>& blocks, std::int64_t n) {
  for (NumberedBlock& b : blocks) {
    if (b.n == n) return &b;
  }
  return nullptr;
}

// One database file, however many handles have it open. The journal stays open after
// the last handle is closed, until DbShutdown: the loaders close and open the file after
// every line.
struct Journal {
  std::vector<dos::File*> handles;
  std::string path;       // of the journal, from the root
  std::string name;       // of the database file, as the header names it
  std::string dbPath;     // of the database file, as the program named it
  dos::File file;         // the journal, open from the first look
  bool readOnly = false;  // only looked at (CheckJournal): never opened for writing
  // The unit in progress.
  bool looked = false;
  std::int64_t oldBlocks = -1;  // the file's length before the unit; -1 not yet asked
  std::int64_t endBlocks = 0;   // highest kept block + 1
  // A unit touches a few blocks; the lists keep their room from unit to unit.
  std::vector<NumberedBlock> kept;
  std::vector<NumberedBlock> found;  // contents as first read in the unit

  dos::File& db() { return *handles.front(); }
};

struct BlockLayer {
  bool enabled = true;
  bool holding = false;
  bool waitForRunning = true;
  int stallMilliseconds = kStallMilliseconds;
  std::uint32_t serial = 0;  // of the last unit committed; 0 before the first
  std::vector<std::unique_ptr<Journal>> journals;
};

BlockLayer& Layer() {
  static BlockLayer layer;
  return layer;
}

Journal* Find(const dos::File& f) {
  for (auto& j : Layer().journals) {
    if (std::find(j->handles.begin(), j->handles.end(), &f) != j->handles.end()) return j.get();
  }
  return nullptr;
}

// The journal of f when a unit is in progress on it.
Journal* InUnit(const dos::File& f) {
  const BlockLayer& layer = Layer();
  return layer.enabled && layer.holding ? Find(f) : nullptr;
}

// ---- The files themselves ------------------------------------------------------------

// pastEnd: a read without a host error that still got no whole block ran into the end.
// Reads, writes and cuts of the database file go through the block cache (cache.h).
bool DirectRead(dos::File& f, std::int64_t n, BlockSpan buf, bool& pastEnd) {
  pastEnd = false;
  if (CachedRead(f, n, buf) || (ReadGroup(f, n) && CachedRead(f, n, buf))) {
    return IoStatus() == 0;
  }
  const bool read = f.ReadRecordAt(n, buf);
  const bool failed = IoStatus() != 0;
  pastEnd = !read && !failed;
  if (read && !failed) KeepRead(f, n, buf);
  return read && !failed;
}

bool DirectRead(dos::File& f, std::int64_t n, BlockSpan buf) {
  bool pastEnd = false;
  return DirectRead(f, n, buf, pastEnd);
}

bool DirectWrite(dos::File& f, std::int64_t n, ConstBlockSpan buf) {
  BeforeFileWrite(f);
  const bool written = f.WriteRecordAt(n, buf);
  const bool ok = IoStatus() == 0 && written;
  if (ok) {
    KeepWritten(f, n, buf);
  } else {
    DropCached(f);
  }
  return ok;
}

std::int64_t DirectBlocks(dos::File& f) {
  std::int64_t blocks = 0;
  if (CachedLength(f, blocks)) return blocks;
  const double size = FileSizeReal(f);
  IoStatus();
  blocks = size < 0 ? 0 : static_cast<std::int64_t>(size);
  if (size >= 0) KeepKnownLength(f, blocks);
  return blocks;
}

bool CutFile(dos::File& f, std::int64_t length) {
  BeforeFileWrite(f);
  const bool cut = f.Seek(length) && f.Truncate();
  const bool ok = IoStatus() == 0 && cut;
  if (ok) {
    KeepLength(f, length);
  } else {
    DropCached(f);
  }
  return ok;
}

bool CommitIfDurable(dos::File& f) {
  if (!dos::DurableWrites()) return true;
  const bool committed = f.Commit();
  return IoStatus() == 0 && committed;
}

[[noreturn]] void WriteStop(std::string_view what) {
  IoStop(dos::kDiskWriteError, what);
}

std::int64_t OldBlocks(Journal& j) {
  if (j.oldBlocks < 0) j.oldBlocks = DirectBlocks(j.db());
  return j.oldBlocks;
}

std::int64_t Blocks(Journal& j) {
  return std::max(OldBlocks(j), j.endBlocks);
}

[[noreturn]] void Refuse(const Journal& j, std::string_view why, bool olderKit = false);

// Opens the journal when it exists and is not open yet. A symbolic link in its place
// is never followed: whatever it points to is no journal of this database.
bool OpenJournal(Journal& j) {
  if (j.file.IsOpen()) return true;
  if (dos::IsLink(j.path)) Refuse(j, "it is a symbolic link");
  j.file.Reset(j.path, 1, j.readOnly);
  dos::IoResult();
  return j.file.IsOpen();
}

// `count` bytes of the journal from `at`; fewer at its end, none when there is none.
std::vector<std::uint8_t> ReadJournal(Journal& j, std::size_t at, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  OpenJournal(j);
  const std::size_t got =
      j.file.IsOpen() && j.file.Seek(std::int64_t(at)) ? j.file.BlockRead(bytes, count) : 0;
  if (dos::IoResult() != 0) return {};
  bytes.resize(got);
  return bytes;
}

// The header and the entries it announces; false without a valid header.
bool ReadWholeJournal(Journal& j, Header& h, std::vector<std::uint8_t>& journal) {
  journal = ReadJournal(j, 0, kHeaderSize);
  if (!DecodeHeader(journal, h)) return false;
  // No more than the file holds, whatever a damaged header announces.
  const std::int64_t size = j.file.FileSize();
  dos::IoResult();
  const std::size_t rest = size > std::int64_t(kHeaderSize) ? std::size_t(size) - kHeaderSize : 0;
  const std::vector<std::uint8_t> entries =
      ReadJournal(j, kHeaderSize, std::min(std::size_t(h.count) * kEntrySize, rest));
  journal.insert(journal.end(), entries.begin(), entries.end());
  return true;
}

// Journals longer than this are cut when cleared; shorter ones keep their space for
// the next unit.
constexpr std::size_t kKeptJournalBytes = kHeaderSize + 32 * kEntrySize;

bool ClearJournal(Journal& j, std::size_t length) {
  bool cleared = false;
  if (length > kKeptJournalBytes) {
    cleared = CutFile(j.file, 0);
  } else {
    const std::array<std::uint8_t, kHeaderSize> zeros{};
    cleared =
        j.file.Seek(0) && j.file.BlockWrite(zeros, zeros.size()) == zeros.size() && j.file.Flush();
    cleared = dos::IoResult() == 0 && cleared;
  }
  return cleared && CommitIfDurable(j.file);
}

// ---- Recovery -----------------------------------------------------------------------

// One read of the header's first bytes, the look of every unit at the file: false when
// the journal holds no change, and no bytes a torn header left either.
bool HoldsAChange(Journal& j) {
  if (!OpenJournal(j)) return false;
  std::array<std::uint8_t, 8> start{};
  const std::size_t got = j.file.Seek(0) ? j.file.BlockRead(start, start.size()) : 0;
  dos::IoResult();
  return std::any_of(start.begin(), start.begin() + std::ptrdiff_t(got),
                     [](auto b) { return b != 0; });
}

// A journal that does not belong to the file is met with a line that says so, and
// neither file is touched.
// A journal of the older kit may still hold the undoing of the database's last change:
// nothing is said that would have it moved away.
void Refuse(const Journal& j, std::string_view why, bool olderKit) {
  const std::string what = j.path + " is not the journal of " + j.dbPath + ": " + std::string(why) +
                           ". Both files are left as they are; ";
  runtime::Halt(runtime::kRunError,
                what + (olderKit ? "let the older kit open the database once, then this one."
                                 : "move the journal away to use the database, or keep it "
                                   "with the copy of the database it belongs to."));
}

using BlockReader = std::function<bool(std::int64_t, BlockSpan)>;

// A block's check sum for the binding, salted with what the header says of the unit
// (its entry count, both lengths, its serial number), so that none of these can be
// changed without the file's contents at hand.
std::uint32_t BlockSum(const Header& h, ConstBlockSpan contents) {
  std::array<std::uint8_t, 16> salt{};
  PutLong(salt, 0, h.count);
  PutLong(salt, 4, std::uint32_t(h.oldBlocks));
  PutLong(salt, 8, std::uint32_t(h.newBlocks));
  PutLong(salt, 12, h.serial);
  return Sum(contents, Sum(salt));
}

// What a journal that holds a whole header says about the file, its owner aside: empty
// when it belongs to the file, else why not. `torn` when its entries stop before the
// count: the unit had not begun to write the file, which must then be as it found it.
std::string Mismatch(const Journal& j, std::span<const std::uint8_t> journal, const Header& h,
                     std::int64_t fileBlocks, const BlockReader& read, bool& torn) {
  if (h.version != kVersion) {
    return "it was written by an older version of the kit, which bound no journal to its "
           "database";
  }
  if (h.name != j.name) return "it belongs to a database named " + h.name;
  if (!locks::IsWorkstationId(h.owner)) return "its owner cannot be read";
  const std::vector<Entry> entries = DecodeEntries(journal, h);
  torn = entries.size() < h.count;
  BlockSums restored{};
  std::array<bool, kBoundBlocks> inJournal{};
  for (const Entry& e : entries) {
    if (e.block >= h.oldBlocks) return "an entry lies beyond the length it gives";
    if (e.block < std::int64_t(kBoundBlocks)) {
      restored[std::size_t(e.block)] = BlockSum(h, e.contents);
      inJournal[std::size_t(e.block)] = true;
    }
  }
  const std::int64_t highest = torn ? h.oldBlocks : h.newBlocks;
  if (fileBlocks < h.oldBlocks || fileBlocks > highest) {
    const std::string blocks = "the database has " + std::to_string(fileBlocks) + " blocks";
    if (torn) {
      return "its entries stop short, so its change never reached the file, yet " + blocks +
             " where the change found " + std::to_string(h.oldBlocks);
    }
    return blocks + ", its change leaves between " + std::to_string(h.oldBlocks) + " and " +
           std::to_string(h.newBlocks);
  }
  for (std::size_t b = 0; b < kBoundBlocks; ++b) {
    const auto n = std::int64_t(b);
    if (inJournal[b] && restored[b] != h.before[b]) return "its first blocks are another file's";
    if (n >= fileBlocks) continue;
    Block contents{};
    if (!read(n, contents)) return "the database's block " + std::to_string(b) + " cannot be read";
    const std::uint32_t sum = BlockSum(h, contents);
    const bool asBefore = n < h.oldBlocks && sum == h.before[b];
    const bool asAfter = !torn && n < h.newBlocks && sum == h.after[b];
    if (!asBefore && !asAfter) return "the database's first blocks are not those of its change";
  }
  return {};
}

// Restores the old contents and the old length, then clears the journal. Ends the
// program when a write fails: the journal stays for the next unit.
void Rollback(Journal& j, std::span<const std::uint8_t> journal, const Header& h) {
  dos::File& f = j.db();
  // A unit only ever lengthens the file: no entry lies beyond its length now.
  const std::int64_t blocks = DirectBlocks(f);
  for (const Entry& e : DecodeEntries(journal, h)) {
    if (e.block < std::min(h.oldBlocks, blocks) && !DirectWrite(f, e.block, e.contents)) {
      WriteStop("rolling back the database");
    }
  }
  if (blocks > h.oldBlocks && !CutFile(f, h.oldBlocks)) WriteStop("rolling back the database");
  if (!CommitIfDurable(f) || !ClearJournal(j, journal.size())) WriteStop("clearing the journal");
}

// The wait for an owner that lives: the usual notice of a lock held elsewhere, and
// once the journal has not moved for the stall time, who holds the change and that
// the program waits for it, until the change moves or the user leaves with Esc or F10.
struct OwnerWait {
  int polls = 0;
  bool stalled = false;
  std::vector<std::uint8_t> seen;
  std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
};

std::string StallNotice(std::string_view owner) {
  // "Änderung von ... steht still - Programm wartet (Esc/F10: Ende)" in 79 columns.
  const std::string before = "\x8Enderung von ";
  const std::string after = " steht still - Programm wartet (Esc/F10: Ende)";
  const std::size_t room = 79 - before.size() - after.size();
  return before + std::string(owner.substr(0, room)) + after;
}

bool LeaveKey() {
  while (keyboard::KeyAvailable()) {
    const keyboard::BiosKey key = keyboard::ReadKey();
    if (key.character == 27 || (key.character == 0 && key.scanCode == 0x44)) return true;
    if (key.character == 0 && key.scanCode == 0) return true;  // a signal arrived
  }
  return false;
}

void WaitForOwner(Journal& j, const Header& h, std::span<const std::uint8_t> journal,
                  OwnerWait& w) {
  const BlockLayer& layer = Layer();
  const std::string stall = "the change of " + h.owner + " to " + j.dbPath + " has not moved";
  if (!layer.waitForRunning) {
    runtime::Halt(1, j.dbPath + ": " + h.owner + " is writing a change (" + j.path +
                         "); nothing done, try again when it has finished");
  }
  const auto now = std::chrono::steady_clock::now();
  if (!std::equal(journal.begin(), journal.end(), w.seen.begin(), w.seen.end())) {
    w.seen.assign(journal.begin(), journal.end());
    w.moved = now;
    if (w.stalled) ClearLockWaitMessage();
    w.stalled = false;
  }
  if (now - w.moved >= std::chrono::milliseconds(layer.stallMilliseconds)) {
    if (!w.stalled) StallWaitMessage(StallNotice(h.owner));
    w.stalled = true;
    if (LeaveKey()) {
      runtime::Halt(runtime::kBadSetting,
                    stall + "; left without waiting for it, " + j.path + " as it was");
    }
  }
  console::Delay(kPollMilliseconds);
  if (++w.polls > kPollsBeforeNotice && !w.stalled) LockWaitMessage(j.path);
}

// Undoes a change that a workstation now gone left in the journal; waits while its
// owner still runs.
void LookForAChangeLeft(Journal& j) {
  if (!HoldsAChange(j)) return;
  OwnerWait wait;
  const BlockReader read = [&j](std::int64_t n, BlockSpan buf) {
    return DirectRead(j.db(), n, buf);
  };
  for (;;) {
    Header h;
    std::vector<std::uint8_t> journal;
    if (!ReadWholeJournal(j, h, journal)) {
      // Without a whole header nothing of the journal can have reached the file; a
      // header torn by a power loss is cleared. What does not begin as a journal does
      // is somebody else's file.
      const bool zero = std::all_of(journal.begin(), journal.end(), [](auto b) { return b == 0; });
      if (!zero && !IsJournalStart(journal)) Refuse(j, "it is no journal");
      if (!zero && !ClearJournal(j, 0)) WriteStop("clearing the journal");
      break;
    }
    bool torn = false;
    // What the header alone tells is told at once, whoever the owner is.
    if (h.version != kVersion || h.name != j.name || !locks::IsWorkstationId(h.owner)) {
      Refuse(j, Mismatch(j, journal, h, 0, read, torn), h.version != kVersion);
    }
    // This process's own journal is one that an ended run of the engine left (a unit
    // never looks at the file while it commits).
    if (h.owner == locks::WorkstationId() || locks::WorkstationGone(h.owner)) {
      // The owner may have finished between the read and the question: only what the
      // journal holds now that it has ended is what it left.
      Header left;
      std::vector<std::uint8_t> last;
      if (!ReadWholeJournal(j, left, last) || left.serial != h.serial || left.owner != h.owner) {
        continue;
      }
      const std::string why = Mismatch(j, last, left, DirectBlocks(j.db()), read, torn);
      if (!why.empty()) Refuse(j, why);
      if (torn) {
        if (!ClearJournal(j, last.size())) WriteStop("clearing the journal");
      } else {
        Rollback(j, last, left);
      }
      break;
    }
    WaitForOwner(j, h, journal, wait);
  }
  if (wait.polls > kPollsBeforeNotice || wait.stalled) ClearLockWaitMessage();
}

// The unit's first look at a file: a change that a workstation now gone left in the
// journal is undone before the unit reads anything.
void LookAtJournal(Journal& j) {
  if (j.looked) return;
  j.looked = true;
  // Every writer advances the change count before its journal's first write: while
  // the count has not moved since the last look, nobody can have left a change here.
  if (FileKnownWhole(j.db())) return;
  LookForAChangeLeft(j);
  NoteFileWhole(j.db());
}

// ---- Committing -----------------------------------------------------------------------

// Block n of the file as the unit found it: as first read in the unit, else from the
// file, which the unit has not changed yet.
void FoundContents(Journal& j, std::int64_t n, BlockSpan contents) {
  if (const NumberedBlock* before = Lookup(j.found, n)) {
    std::copy(before->contents.begin(), before->contents.end(), contents.begin());
  } else if (!DirectRead(j.db(), n, contents)) {
    std::fill(contents.begin(), contents.end(), std::uint8_t{0});
  }
}

// The check sums of the first blocks before and after the unit, which bind the journal
// to the file.
void SumFirstBlocks(Journal& j, Header& h) {
  for (std::size_t b = 0; b < kBoundBlocks; ++b) {
    const auto n = std::int64_t(b);
    Block contents{};
    if (n < h.oldBlocks) {
      FoundContents(j, n, contents);
      h.before[b] = BlockSum(h, contents);
    }
    if (n >= h.newBlocks) continue;
    if (const NumberedBlock* kept = Lookup(j.kept, n)) {
      h.after[b] = BlockSum(h, kept->contents);
    } else {
      h.after[b] = BlockSum(h, contents);  // unchanged, or a gap of zeros
    }
  }
}

// The journal of the unit: header and the old contents of the kept blocks inside the
// old length.
std::vector<std::uint8_t> BuildJournal(Journal& j, std::uint32_t serial) {
  Header h;
  h.oldBlocks = OldBlocks(j);
  h.newBlocks = Blocks(j);
  h.serial = serial;
  h.name = j.name;
  h.owner = locks::WorkstationId();
  std::vector<std::uint8_t> entries;
  for (const NumberedBlock& kept : j.kept) {
    const std::int64_t n = kept.n;
    if (n >= h.oldBlocks) break;
    const std::size_t at = entries.size();
    entries.resize(at + kEntrySize);
    const std::span<std::uint8_t> entry(entries.data() + at, kEntrySize);
    PutLong(entry, 0, std::uint32_t(n));
    FoundContents(j, n, entry.subspan<4, kBlockSize>());
    PutLong(entry, kEntrySize - 4, EntrySum(serial, entry));
    ++h.count;
  }
  SumFirstBlocks(j, h);
  std::vector<std::uint8_t> journal = EncodeHeader(h);
  journal.insert(journal.end(), entries.begin(), entries.end());
  return journal;
}

bool WriteJournal(Journal& j, std::span<const std::uint8_t> journal) {
  if (!OpenJournal(j)) {
    // Whoever writes the database must be able to write its journal: it gets the
    // database file's permission bits and group, whatever the umask of its creator.
    j.file.Rewrite(j.path, 1);
    dos::TakePermissionsOf(j.path, j.dbPath);
  }
  const bool written = j.file.IsOpen() && j.file.Seek(0) &&
                       j.file.BlockWrite(journal, journal.size()) == journal.size() &&
                       j.file.Flush();
  return dos::IoResult() == 0 && written && CommitIfDurable(j.file);
}

bool WriteBack(Journal& j) {
  for (const NumberedBlock& kept : j.kept) {
    if (!DirectWrite(j.db(), kept.n, kept.contents)) return false;
  }
  return CommitIfDurable(j.db());
}

// After a failed write of the unit: the file as the unit found it, and a cleared
// journal; when that fails too, the journal is left for the next unit.
void UndoOwnUnit(Journal& j, std::span<const std::uint8_t> journal) {
  Header h;
  if (!DecodeHeader(journal, h)) return;
  for (const Entry& e : DecodeEntries(journal, h)) {
    if (!DirectWrite(j.db(), e.block, e.contents)) return;
  }
  if (DirectBlocks(j.db()) > h.oldBlocks && !CutFile(j.db(), h.oldBlocks)) return;
  if (CommitIfDurable(j.db())) ClearJournal(j, journal.size());
}

void CommitUnit(Journal& j) {
  if (j.kept.empty() || j.handles.empty()) return;
  // One block is one write, which a kill cannot tear: without the durability setting
  // it needs no journal.
  if (j.kept.size() == 1 && !dos::DurableWrites()) {
    if (!DirectWrite(j.db(), j.kept[0].n, j.kept[0].contents)) WriteStop("database block write");
    return;
  }
  std::sort(j.kept.begin(), j.kept.end(),
            [](const NumberedBlock& a, const NumberedBlock& b) { return a.n < b.n; });
  std::uint32_t& serial = Layer().serial;
  // Numbered from this process's id, so that entries another program left in the
  // journal's space do not pass for this unit's.
  if (serial == 0) {
    const std::string id = locks::WorkstationId();
    const std::vector<std::uint8_t> bytes(id.begin(), id.end());
    serial = Sum(bytes);
  }
  const std::vector<std::uint8_t> journal = BuildJournal(j, ++serial);
  // The journal is the unit's first write: the count is advanced before it, and a
  // program whose locks were lost meanwhile writes not even the journal.
  BeforeFileWrite(j.db());
  if (!WriteJournal(j, journal)) {
    // The database file has not been touched.
    if (j.file.IsOpen()) ClearJournal(j, journal.size());
    WriteStop("writing the journal");
  }
  if (!WriteBack(j)) {
    UndoOwnUnit(j, journal);
    WriteStop("database block write");
  }
  if (!ClearJournal(j, journal.size())) {
    // The unit is in the file, and its journal would undo it at the next look: undone
    // now, the program ends with the file as the unit found it.
    UndoOwnUnit(j, journal);
    WriteStop("clearing the journal");
  }
}

void KeepBlock(Journal& j, std::int64_t n, ConstBlockSpan buf) {
  LookAtJournal(j);
  OldBlocks(j);  // the length before the first block kept beyond it
  NumberedBlock* kept = Lookup(j.kept, n);
  if (kept == nullptr) {
    j.kept.push_back({n, {}});
    kept = &j.kept.back();
  }
  std::copy(buf.begin(), buf.end(), kept->contents.begin());
  j.endBlocks = std::max(j.endBlocks, n + 1);
  NoteBlocksChanged();
}

void EndUnit(Journal& j) {
  if (!j.kept.empty()) NoteBlocksChanged();
  j.looked = false;
  j.oldBlocks = -1;
  j.endBlocks = 0;
  j.kept.clear();
  j.found.clear();
}

}  // namespace

void AttachJournal(dos::File& f, std::string_view path) {
  // Whether the journal's owner still runs is told by the locks of this database.
  locks::UseLockFileOf(path, f);
  BlockLayer& layer = Layer();
  DetachJournal(f);
  const std::string journalPath = JournalPath(path);
  for (auto& known : layer.journals) {
    if (known->path == journalPath) {
      known->handles.push_back(&f);
      return;
    }
  }
  layer.journals.push_back(std::make_unique<Journal>());
  Journal& j = *layer.journals.back();
  j.path = journalPath;
  j.name = FileName(path);
  j.dbPath = FullDatabasePath(j.path, j.name);
  j.handles.push_back(&f);
  // A journal left by another user that this one cannot write would stop its first
  // change halfway: said now, with whose file it is, before anything is changed.
  const std::string refusal = dos::WriteRefusal(j.path);
  if (!refusal.empty() && dos::WriteRefusal(j.dbPath).empty()) {
    IoStop(dos::kAccessDenied,
           j.path + " beside the database " + refusal + ", and this user cannot write it");
  }
}

void LookAtJournal(dos::File& f) {
  if (Journal* j = InUnit(f)) LookAtJournal(*j);
}

void DetachJournal(dos::File& f) {
  BlockLayer& layer = Layer();
  Journal* j = Find(f);
  if (j == nullptr) return;
  if (layer.holding && j->handles.size() == 1) CommitUnit(*j);
  std::erase(j->handles, &f);
  if (j->handles.empty()) EndUnit(*j);
}

void CloseIdleJournals() {
  std::erase_if(Layer().journals, [](const auto& j) { return j->handles.empty(); });
  dos::IoResult();
}

void ResetJournals() {
  NoteBlocksChanged();
  BlockLayer& layer = Layer();
  const BlockLayer kept = std::move(layer);
  layer = BlockLayer{};
  layer.enabled = kept.enabled;
  layer.waitForRunning = kept.waitForRunning;
  layer.stallMilliseconds = kept.stallMilliseconds;
  dos::IoResult();
}

void SealJournal(std::vector<std::uint8_t>& journal, bool bind, std::string_view databasePath) {
  Header h;
  if (journal.size() < kHeaderSize) return;
  PutLong(journal, kHeaderSumOffset, Sum(std::span(journal).first(kHeaderSumOffset)));
  if (!DecodeHeader(journal, h)) return;
  for (std::size_t at = kHeaderSize; at + kEntrySize <= journal.size(); at += kEntrySize) {
    const std::span<std::uint8_t> entry(journal.data() + at, kEntrySize);
    PutLong(entry, kEntrySize - 4, EntrySum(h.serial, entry));
  }
  if (!bind) return;
  dos::File f;
  f.Reset(databasePath, kBlockSize, true);
  for (std::size_t b = 0; b < kBoundBlocks; ++b) {
    Block contents{};
    const bool read = f.IsOpen() && f.ReadRecordAt(std::int64_t(b), contents);
    dos::IoResult();
    h.before[b] = h.after[b] = read ? BlockSum(h, contents) : 0;
  }
  std::vector<std::uint8_t> header = EncodeHeader(h);
  header.resize(kHeaderSize);
  // The version as the bytes gave it, so that a journal of another version stays one.
  PutWord(header, 4, h.version);
  PutLong(header, kHeaderSumOffset, Sum(std::span(header).first(kHeaderSumOffset)));
  std::copy(header.begin(), header.end(), journal.begin());
}

void SetStallMilliseconds(int milliseconds) {
  Layer().stallMilliseconds = milliseconds;
}

void DontWaitForRunningChanges() {
  Layer().waitForRunning = false;
}

void SetJournalEnabled(bool on) {
  Layer().enabled = on;
}

void BeginHold() {
  Layer().holding = true;
}

void EndHold() {
  BlockLayer& layer = Layer();
  if (!layer.holding) return;
  layer.holding = false;
  if (!layer.enabled) return;
  for (auto& j : layer.journals) {
    CommitUnit(*j);
    EndUnit(*j);
  }
}

// A read without the engine-wide lock takes only what is kept in memory; anything
// else ends it (internal.h).
bool MissedWithoutTheLock() {
  EngineState& e = Engine();
  if (e.lockless) e.locklessMissed = true;
  return e.lockless;
}

bool ReadFileBlock(dos::File& f, std::int64_t n, BlockSpan buf, bool& pastEnd) {
  pastEnd = false;
  if (Engine().lockless) {
    if (CachedRead(f, n, buf)) return IoStatus() == 0;
    MissedWithoutTheLock();
    return false;
  }
  Journal* j = InUnit(f);
  if (j == nullptr) return DirectRead(f, n, buf, pastEnd);
  LookAtJournal(*j);
  if (const NumberedBlock* kept = Lookup(j->kept, n)) {
    std::copy(kept->contents.begin(), kept->contents.end(), buf.begin());
    dos::SetIoResult(dos::kOk);
    return true;
  }
  if (!DirectRead(f, n, buf, pastEnd)) {
    // Between the file's end and a block kept beyond it, a block reads as zeros, as
    // a gap in a file does.
    if (!pastEnd || n < OldBlocks(*j) || n >= Blocks(*j)) return false;
    pastEnd = false;
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    return true;
  }
  if (Lookup(j->found, n) == nullptr) {
    j->found.push_back({n, {}});
    std::copy(buf.begin(), buf.end(), j->found.back().contents.begin());
  }
  return true;
}

bool WriteFileBlock(dos::File& f, std::int64_t n, ConstBlockSpan buf) {
  if (MissedWithoutTheLock()) return false;
  Journal* j = InUnit(f);
  if (j == nullptr) {
    if (!DirectWrite(f, n, buf)) IoStop(dos::kDiskWriteError, "database block write");
    return true;
  }
  KeepBlock(*j, n, buf);
  return true;
}

std::int64_t FileBlockCount(dos::File& f) {
  std::int64_t blocks = 0;
  if (Engine().lockless) {
    if (!CachedLength(f, blocks)) MissedWithoutTheLock();
    return blocks;
  }
  Journal* j = InUnit(f);
  if (j == nullptr) return DirectBlocks(f);
  LookAtJournal(*j);
  return Blocks(*j);
}

JournalFinding ExamineJournal(std::string_view databasePath) {
  Journal j;
  j.path = JournalPath(databasePath);
  j.name = FileName(databasePath);
  j.dbPath = FullDatabasePath(j.path, j.name);
  j.readOnly = true;
  const std::string journal = "journal " + j.path + ": ";
  auto found = [&j](JournalKind kind, std::string text) {
    return JournalFinding{kind, std::move(text), j.path};
  };
  const std::string unused = "; no program uses the database while it is there";
  if (dos::IsLink(j.path)) {
    return found(JournalKind::kForeign,
                 journal + "a symbolic link, not the database's journal" + unused);
  }
  Header h;
  std::vector<std::uint8_t> bytes;
  // A FIFO or a device by the journal's name is not waited for: the open fails at once
  // and says what it met.
  if (!OpenJournal(j) && !dos::OpenRefusal().empty()) {
    return found(JournalKind::kForeign, journal + dos::OpenRefusal() + unused);
  }
  if (!OpenJournal(j) || !ReadWholeJournal(j, h, bytes)) {
    const bool zero = std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
    if (zero || IsJournalStart(bytes)) return found(JournalKind::kNone, {});
    return found(JournalKind::kForeign, journal + "no journal, another file by its name" + unused);
  }
  dos::File f;
  f.Reset(databasePath, kBlockSize, true);
  const std::int64_t fileBlocks = f.IsOpen() ? f.FileSize() : 0;
  dos::IoResult();
  const BlockReader read = [&f](std::int64_t n, BlockSpan buf) {
    const bool got = f.IsOpen() && f.ReadRecordAt(n, buf);
    return dos::IoResult() == 0 && got;
  };
  bool torn = false;
  const bool settled = h.version != kVersion || h.name != j.name ||
                       !locks::IsWorkstationId(h.owner) || h.owner == locks::WorkstationId() ||
                       locks::WorkstationGone(h.owner);
  if (!settled) {
    return found(JournalKind::kRunning,
                 journal + "a change by " + h.owner +
                     " that is being written, or has stalled, while it runs");
  }
  const std::string why = Mismatch(j, bytes, h, fileBlocks, read, torn);
  if (!why.empty()) {
    return found(JournalKind::kForeign, journal + "not the database's journal: " + why + unused);
  }
  if (torn) {
    return found(JournalKind::kUnfinished, journal + "a change by " + h.owner +
                                               " that never reached the file; the next program " +
                                               "that opens the database clears it");
  }
  const std::size_t whole = DecodeEntries(bytes, h).size();
  return found(JournalKind::kUnfinished,
               journal + "an unfinished change by " + h.owner + " (" + std::to_string(whole) +
                   " blocks to restore, the file to be cut to " + std::to_string(h.oldBlocks) +
                   " blocks); the next program that opens the database undoes it");
}

std::vector<std::string> CheckJournal(std::string_view databasePath) {
  const JournalFinding finding = ExamineJournal(databasePath);
  if (finding.kind == JournalKind::kNone) return {};
  return {finding.text};
}

std::vector<std::string> CompanionFiles(std::string_view path) {
  // The journal, and the lock file of the lock service's default beside it.
  std::string lockFile = JournalPath(path);
  lockFile.replace(lockFile.size() - 3, 3, "LCK");
  return {JournalPath(path), lockFile};
}

}  // namespace db
