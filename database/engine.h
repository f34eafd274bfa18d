// The database engine: one DOS file of 512-byte blocks holding many record types of
// fixed-length records, B-tree key indexes with duplicate chains, free-space reuse,
// named locks around every change, and the engine's own messages on screen line 25.
//
// Every operation returns true when it was done; failures may set DbError(), which
// stays set until the engine starts afresh (DbShutdown, then the next open).
//
// Conventions of this interface:
//   - F is the caller's dos::File of the open database. The engine keeps its one
//     512-byte block buffer and 4096-byte assembly buffer in its own state; callers do
//     not pass a block buffer.
//   - Keys are std::string values holding the key's characters (code page 437 bytes,
//     at most 255), without the length byte that precedes them in the file and in
//     records. RecordKey() takes the leading length-prefixed key of a record buffer,
//     since by convention every record begins with its primary key.
//   - Record buffers are spans of at least the type's record length.
//   - Record addresses and block numbers are Address values: exact thousandths of the
//     6-byte real that the file holds (block 17, slot 3 is 17.003, thousandths 17003).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace db {

// ---- Record addresses ---------------------------------------------------------------

// A record address (block + slot / 1000), a block number or a type number as stored in
// a key value, held exactly. Negative addresses mark duplicate chains in key values.
struct Address {
  std::int64_t thousandths = 0;
  friend bool operator==(const Address&, const Address&) = default;
};

inline constexpr Address AddressOf(std::int64_t block, std::int64_t slot = 0) {
  return Address{block * 1000 + slot};
}
// Block and slot of a non-negative address.
inline constexpr std::int64_t BlockOf(Address a) {
  return a.thousandths / 1000;
}
inline constexpr std::int64_t SlotOf(Address a) {
  return a.thousandths % 1000;
}
inline constexpr Address Negated(Address a) {
  return Address{-a.thousandths};
}
inline constexpr bool IsZero(Address a) {
  return a.thousandths == 0;
}

// The address with three decimals, as messages and lock names print it ("17.003").
std::string AddressText(Address a);

// ---- Descriptors ----------------------------------------------------------------------

inline constexpr int kPositions = 9;  // pieces of a record at most

// One per record type descriptor and key number, created on first use.
struct KeyCursor {
  std::uint16_t keyNumber = 0;
  Address root;                 // root block of this key tree
  Address current;              // node block the last search or step ended in
  std::int16_t entryIndex = 0;  // 0 = before the first entry; -1 = root unreadable
  std::string lastKey;          // key of the last search or step
  bool duplicatesAllowed = true;
  bool newestFirst = true;
  Address chainSlot;             // current duplicate chain slot; 0 none; -1 chain fully read
  std::int32_t chainTarget = 0;  // number of the chain record the next step returns
  std::int32_t chainIndex = 0;   // number of the chain record last returned
  bool lastFound = false;
  std::string heldKeyLock;  // name suffix of the key lock held, empty = none
  std::uint16_t treeLockDepth = 0;
  // The leaf the last search or step of this cursor ended in, as it was then, and the
  // entry it ended at: the next step in key order takes the following entry from it
  // while no block has changed since (leafChanges, the block cache's serial of
  // changes then; 0 = no leaf kept).
  std::vector<std::uint8_t> leaf;
  std::int16_t leafIndex = 0;
  std::uint64_t leafChanges = 0;
};

// The descriptor of an opened record type, owned by the caller.
struct RecordTypeDesc {
  std::uint16_t fileNumber = 0;  // the engine's open count when the type was opened
  std::string name;              // padded to exactly 8 characters
  std::uint16_t typeNumber = 0;  // 0 until registered
  std::uint16_t recordLength = 0;
  // positions[0] is the current record; [1..8] its further pieces. A search sets only
  // positions[0]; DbRead and DbAllocate set the rest. DbWrite and DbDelete act on the
  // positions as they are, so a record is read (or allocated) before it is written or
  // deleted.
  std::array<Address, kPositions> positions{};
  Address lockedRecord;          // record lock held by this type, 0 = none
  std::list<KeyCursor> cursors;  // one per key number used so far
  // The open of the file (dos::File::OpenSerial) that the type number, positions,
  // record lock and cursors above belong to; 0 before the first file access. Used
  // with another file, the descriptor gives all of them up first.
  std::uint64_t boundFile = 0;
  // The record DbAllocate placed last, and the unit it placed it in (0: outside any).
  // No other workstation can reach that record before the unit is committed.
  Address allocated;
  std::uint32_t allocatedIn = 0;
};

// ---- The file -------------------------------------------------------------------------

inline constexpr int kBlockSize = 512;

// ---- Operations -----------------------------------------------------------------------

// Once at program start: engine not started, lock flags and counts cleared, lock mode
// set, protocol file name set.
void DbInit();

// Opens an existing database file for reading and writing. A file that is no database
// of this engine (see DbIsDatabase) is not opened. On failure the name lock on
// "^" + path stays held for the DbCreate that follows.
bool DbOpen(dos::File& f, std::string_view path);
// Whether the file at path is a database file as far as opening can tell: its size a
// whole number of blocks, the free-list head and both directory trees sound, every
// key tree root that the key directory lists a block inside the file. Looks at the
// file as the engine sees it: under the engine-wide lock, after undoing a change that
// a workstation now gone left unfinished in its journal (the only write it makes).
// Call it after DbInit.
bool DbIsDatabase(std::string_view path);
// What the format check finds wrong with the file at path as it is (no journal
// applied), in a few words for a message ("1000 bytes: the file is cut inside block 1
// ..."); "" when it passes.
std::string WhyNoDatabase(std::string_view path);
// The DOS paths of the files the engine keeps beside the database at `path` (its
// journal, "C:\VOKFB\VOKFB.JNL" for "C:\VOKFB\VOKFB", and the lock file of the default
// lock setting, "C:\VOKFB\VOKFB.LCK"), whether they exist or not:
// programs that place files next to a database must neither write nor list them.
std::vector<std::string> CompanionFiles(std::string_view path);
// Creates a new database file with its fixed blocks and system trees. False, and the
// file untouched, when it already exists with anything in it; an empty file (left by
// a program killed while it created the database) holds no books and is used.
bool DbCreate(dos::File& f, std::string_view path);
bool DbClose(dos::File& f);

// Fills desc for the named record type (name padded or cut to 8 characters); no file
// access. The file argument is not used.
void DbOpenType(dos::File& f, RecordTypeDesc& desc, std::string_view name,
                std::uint16_t recordLength);
// Gives back the type's record and key locks and drops its cursors.
void DbCloseType(RecordTypeDesc& desc);
// Closes the internal descriptors and frees the engine's buffers; the next open
// starts the engine afresh (and clears DbError).
void DbShutdown();

// Reserves the pieces of a new record of the type's length; sets positions 1-9.
bool DbAllocate(dos::File& f, RecordTypeDesc& desc);
// Writes rec into the pieces at the descriptor's positions.
bool DbWrite(dos::File& f, RecordTypeDesc& desc, std::span<const std::uint8_t> rec);
// Reads the record at position 1, following its pieces, into rec.
bool DbRead(dos::File& f, RecordTypeDesc& desc, std::span<std::uint8_t> rec);
// Releases every piece of the record at the descriptor's positions; keys that point
// to it must have been deleted first.
bool DbDelete(dos::File& f, RecordTypeDesc& desc);

// True when key is in tree k; position 1 is then its record (the newest of a
// duplicate chain).
bool DbFind(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string_view key);
// True when a key >= key exists or, when key is the one this cursor returned last,
// the next record in key order; key and position 1 become that entry. At the end of
// the tree key becomes empty and the result is false.
bool DbFindNext(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string& key);
// Takes the key lock of key for the current record (position 1) in tree k; key is
// blanked when that record is not entered under it. Position 1 is unchanged.
bool DbFindDuplicate(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string& key);
// Adds (key -> addr) to tree k; addr is normally position 1.
bool DbInsertKey(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string_view key,
                 Address addr);
// Removes the entry of key in tree k that points to position 1.
bool DbDeleteKey(dos::File& f, RecordTypeDesc& desc, std::uint16_t k, std::string_view key);

// The next DbFind, DbFindNext or DbFindDuplicate takes no record or key lock.
void DbSkipNextLock();

// A record operation of a module (a record added with its keys, rewritten, removed;
// the parameter record replaced) as one unit: from DbBeginUnit to DbEndUnit the
// engine-wide lock is held, so no other workstation changes or searches the file in
// between, and the blocks the engine calls change reach the file together at
// DbEndUnit, through the journal beside it. A kill at any moment leaves the operation
// wholly done or wholly undone. Units nest; the outermost DbEndUnit commits.
// Inside a unit the engine never waits for a record or key lock, since the workstation
// that holds one may be waiting for the engine-wide lock: a lock refused once counts
// as not granted (DbWrite and DbDelete of a record the caller has not locked then
// change nothing and return false), DbAllocate passes over a released slot whose
// record lock another workstation holds, and a record allocated in the unit is
// written without its lock, since no one else can reach it before the commit.
void DbBeginUnit();
void DbEndUnit();

// The engine's error flag.
bool DbError();

// The leading length-prefixed key of a record buffer (empty when the buffer is).
std::string RecordKey(std::span<const std::uint8_t> rec);

}  // namespace db
