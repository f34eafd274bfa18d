// Maintenance of a damaged database file through the engine: the few steps a repair
// needs beyond the record and key operations of engine.h. Each runs under the
// engine-wide lock and writes every block through the engine's block writer, as any
// other change does.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include "database/engine.h"
#include "platform/dos.h"

namespace db {

// Takes the engine-wide lock for a maintenance run and keeps it until
// UnlockMaintenance, so that no other workstation changes the file meanwhile. Waits
// at most timeoutTicks clock ticks; false when another workstation holds it. Call it
// after DbInit; the engine's own operations nest inside it. The run is one unit of
// the journal: what it changes in a file reaches the file when the file is closed
// (DbClose), whole or not at all, and an open undoes a change a killed program left.
bool LockForMaintenance(int timeoutTicks);
void UnlockMaintenance();

// For tools without a keyboard: a journal whose owner still runs ends the program at
// once (status 1, a line on standard error) instead of being waited for. Stays as set
// across DbInit.
void DontWaitForRunningChanges();

// Under the maintenance lock: undoes a change that a killed program left unfinished in
// the journal of the file at the DOS path, and nothing else, so that the file is as
// the last whole change left it.
void UndoUnfinishedChange(std::string_view path);

// Writes the root block of a key tree as an empty leaf: the tree loses every entry,
// and its other nodes are reached from nothing until RebuildFreeSpace gives them
// back.
bool ResetKeyTree(dos::File& f, Address root);

// Builds the free-block stack and both free-space trees anew from the blocks
// themselves. `keep` holds the node blocks that stay in use (directories and key
// trees; blocks 0 to 2 and the free-space roots are kept in any case). Every other
// block that is not a data block is released onto the stack. In each data block the
// slot list is cut where a slot runs past the block, the bytes after it are cleared,
// the free bytes are counted again, the block is listed in key tree 1 when more than 20 bytes are
// free (one block per free-bytes value), and each released slot is listed in key tree 2. False when
// the free-space trees are not registered or block 1 cannot be written.
bool RebuildFreeSpace(dos::File& f, const std::set<std::int64_t>& keep);

// Releases single slots of data blocks, as DbDelete releases the pieces of a record:
// for pieces that no record reached and for records that are given up.
void ReleasePieces(dos::File& f, std::span<const Address> pieces);

}  // namespace db
