/*
 * Checks key tree entries against the keys that the records themselves hold, in both directions.
 * CheckPackageDatabase hooks a KeyCheck into the walk of the structural check, which calls Entry
 * for entries and Record for records; both derive the proper keys with ExpectedKeys. Entry also
 * keeps the state of the current run of equal keys, so it depends on the order in which entries
 * arrive. Faults are gathered during the walk and become findings only after it.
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

// The key check, told of the records as the structural check walks them: an entry
// against the record it reaches, a whole record against the trees of its type.
struct KeyCheck {
  std::vector<KeyFault> faults;   // of entries, in the order of the trees
  // Kept apart from the entries' faults so that they can be sorted by address before the two lists
  // are joined.
  std::vector<KeyFault> missing;  // of records
  // The current run of entries with one key in one tree, and the records they reach:
  // a record entered twice under a key is entered twice in its run.
  std::uint16_t runType = 0;
  std::uint16_t runKeyNumber = 0;
  std::string runKey;
  // Emptied whenever a new run starts, so it grows only with the records under one key.
  std::set<std::int64_t> runRecords;

  // Null means that no layout is known; Entry then tests only for unreachable and repeated
  // records, and Record does nothing.
  static const PackageType* TypeOf(std::string_view name) {
    return name.empty() ? nullptr : FindPackageType(name);
  }

  // Stops at the first fault found, so an entry with a wrong key never joins a run and is not also
  // reported as entered twice.
  void Entry(std::uint16_t type, std::uint16_t k, std::string_view name, std::string_view key,
             db::Address a, const std::vector<std::uint8_t>* bytes) {
    KeyFault fault{KeyFault::Kind::kStray, type, k, std::string(key), a, {}};
    const std::string where =
        TreeText(type, k) + " key " + KeyText(key) + ": record " + db::AddressText(a);
    if (bytes == nullptr) {
      // The text is still empty here: the fault reaches the caller's list, but
      // CheckPackageDatabase makes no finding of it.
      faults.push_back(fault);
      return;
    }
    if (const PackageType* known = TypeOf(name)) {
      RecordKeys keys;
      std::string why;
      if (!ExpectedKeys(*known, *bytes, keys, why)) {
        fault.text = where + " " + why;
        faults.push_back(fault);
        return;
      }
      const auto own =
          std::find_if(keys.begin(), keys.end(), [&](const auto& e) { return e.first == k; });
      // Key k is absent from the expected keys when its field is blank and blank keys are not
      // entered; an entry in that tree is then stray.
      if (own == keys.end() || own->second != key) {
        fault.text = where + (own == keys.end() ? " has no key " + std::to_string(k)
                                                : " holds key " + KeyText(own->second));
        faults.push_back(fault);
        return;
      }
    }
    // Equal keys of one tree must arrive one after the other. If one key leads to records 10, 20
    // and 10, the third insert fails and is reported; another key in between would clear the set
    // and hide the repeat.
    if (type != runType || k != runKeyNumber || key != runKey) {
      runType = type;
      runKeyNumber = k;
      runKey = key;
      runRecords.clear();
    }
    if (!runRecords.insert(a.thousandths).second) {
      fault.text = where + " entered twice";
      faults.push_back(fault);
    }
  }

  void Record(std::uint16_t type, std::string_view name, db::Address a,
              std::span<const std::uint8_t> bytes, const db::RecordSight::Entered& entered) {
    const PackageType* known = TypeOf(name);
    if (known == nullptr) return;
    RecordKeys keys;
    std::string why;
    if (!ExpectedKeys(*known, bytes, keys, why)) return;  // its keys are stray
    for (const auto& [k, key] : keys) {
      // Only keys returned by ExpectedKeys are looked up, so a blank key that is not to be entered
      // is not counted as missing.
      if (entered(k, key)) continue;
      missing.push_back(KeyFault{KeyFault::Kind::kMissing, type, k, key, a,
                                 "record " + db::AddressText(a) + " of type " +
                                     std::to_string(type) + ": key " + std::to_string(k) + " " +
                                     KeyText(key) + " missing from " + TreeText(type, k)});
    }
  }
};

}  // namespace

// On failure keys may already hold the fields that passed before the bad one, so callers must use
// it only when the result is true.
bool ExpectedKeys(const PackageType& type, std::span<const std::uint8_t> record, RecordKeys& keys,
                  std::string& fault) {
  keys.clear();
  // Must come first: the key fields below are read at their layout offsets without a further
  // bounds check.
  if (record.size() != type.recordLength) {
    fault = "is " + std::to_string(record.size()) + " bytes long, not " +
            std::to_string(type.recordLength);
    return false;
  }
  // Tested before the key fields, because an all-zero record would otherwise be reported merely
  // for a key field of 0 characters.
  if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) {
    fault = "was never written (all fields empty)";
    return false;
  }
  for (const KeyField& field : type.keyFields()) {
    // The length must match exactly, since a short code is padded with blanks: kind letter "V"
    // with code "1" is stored as "V1 ", with length byte 3.
    if (record[field.offset] != field.length) {
      fault = "has a key " + std::to_string(field.keyNumber) + " field of " +
              std::to_string(record[field.offset]) + " characters, not " +
              std::to_string(field.length);
      return false;
    }
    const auto from = record.begin() + std::ptrdiff_t(field.offset + 1);
    std::string key(from, from + std::ptrdiff_t(field.length));
    // Whether a blank key counts depends on the field: the parameter record's key is one blank and
    // is entered all the same.
    if (field.enteredWhenBlank || !text::TrimBlanks(key).empty()) {
      keys.emplace_back(field.keyNumber, std::move(key));
    }
  }
  return true;
}

db::CheckReport CheckPackageDatabase(dos::File& f, db::DatabaseWalk* walk,
                                     std::vector<KeyFault>* faults, const db::RecordSight* reader) {
  KeyCheck keys;
  db::RecordSight sight;
  // Starting from a copy keeps whatever else the reader carries; the two callbacks replaced below
  // run the key check first and then pass the call on.
  if (reader != nullptr) sight = *reader;
  sight.entry = [&keys, reader](std::uint16_t type, std::uint16_t k, std::string_view name,
                                std::string_view key, db::Address a,
                                const std::vector<std::uint8_t>* bytes) {
    keys.Entry(type, k, name, key, a, bytes);
    // A reader may supply just one of the two callbacks, so each is tested before it is called.
    if (reader != nullptr && reader->entry) reader->entry(type, k, name, key, a, bytes);
  };
  sight.record = [&keys, reader](std::uint16_t type, std::string_view name, db::Address a,
                                 std::span<const std::uint8_t> bytes,
                                 const db::RecordSight::Entered& entered) {
    keys.Record(type, name, a, bytes, entered);
    if (reader != nullptr && reader->record) reader->record(type, name, a, bytes, entered);
  };
  db::CheckReport report = db::CheckDatabase(f, walk, &sight);
  // The records' faults follow the entries' in the order of the records' addresses.
  std::stable_sort(keys.missing.begin(), keys.missing.end(),
                   [](const KeyFault& x, const KeyFault& y) {
                     // Only the address is compared; the stable sort leaves several missing keys
                     // of one record in the order in which Record added them.
                     return x.record.thousandths < y.record.thousandths;
                   });
  keys.faults.insert(keys.faults.end(), keys.missing.begin(), keys.missing.end());
  for (const KeyFault& fault : keys.faults) {
    // The limit of 1000 also counts the structural findings already in the report. Faults beyond
    // it get no finding but still reach the caller's list.
    if (!fault.text.empty() && report.findings.size() < 1000) report.findings.push_back(fault.text);
  }
  // Moved only after the loop above has read the texts, as the move gives the list away.
  if (faults != nullptr) *faults = std::move(keys.faults);
  return report;
}

}  // namespace charts
