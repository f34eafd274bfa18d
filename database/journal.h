// The block layer between the engine's block reads and writes and the database file:
// the blocks a unit (one hold of the engine-wide lock) changes reach the file together,
// through the rollback journal beside it. Not for callers of the engine.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/block.h"
#include "platform/dos.h"

namespace db {

// The database file f, opened under the DOS path `path`, gets its journal. DbOpen and
// DbCreate attach, DbClose detaches.
void AttachJournal(dos::File& f, std::string_view path);
// Inside a unit: undoes a change that a workstation now gone left in f's journal, as
// the unit's first block read or write of f does. For readers that go around the
// block layer (the format check at open).
void LookAtJournal(dos::File& f);
// Writes what the unit in progress kept for f when f is the last handle of its file.
// The journal itself stays open for the next attach until CloseIdleJournals.
void DetachJournal(dos::File& f);
// Closes the journals of files no handle has open (DbShutdown).
void CloseIdleJournals();
// Forgets every file and every unit in progress (DbInit): kept blocks are dropped, as
// a kill would drop them.
void ResetJournals();

// The engine-wide lock has just been taken (nesting count 0 to 1), or is about to be
// given back (1 to 0): a unit begins, or is committed.
void BeginHold();
void EndHold();

// Whole blocks of an attached file. Inside a unit, written blocks are kept until the
// unit is committed and reads see them; the count includes blocks kept beyond the end.
// Outside a unit, or for a file that is not attached, blocks go straight to the file.
// ReadFileBlock is false on a read error or a block beyond the end (then with
// pastEnd); WriteFileBlock ends the program on a write error (after undoing the unit
// when it was in one).
bool ReadFileBlock(dos::File& f, std::int64_t n, BlockSpan buf, bool& pastEnd);
bool WriteFileBlock(dos::File& f, std::int64_t n, ConstBlockSpan buf);
std::int64_t FileBlockCount(dos::File& f);

// For tests and the journal's fuzz target: gives the journal bytes (header and entries,
// whatever their fields say) the check sums of header and entries that fit them, and
// with `bind` also the binding to the database file at the DOS path as it is now (its
// blocks 0-2 as before and as after the unit), as a forger with the file at hand could.
void SealJournal(std::vector<std::uint8_t>& journal, bool bind, std::string_view databasePath);

// How long a journal whose owner lives may stand still before the user is told who
// holds the change and may leave (60 s); for tests.
void SetStallMilliseconds(int milliseconds);

// For measurements only: off, blocks go straight to the file as if no unit were ever
// in progress, and nothing is journaled. Stays as set across ResetJournals.
void SetJournalEnabled(bool on);

}  // namespace db
