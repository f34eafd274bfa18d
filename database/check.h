// A structural check of a database file, for tests and the inspection tool: walks
// both directories, every registered key tree, both free-space trees, the free-block
// stack and every record, and reports each violated invariant as one line
// ("block 17 entry 3: key out of order"). It reads the file only, never changes it,
// and stops at nothing a damaged file holds: it never crashes and never loops.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/engine.h"
#include "database/scan.h"
#include "platform/dos.h"

namespace db {

struct CheckedType {
  std::string name;  // padded to 8 characters
  std::uint16_t number = 0;
  std::int64_t records = 0;
  int recordLength = -1;  // -1 when no record was found
};

struct CheckedTree {
  std::uint16_t typeNumber = 0;
  std::uint16_t keyNumber = 0;
  Address root;
  std::int64_t entries = 0;
  std::int64_t nodes = 0;
  int depth = 0;
};

struct CheckReport {
  std::vector<std::string> findings;
  std::int64_t blocks = 0;
  std::map<char, std::int64_t> blocksByType;  // block type byte ('?' for others)
  std::vector<CheckedType> types;
  std::vector<CheckedTree> trees;
  std::int64_t listedBlocks = 0;  // data blocks in the free-space index
  std::int64_t listedFreeBytes = 0;
  std::int64_t releasedSlots = 0;  // in the free-space index
  std::int64_t releasedSlotBytes = 0;
  std::int64_t stackedBlocks = 0;  // on the free-block stack
  bool Consistent() const { return findings.empty(); }
};

// What the check saw of the key trees and records, for checks and repairs that know
// more of a record type than the engine does (how its keys come from its fields).

struct WalkedKey {
  std::string key;
  Address record;  // a duplicate key gives one WalkedKey per record of its chain
};

struct WalkedTree {
  enum class Kind {
    kRecords,    // a key tree of a record type
    kFreeSpace,  // key tree 1 or 2 of the engine's free-space index
    kChains,     // the tree of the engine's duplicate-chain type (it holds no entries)
  };
  Kind kind = Kind::kRecords;
  std::uint16_t typeNumber = 0;
  std::uint16_t keyNumber = 0;
  Address root;
  // Nodes and duplicate chains as they should be: the keys below are all it holds.
  bool intact = true;
  std::vector<WalkedKey> keys;      // in key order
  std::vector<std::int64_t> nodes;  // blocks of its nodes, the root first
  std::vector<Address> chainSlots;  // slots of its duplicate chains
};

struct WalkedRecord {
  std::uint16_t typeNumber = 0;
  Address address;                  // of the first piece
  std::vector<Address> pieces;      // the pieces found, in order, each claimed by it alone
  std::vector<std::uint8_t> bytes;  // the record bytes when complete
  bool complete = false;            // every piece found, of the type, the last one ended
  bool reached = false;             // some key reaches it; else found by the block scan
};

struct DatabaseWalk {
  std::map<std::uint16_t, std::string> typeNames;  // padded names by type number
  // Every registered key tree, the internal free-space and chain trees included.
  std::vector<WalkedTree> trees;
  std::map<std::int64_t, WalkedRecord> records;  // by address (thousandths)
  // Pieces of a record type in data blocks that no record found above accounts for.
  std::vector<Address> loosePieces;
  std::vector<std::int64_t> directoryNodes;  // nodes of the type and key directories
  bool directoriesIntact = true;             // both directories and their entries as they should be
  // The free-space trees, the free-block stack, the data blocks' slot lists and free
  // bytes, and the type of every block as they should be.
  bool spaceIntact = true;
};

// A key as findings show it: printable ASCII as it stands, any other byte as \xNN.
std::string FindingKeyText(std::string_view key);

// The finding on an entry of the type directory (an 8-byte name whose value holds the
// type number in its block part), or "" when the entry names a type.
std::string TypeEntryFinding(std::string_view key, Address value);

// What a check that knows more of a record type than the engine does, or a reader of
// the records such as the export, is told while the record trees are walked, so that
// it needs no walk of its own. Each part is optional.
struct RecordSight {
  // The record types by number with their key trees (the internal types left out; a
  // type of the type directory without a tree is listed too), once the directories
  // are read: the record trees follow in this order, each type's tree by tree.
  std::function<void(const std::vector<ScannedType>& types)> types;
  // Whether tree type/k leads from the key to the record, searched as the engine
  // searches.
  using Entered = std::function<bool(std::uint16_t keyNumber, std::string_view key)>;
  // A whole record, when a key of its type reaches it first (`name` is its type's
  // padded name, empty when the type directory lacks it).
  std::function<void(std::uint16_t type, std::string_view name, Address a,
                     std::span<const std::uint8_t> bytes, const Entered& entered)>
      record;
  // Each entry of a record type's key tree and each record it leads to, in key order;
  // `bytes` is null when the record is no whole record of the type.
  std::function<void(std::uint16_t type, std::uint16_t keyNumber, std::string_view name,
                     std::string_view key, Address a, const std::vector<std::uint8_t>* bytes)>
      entry;
  // The records of a duplicate chain past a slot that another structure took first,
  // where the check stops: a reader may read on up to where the chain comes round to
  // itself. They follow the records the check followed for the entry.
  std::function<void(std::uint16_t type, std::uint16_t keyNumber, std::string_view key, Address a)>
      readOn;
  // After the entries of each record type's key tree: whether the walk lost some of
  // them (a node or a chain it could not follow).
  std::function<void(std::uint16_t type, std::uint16_t keyNumber, bool lost)> treeDone;
};

// Checks the open database file (opened with 512-byte records). With a walk, also
// tells what it saw there; with a sight, tells it of the records as it goes. Without
// a walk its notes are a few bytes per block of the file (and the faults it finds).
CheckReport CheckDatabase(dos::File& f, DatabaseWalk* walk = nullptr,
                          const RecordSight* sight = nullptr);

struct DumpedRecord {
  std::string key;
  Address address;
  std::vector<std::uint8_t> bytes;
};

// Each record of the named type handed to `visit` in the order of its key tree 1 (a
// duplicate key's records newest first), one at a time: the type's records are never
// held at once. False, with a finding, when the type or tree is not there or a record
// cannot be followed.
bool VisitRecords(dos::File& f, std::string_view typeName,
                  const std::function<void(const DumpedRecord& record)>& visit,
                  std::vector<std::string>& findings);
// The same records gathered in a list.
bool DumpRecords(dos::File& f, std::string_view typeName, std::vector<DumpedRecord>& records,
                 std::vector<std::string>& findings);

// The journal beside a database file (the database's DOS path), only read: empty or
// absent (kNone); a change whose owner has ended, which the next program that opens
// the database undoes (kUnfinished); a change whose owner still runs (kRunning); a file
// that is not the database's journal, so that no program uses the database while it is
// there (kForeign: another database's journal, a stale one, no journal at all, a
// symbolic link). The text is one line that says which, naming the owner.
enum class JournalKind { kNone, kUnfinished, kRunning, kForeign };
struct JournalFinding {
  JournalKind kind = JournalKind::kNone;
  std::string text;
  std::string path;  // the journal's DOS path, from the root
};
JournalFinding ExamineJournal(std::string_view databasePath);
// The finding's text as the check's one finding; none for kNone.
std::vector<std::string> CheckJournal(std::string_view databasePath);

}  // namespace db
