// The engine's state and the procedures shared between the engine's own files. Not
// for callers of the engine; its tests and the structural checker read the state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "database/block.h"
#include "database/engine.h"
#include "database/node.h"

namespace db {

// ---- Engine state (files.cpp) ----------------------------------------------------------

inline constexpr std::uint16_t kFreeSpaceType = 65533;  // internal free-space type
inline constexpr std::uint16_t kChainType = 65534;      // internal duplicate-chain type

inline constexpr int kAssemblySize = 4096;
inline constexpr int kMaxDepth = 20;  // levels of the search path

// One level of the search path: the node visited and the entry index where the
// search left it (0 = went to the leftmost child, i = child of entry i or found i).
struct PathLevel {
  Address block;
  std::int16_t index = 0;
  std::int16_t count = 0;  // entries of that node when it was read
};

// The engine's one state per program.
struct EngineState {
  bool started = false;  // buffers and internal descriptors present
  std::array<std::uint8_t, kBlockSize> block{};
  // Records up to 4095 bytes; the last piece brings its 2-byte type number along, so
  // the buffer has room for it behind the longest record.
  std::array<std::uint8_t, kAssemblySize + 2> assembly{};
  RecordTypeDesc freeSpace;  // internal free-space type, chr(1)
  RecordTypeDesc chain;      // internal chain type, chr(2)
  std::uint16_t openCount = 0;
  std::array<PathLevel, kMaxDepth + 1> path{};  // levels 1..20
  int depth = 0;
  std::string scratchKey;
  bool wholeBlockMode = false;  // allocating tree nodes
  bool insideEngine = false;    // searching or inserting for the engine itself
  bool skipLock = false;        // set by DbSkipNextLock
  std::uint16_t engineLockCount = 0;
  bool lockless = false;        // a read without the engine-wide lock is under way
  bool locklessMissed = false;  // it needed a block not kept in memory
  std::uint32_t holds = 0;      // takes of the engine-wide lock so far: numbers the units
  bool dbError = false;
  std::string protocolName;
  bool protocolOpen = false;
  dos::TextFile protocol;
};

// The engine's state, for the engine's own files and the structural checker.
EngineState& Engine();

// ---- File operations (io_status.cpp) --------------------------------------------------

// The engine's status code of the pending I/O result (0 = success; the engine tells
// only 0 from the rest); reading it clears the pending result.
std::uint8_t IoStatus();
// Size of an open record file in records, as a real.
double FileSizeReal(dos::File& file);

// ---- Messages and the protocol file (messages.cpp) ----------------------------------

// Block number out of range on a read: message on line 25, the file closed, DbError
// set, and the program ends with exit code 0.
[[noreturn]] void FatalReadError(dos::File& f, Address n);
void WriteRangeError(Address n);
void TypeMismatchMessage(Address piece, int position, std::uint16_t typeFound);
void DiskFullMessage(std::string_view key);
void SplitWriteMessage(Address block);
void RewriteMessage(Address block);
void RegistrationMessage(std::string_view key);
void LockWaitMessage(std::string_view name);
// A whole line-25 text of a wait (at most 79 columns); ClearLockWaitMessage clears it.
void StallWaitMessage(std::string_view text);
void ClearLockWaitMessage();
// A second data block with the same free bytes was refused by the free-space index.
void ProtocolDuplicateFreeKey();
// The run time's I/O error stop.
[[noreturn]] void IoStop(int ioResult, std::string_view context);

// ---- Locks (locking.cpp) ----------------------------------------------------------------

bool LockName(std::string_view s, KeyCursor* x, RecordTypeDesc* d);
bool UnlockName(std::string_view s, KeyCursor* x, RecordTypeDesc* d);
bool LockFileName(std::string_view s);
void UnlockFileName(std::string_view s);
void LockKeyTree(KeyCursor& x, RecordTypeDesc& d);
void UnlockKeyTree(KeyCursor& x, RecordTypeDesc& d);
bool LockRecord(Address a, RecordTypeDesc& d);
void UnlockRecord(Address a, RecordTypeDesc& d);
bool LockBlock(Address a);
void UnlockBlock(Address a);
void ReleaseTypeLocks(RecordTypeDesc& d);
// The key lock taken after a successful search: the record lock, then the key lock.
void LockFound(KeyCursor& x, RecordTypeDesc& d, std::string_view key, bool found);
// A read done without the engine-wide lock, as in a sequence lock: it may begin while
// every block of f kept in memory is known to be the file's (the change count as last
// seen, no change under way: cache.h), takes blocks only from memory, and holds when
// the count is still the same at its end and it needed no block that was not kept.
// BeginLocklessRead is false when the read must take the lock; EndLocklessRead false
// when what was read must be thrown away and read again under the lock.
bool BeginLocklessRead(dos::File& f);
bool EndLocklessRead(dos::File& f);

// ---- Files, types and cursors (files.cpp) -----------------------------------------------

void EngineStart();
bool IsInternal(const RecordTypeDesc& d);
// Every operation calls this before it uses d with f: a descriptor whose state belongs
// to another open file gives back its locks and forgets its cursors, positions and
// (for a caller's type) its type number, which the new file looks up afresh.
void BindToFile(dos::File& f, RecordTypeDesc& d);
// The cursor of key k of d, registering the key tree on first use. Null when the tree
// could not be registered (no valid root).
KeyCursor* GetCursor(dos::File& f, RecordTypeDesc& d, std::uint16_t k);
void ResetCursor(KeyCursor& x);
void SetCursorMode(KeyCursor& x, bool duplicates, bool newestFirst);
// The root of the key directory and of the type directory.
inline constexpr Address kTypeDirectory = AddressOf(0);
inline constexpr Address kFreeListHead = AddressOf(1);
inline constexpr Address kKeyDirectory = AddressOf(2);
// The key directory's key of (type number, key number), 4 bytes; its layout is in
// files.cpp. Every reader takes the key apart with the two accessors after it.
inline constexpr std::size_t kKeyDirectoryKeyLength = 4;
std::string KeyDirectoryKey(std::uint16_t typeNumber, std::uint16_t k);
// The type number of a key directory key; 0 when the key is shorter than 2 bytes.
std::uint16_t KeyDirectoryType(std::string_view key);
// The key number of a key directory key; 0 when the key is not 4 bytes.
std::uint16_t KeyDirectoryKeyNumber(std::string_view key);
// The type directory's key: the type name padded with blanks and cut to 8 characters
// (layout in files.cpp).
inline constexpr std::size_t kTypeDirectoryKeyLength = 8;
std::string PaddedTypeName(std::string_view name);

// ---- The format check at opening (format_check.cpp) ----------------------------------

// Whether f (open with 512-byte records) looks like a database file: a whole number
// of blocks, the fixed blocks and both directory trees sound, every listed tree root
// inside the file.
bool FormatPlausible(dos::File& f);
// What makes f no database file, in a few words ("the type directory ... is damaged");
// "" when FormatPlausible holds.
std::string FormatProblem(dos::File& f);

// ---- Key trees (search.cpp, insert.cpp, delete.cpp) -------------------------------------

struct SearchResult {
  bool found = false;
  Address value;            // of the found entry
  bool unreadable = false;  // the root could not be read
  bool corrupt = false;     // a node on the way was not a valid node
};
// Searches from root without locks, filling the search path. The last node visited
// is left in node (valid when !unreadable && !corrupt).
SearchResult SearchTree(dos::File& f, Address root, std::string_view key, BlockSpan node);
// The next entry in key order after the search path's last position. With
// descendFromHit the last position is a found entry in an inner node, whose right
// subtree holds the next entry. node holds the block of the path's last level, as the
// search left it. False at the end of the tree.
bool StepNext(dos::File& f, bool descendFromHit, std::string& key, Address& value, BlockSpan node);
// Inserts (key, value) after the search path's position into the leaf at the last
// level, splitting nodes as needed; node holds that leaf. Writes every node it
// changes. False when the final write failed (disk-full message shown by the caller).
enum class InsertOutcome { kDone, kWriteFailed, kRefused };
InsertOutcome InsertNewKey(dos::File& f, std::string_view key, Address value, BlockSpan node);
// Puts entry into node, the node at `level` of the search path, after entry `after`,
// splitting up the path as needed, and writes every node it changes.
InsertOutcome InsertEntryAt(dos::File& f, int level, Node node, const NodeEntry& entry, int after);
// Removes the entry the search found (last level of the search path, held in node)
// and rebalances. False when the node could not be written.
bool RemoveFoundEntry(dos::File& f, Address root, BlockSpan node);

// Chain slots of duplicate keys: (first address, second address).
// A chain slot's fields in a data block already read (layout in search.cpp), for the
// checks that read the file themselves: whether the slot is one, and its two addresses.
bool IsChainSlot(ConstBlockSpan buf, Slot slot);
Address ChainSlotFirst(ConstBlockSpan buf, Slot slot);
Address ChainSlotSecond(ConstBlockSpan buf, Slot slot);
bool ReadChainSlot(dos::File& f, Address slot, Address& first, Address& second);
bool WriteChainSlot(dos::File& f, Address slot, Address first, Address second);
// An upper bound on the number of chain slots a file can hold, to bound chain walks
// on a damaged file.
std::int64_t ChainWalkLimit(dos::File& f);
// Walks the chain that starts at slot `head`: `visit` gets each slot with its two
// addresses and returns whether to go on to the slot that the second address links to
// (negated). The walk also ends at a slot that cannot be read and after ChainWalkLimit
// slots (a damaged chain that loops).
using ChainVisit = std::function<bool(Address slot, Address first, Address second)>;
void WalkChain(dos::File& f, Address head, const ChainVisit& visit);

// ---- Space (space.cpp) ---------------------------------------------------------------------

// The key of a size in the free-space trees: 2 bytes, big-endian (layout in space.cpp).
// Every reader takes the key apart with FreeKeyValue.
inline constexpr std::size_t kFreeKeyLength = 2;
std::string FreeKey(int size);
// The size a free-space key stands for; 0 when the key is not 2 bytes.
int FreeKeyValue(std::string_view key);
// Remainders of this many bytes or fewer are not listed in key tree 1.
inline constexpr std::uint16_t kListedFree = 20;
Address AllocateSpace(dos::File& f, int footprint);
Address NewBlock(dos::File& f);
bool ClaimSlot(dos::File& f, Address a, int footprint, std::uint16_t type, bool reuse);
bool FreeSlot(dos::File& f, BlockSpan buf, Address a);
// Puts a released block (already written as such) on the free-block stack in block 1.
// False when block 1 could not be read as a free-list block or written.
bool PushReleasedBlock(dos::File& f, Address block);
// A block for a tree node in whole-block mode; block 1 stays locked until the node
// is written and UnlockBlock(kFreeListHead) is called.
Address AllocateNodeBlock(dos::File& f);

// A free-list block's fields (its layout is in space.cpp), for the checks that read it.
// Whether `free` leaves whole block numbers on the stack, at most a full block of them.
bool FreeListFreeValid(std::uint16_t free);
Address FreeListLink(ConstBlockSpan buf);
// The block numbers on the stack, bottom first; the block's free bytes must be valid.
int StackedCount(ConstBlockSpan buf);
Address StackedBlock(ConstBlockSpan buf, int i);

}  // namespace db
