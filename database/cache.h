// Blocks of the database files kept in memory between reads, for as long as they are
// known to be what the file holds. Not for callers of the engine.
//
// Every change of a database file is made while the engine-wide lock is held, and the
// program that makes it advances the change count of the lock service (locks.h) before
// its first write to the file in that hold. So:
//   - while this program holds the engine-wide lock, a block kept since the count was
//     last compared is the file's block: nobody else writes in between;
//   - when the lock is taken, a count that differs from the one last seen means that
//     somebody may have changed something, and everything kept is dropped; a program
//     that died halfway through its writes had advanced the count before the first;
//   - outside the lock, blocks are used and kept while the count is the one compared
//     or written under the lock: a program that has begun to write has advanced it;
//   - with a service that keeps no count (the single-workstation mode) nobody else
//     changes the files, and the blocks stay valid for the whole run.
// Between DbClose and the next DbOpen the file's host stamp (size and times) tells a
// change made by something other than the engine.
#pragma once

#include <cstdint>

#include "database/block.h"
#include "platform/dos.h"

namespace db {

// Forgets every file (DbInit: a new run) and reads the change count afresh.
void ResetCache();

// DbOpen and DbCreate: f's host file gets the blocks kept for it, unless its stamp shows
// that something else changed it since it was last seen (a created file starts empty).
void AttachCache(dos::File& f, bool created);
// DbClose, before the host file is closed: a file this program changed has its stamp
// taken now, so that the next open can tell a change by anyone else.
void DetachCache(dos::File& f);

// Whether f's format passed the opening check since the file was last changed by
// anybody but this program; NoteFormatGood records a passed check.
bool FormatKnownGood(dos::File& f);
void NoteFormatGood(dos::File& f);

// The engine-wide lock has just been taken (nesting count 0 to 1), or is about to be
// given back (1 to 0).
void CacheHoldBegins();
void CacheHoldEnds();

// The block layer's reads and writes of the file itself. CachedRead is true when block
// n came from memory (with I/O result 0 pending, as after a read). KeepRead keeps a
// block just read from the file. BeforeFileWrite precedes every write or cut of the
// file; KeepWritten and KeepLength follow it.
bool CachedRead(dos::File& f, std::int64_t n, BlockSpan buf);
// While blocks can be kept: reads the group of blocks around n in one host call and
// keeps them. False (nothing kept, no I/O result pending) when it cannot, the group
// lies past the end of the file, or the host reports an error; the caller then reads
// block n by itself.
bool ReadGroup(dos::File& f, std::int64_t n);
void KeepRead(dos::File& f, std::int64_t n, ConstBlockSpan buf);
void BeforeFileWrite(dos::File& f);
void KeepWritten(dos::File& f, std::int64_t n, ConstBlockSpan buf);
void KeepLength(dos::File& f, std::int64_t blocks);
// After a write or cut that failed: the file's contents are no longer known.
void DropCached(dos::File& f);
// The file's length in blocks when it is known without asking the host.
bool CachedLength(dos::File& f, std::int64_t& blocks);
void KeepKnownLength(dos::File& f, std::int64_t blocks);

// A serial that moves whenever a block this program could read may have changed: its
// own writes (kept in a unit or written), blocks dropped, a file attached afresh.
// BlocksUnchangedSince(serial) is true while a block read when the serial was taken is
// still what a read would give now: the serial has not moved and, outside the
// engine-wide lock, nobody else has advanced the change count. NoteBlocksChanged moves
// the serial for the block layer's own changes (blocks kept in a unit, or dropped).
std::uint64_t BlockChanges();
bool BlocksUnchangedSince(dos::File& f, std::uint64_t serial);
void NoteBlocksChanged();

// Whether f is known whole: its journal was looked at (what it held undone) since the
// change count last moved, so nobody can have left a change in it half written.
// NoteFileWhole records a look. Outside the engine-wide lock blocks are used only
// for a file known whole.
bool FileKnownWhole(dos::File& f);
void NoteFileWhole(dos::File& f);
// A read without the engine-wide lock (a sequence lock) checks the count once at its
// start and once at its end instead of at every block: false from BeginTrustedRead
// when f is not known whole, from EndTrustedRead when the count moved meanwhile.
bool BeginTrustedRead(dos::File& f);
bool EndTrustedRead(dos::File& f);

// For tests and measurements: the most blocks kept at once (0: the normal 64 MiB; no
// more than that), which also forgets everything kept; the blocks kept now; whether
// block n of f is kept.
void SetCacheLimit(std::size_t blocks);
std::size_t KeptBlocks();
bool IsKept(dos::File& f, std::int64_t n);

// For measurements only: off, every read goes to the file and the format is checked at
// every open. Stays as set across ResetCache.
void SetCacheEnabled(bool on);

}  // namespace db
