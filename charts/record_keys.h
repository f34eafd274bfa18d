// The keys of stored records against their key trees. A record of one of the
// package's types must be entered in each key tree of its type under exactly the key
// its key field holds, and every entry must reach such a record: a kill between the
// steps of storing a record (allocate, enter key 1, write, enter key 2) or in the
// middle of a node split leaves keys that reach records never written, records
// missing from a tree, or records no key reaches. The structural check cannot see the
// first two; this check, knowing the record layouts, can.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "charts/describe.h"
#include "database/check.h"
#include "platform/dos.h"

namespace charts {

using RecordKeys = std::vector<std::pair<std::uint16_t, std::string>>;  // key number, key

// The keys under which a stored record of the type must be entered. False, with the
// reason, when the record is not one its module could have stored: another length, a
// key field that MakeKey would not have built, or no field written at all.
bool ExpectedKeys(const PackageType& type, std::span<const std::uint8_t> record, RecordKeys& keys,
                  std::string& fault);

struct KeyFault {
  enum class Kind {
    kStray,    // an entry that reaches no valid record of its type under this key
    kMissing,  // a valid record, reached by some key, that this tree lacks
  };
  Kind kind = Kind::kStray;
  std::uint16_t typeNumber = 0;
  std::uint16_t keyNumber = 0;
  std::string key;
  db::Address record;
  // The finding; empty when the structural check reports the cause already (a
  // record that cannot be followed or is of another type).
  std::string text;
};

// The structural check of a package database and, in the same walk, the key check:
// every record type's key trees against its records, for the package's types by their
// key fields, for other types only whether an entry reaches a whole record of its type.
// The report's findings hold both; `faults` receives the key check's faults; `reader`
// is told of the records in the same walk (the export). Without a walk its memory does
// not grow with the records.
db::CheckReport CheckPackageDatabase(dos::File& f, db::DatabaseWalk* walk = nullptr,
                                     std::vector<KeyFault>* faults = nullptr,
                                     const db::RecordSight* reader = nullptr);

}  // namespace charts
