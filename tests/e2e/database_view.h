// A database file that a program left on a host directory, read back by the test:
// its structural check and its records as named fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The checker's findings on the file and its journal (a change left unfinished); a
// file that cannot be opened is one finding.
std::vector<std::string> CheckDatabaseFile(const std::string& hostPath);

// Every run that writes a database ends with this: the structural checker on the
// package database VOKFB of the host directory, which must be there, and on the
// message database VOKFM when the run left one; each finding fails the test.
void ExpectDatabasesConsistent(const std::string& hostDirectory);

// A new empty database file at hostPath, as the engine creates one.
void CreateDatabaseFile(const std::string& hostPath);

// Opens and closes the file through the engine, as the next program to use it does:
// a change that a killed program left unfinished is undone. False when it cannot.
bool OpenDatabase(const std::string& hostPath);

// The record types the file holds, names without their padding.
std::vector<std::string> RecordTypes(const std::string& hostPath);

struct StoredRecord {
  std::string key;                            // code page 437
  std::string address;                        // block and slot
  std::map<std::string, std::string> fields;  // field name -> value as the dump shows it
  std::string Field(const std::string& name) const;
};

// A text field's value as the dump shows it: quoted, padded with blanks to `width`.
inline std::string Padded(const std::string& text, std::size_t width) {
  return "\"" + text + std::string(width - text.size(), ' ') + "\"";
}

// The records of `type` in the order of key tree 1; none when the type is missing.
std::vector<StoredRecord> StoredRecords(const std::string& hostPath, const std::string& type);

// Changes the record of `type` stored under `key` in place, as the accounting
// package would. False when the file, the type or the key is not there.
bool EditRecord(const std::string& hostPath, const std::string& type, std::uint16_t recordLength,
                const std::string& key,
                const std::function<void(std::vector<std::uint8_t>&)>& edit);

}  // namespace e2e
