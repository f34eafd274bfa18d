// A structural check of a database file, for tests and the inspection tool: walks
// both directories, every registered key tree, both free-space trees, the free-block
// stack and every record, and reports each violated invariant as one line
// ("block 17 entry 3: key out of order"). It reads the file only, never changes it,
// and stops at nothing a damaged file holds: it never crashes and never loops.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "database/engine.h"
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

// Checks the open database file (opened with 512-byte records).
CheckReport CheckDatabase(dos::File& f);

struct DumpedRecord {
  std::string key;
  Address address;
  std::vector<std::uint8_t> bytes;
};

// The records of the named type in the order of its key tree 1 (a duplicate key's
// records newest first). False, with a finding, when the type or tree is not there
// or a record cannot be followed.
bool DumpRecords(dos::File& f, std::string_view typeName, std::vector<DumpedRecord>& records,
                 std::vector<std::string>& findings);

}  // namespace db
