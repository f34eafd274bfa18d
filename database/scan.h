// Searching a database file that may be damaged as the engine searches it, for the
// check and the export of the inspection tool: a key's value in a tree, the records of
// a duplicate chain, whether a tree leads from a key to a record, and a record's bytes.
// It reads the file only, never through the engine's block reader (whose out-of-range
// read ends the program), gives no findings (the check says what is wrong) and stops
// at nothing a damaged file holds: a damaged path reaches nothing.
#pragma once

#include <cstdint>
#include <optional>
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

// The file searched (opened with 512-byte records) and its size in blocks.
struct ScanState {
  dos::File* file = nullptr;
  std::int64_t fileBlocks = 0;
};
ScanState SearchOf(dos::File& f);

// The value of `key` in `tree`.
std::optional<Address> TreeValue(ScanState& s, const ScannedTree& tree, std::string_view key);
// The records of the duplicate chain from `head`, as far as it can be followed.
std::vector<Address> ChainRecords(ScanState& s, Address head);
// Whether `tree` leads from `key` to the record at a.
bool TreeReaches(ScanState& s, const ScannedTree& tree, std::string_view key, Address a);
// The bytes of the record of `type` at a; false when its pieces cannot be followed.
bool RecordBytes(ScanState& s, Address a, std::uint16_t type, std::vector<std::uint8_t>& bytes);

}  // namespace db
