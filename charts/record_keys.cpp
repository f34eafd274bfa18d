/*
 * Checks the key trees of a walked database against the keys its records hold. The comparison runs
 * in two passes: the first goes from tree entries to records, reports stray entries and collects
 * the good ones; the second goes from records to those collected entries and reports what is
 * missing. Both passes derive a record's keys through ExpectedKeys, so they agree on what is
 * valid. CheckPackageDatabase runs the structural check first, because that fills the walk the
 * comparison reads.
 */
#include "charts/record_keys.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "text/text.h"

namespace charts {
namespace {

std::string KeyText(std::string_view key) {
  return "\"" + db::FindingKeyText(key) + "\"";
}

std::string TreeText(std::uint16_t type, std::uint16_t k) {
  return "tree " + std::to_string(type) + "/" + std::to_string(k);
}

// Null when the walk has no name for the type number; callers then skip the checks that need a
// record layout.
const PackageType* TypeOf(const db::DatabaseWalk& walk, std::uint16_t typeNumber) {
  const auto name = walk.typeNames.find(typeNumber);
  return name == walk.typeNames.end() ? nullptr : FindPackageType(name->second);
}

bool IsRecordTree(const db::WalkedTree& t) {
  return t.kind == db::WalkedTree::Kind::kRecords;
}

// The key tree's entries as (key, record) pairs with how often each occurs.
using EntrySet = std::map<std::pair<std::string, std::int64_t>, int>;

// Faults of the entries of one tree; `held` receives the entries that are as they
// should be.
void CompareTreeEntries(const db::DatabaseWalk& walk, const db::WalkedTree& tree,
                        std::vector<KeyFault>& faults, EntrySet& held) {
  const PackageType* type = TypeOf(walk, tree.typeNumber);
  const std::string label = TreeText(tree.typeNumber, tree.keyNumber);
  for (const db::WalkedKey& entry : tree.keys) {
    // Starts with an empty text, and is pushed that way when the record is absent, incomplete or
    // of another type.
    KeyFault fault{
        KeyFault::Kind::kStray, tree.typeNumber, tree.keyNumber, entry.key, entry.record, {}};
    const std::string where =
        label + " key " + KeyText(entry.key) + ": record " + db::AddressText(entry.record);
    const auto found = walk.records.find(entry.record.thousandths);
    if (found == walk.records.end() || found->second.typeNumber != tree.typeNumber ||
        !found->second.complete) {
      faults.push_back(fault);
      continue;
    }
    if (type != nullptr) {
      RecordKeys keys;
      std::string why;
      // The reason begins with a verb because it continues this sentence, as in "record ... is 30
      // bytes long, not 37".
      if (!ExpectedKeys(*type, found->second.bytes, keys, why)) {
        fault.text = where + " " + why;
        faults.push_back(fault);
        continue;
      }
      // ExpectedKeys leaves out a blank key that is not to be entered, so an entry for it finds no
      // match here and is stray.
      const auto own = std::find_if(keys.begin(), keys.end(),
                                    [&](const auto& k) { return k.first == tree.keyNumber; });
      if (own == keys.end() || own->second != entry.key) {
        fault.text = where + (own == keys.end() ? " has no key " + std::to_string(tree.keyNumber)
                                                : " holds key " + KeyText(own->second));
        faults.push_back(fault);
        continue;
      }
    }
    // The first occurrence is counted as good and only repeats are faults, so a doubled entry does
    // not also make its record look as if it lacked a key.
    if (held[{entry.key, entry.record.thousandths}]++ > 0) {
      fault.text = where + " entered twice";
      faults.push_back(fault);
    }
  }
}

}  // namespace

bool ExpectedKeys(const PackageType& type, std::span<const std::uint8_t> record, RecordKeys& keys,
                  std::string& fault) {
  keys.clear();
  // This test must stay ahead of the field loop, which indexes the record at fixed offsets without
  // checking its size.
  if (record.size() != type.recordLength) {
    fault = "is " + std::to_string(record.size()) + " bytes long, not " +
            std::to_string(type.recordLength);
    return false;
  }
  // An all-zero record would also fail the key length test below; testing it here gives the more
  // telling reason.
  if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) {
    fault = "was never written (all fields empty)";
    return false;
  }
  for (const KeyField& field : type.keyFields()) {
    // The length byte must match exactly, as MakeKey fills the whole field. For a tax code, byte 0
    // must be 3 and bytes 1 to 3 are the key.
    if (record[field.offset] != field.length) {
      fault = "has a key " + std::to_string(field.keyNumber) + " field of " +
              std::to_string(record[field.offset]) + " characters, not " +
              std::to_string(field.length);
      return false;
    }
    const auto from = record.begin() + std::ptrdiff_t(field.offset + 1);
    std::string key(from, from + std::ptrdiff_t(field.length));
    if (field.enteredWhenBlank || !text::TrimBlanks(key).empty()) {
      keys.emplace_back(field.keyNumber, std::move(key));
    }
  }
  return true;
}

std::vector<KeyFault> CompareRecordKeys(const db::DatabaseWalk& walk) {
  std::vector<KeyFault> faults;
  std::map<std::pair<std::uint16_t, std::uint16_t>, EntrySet> held;  // by (type, key number)
  for (const db::WalkedTree& tree : walk.trees) {
    if (IsRecordTree(tree)) {
      CompareTreeEntries(walk, tree, faults, held[{tree.typeNumber, tree.keyNumber}]);
    }
  }
  for (const auto& [at, record] : walk.records) {
    const PackageType* type = TypeOf(walk, record.typeNumber);
    // Records that no key reaches are passed over here, so they do not produce a missing finding
    // for each tree.
    if (type == nullptr || !record.reached || !record.complete) continue;
    RecordKeys keys;
    std::string why;
    if (!ExpectedKeys(*type, record.bytes, keys, why)) continue;  // its keys are stray
    for (const auto& [k, key] : keys) {
      // Indexing creates an empty set when the type has no such tree, so each of its expected keys
      // is then reported missing.
      const EntrySet& tree = held[{record.typeNumber, k}];
      if (tree.count({key, at}) != 0) continue;
      faults.push_back(KeyFault{KeyFault::Kind::kMissing, record.typeNumber, k, key, record.address,
                                "record " + db::AddressText(record.address) + " of type " +
                                    std::to_string(record.typeNumber) + ": key " +
                                    std::to_string(k) + " " + KeyText(key) + " missing from " +
                                    TreeText(record.typeNumber, k)});
    }
  }
  return faults;
}

db::CheckReport CheckPackageDatabase(dos::File& f, db::DatabaseWalk* walkOut) {
  db::DatabaseWalk walk;
  db::CheckReport report = db::CheckDatabase(f, &walk);
  for (const KeyFault& fault : CompareRecordKeys(walk)) {
    // Faults without text are dropped, as the structural check has reported their cause. The limit
    // of 1000 counts the structural findings as well.
    if (!fault.text.empty() && report.findings.size() < 1000) report.findings.push_back(fault.text);
  }
  if (walkOut != nullptr) *walkOut = std::move(walk);
  return report;
}

}  // namespace charts
