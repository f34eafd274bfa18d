// Reading a whole database file in key order with memory that does not grow with the
// number of records, for the export of the inspection tool: the two directories, then
// each key tree entry by entry (a duplicate key record by record) and each record's
// pieces. It reads the file only, never through the engine's block reader (whose
// out-of-range read ends the program), and stops at nothing a damaged file holds: a
// fault it meets becomes a finding in the words of the structural checker (check.h),
// and the scan goes on with whatever it can still reach.
//
// It walks the trees in the checker's order and gives each node block to the first
// tree that reaches it, as the checker does, so a fault it reports is one that
// CheckDatabase reports too, and it reports fewer: only what lies on its way. The one
// exception is a slot that two records share: the checker notes which slots are used
// and stops at the second record; the scan reads the second record on and reports
// what it finds in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/engine.h"
#include "platform/dos.h"

namespace db {

// A record type with its key trees, in the order of the key directory (by type
// number; each type's trees by key number).
struct ScannedTree {
  std::uint16_t keyNumber = 0;
  Address root;
};
struct ScannedType {
  std::string name;  // padded to 8 characters; empty when the type directory lacks it
  std::uint16_t number = 0;
  std::vector<ScannedTree> trees;
};

// Receives each finding once, as the checker words it.
using FindingSink = std::function<void(const std::string& finding)>;

// One entry of a key tree: its key and one record it leads to, with the record's
// bytes when they were asked for and could be read.
struct ScannedEntry {
  std::string_view key;
  Address address;
  bool read = false;
  std::span<const std::uint8_t> record;
};
// Returns false to end the scan of the tree.
using EntryVisitor = std::function<bool(const ScannedEntry& entry)>;

// The scan's state: the file, its size, and which structure owns each block.
struct ScanState {
  dos::File* file = nullptr;
  std::int64_t fileBlocks = 0;
  FindingSink report;
  std::vector<std::uint16_t> owners;  // per block: 0 none, else 1 + index into ownerNames
  std::vector<std::string> ownerNames;
  std::vector<std::uint8_t> record;  // the record being read
  std::uint16_t lengthType = 0;      // the type whose records were read last
  int recordLength = -1;             // the length of its first record
  bool stopped = false;              // the visitor ended the tree's scan
  bool lost = false;                 // the tree's scan could not reach some entries
};

// Starts a scan of the open file (opened with 512-byte records): reads both
// directories and lists the record types by number with their trees, the internal
// types left out; a type of the type directory without a tree is listed too. False,
// with a finding, when the file lacks its fixed blocks.
bool ScanDirectories(ScanState& s, dos::File& f, const FindingSink& report,
                     std::vector<ScannedType>& types);

// Whether the records are read: not at all; with findings (the records of a type's
// first tree, as the checker reads them first); or quietly, to save what a damaged
// first tree no longer reaches.
enum class RecordReading { kNone, kReported, kQuiet };

// Visits every entry of one tree of `type` in key order (a duplicate key's records
// newest first), each record's pieces followed and its bytes handed over as `reading`
// says. Trees must be scanned in the order ScanDirectories lists them, each once, for
// the block owners to come out as the checker's.
void ScanTree(ScanState& s, const ScannedType& type, const ScannedTree& tree, RecordReading reading,
              const EntryVisitor& visit);

// The value of `key` in `tree`, searched as the engine searches (no findings, a
// damaged path reaches nothing).
std::optional<Address> TreeValue(ScanState& s, const ScannedTree& tree, std::string_view key);
// The records of the duplicate chain from `head`, as far as it can be followed.
std::vector<Address> ChainRecords(ScanState& s, Address head);
// Whether `tree` leads from `key` to the record at a, searched as the engine searches.
bool TreeReaches(ScanState& s, const ScannedTree& tree, std::string_view key, Address a);

}  // namespace db
