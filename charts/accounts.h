// Accounts: the record-access module of record type "KT", one record per account
// and fiscal year, with key 1 (year and account number) in key tree 1 and key 2
// (year and short name) in key tree 2; and LoadAccounts, which fills it from the
// chart data file "KT." + chart number.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "charts/record_fields.h"
#include "database/engine.h"

namespace accounts {

inline constexpr std::uint16_t kRecordLength = 268;
using Record = std::array<std::uint8_t, kRecordLength>;

struct AccountsState {
  Record record{};
  Record previous{};  // taken at the end of Clear and Find; Write compares key 2
  std::uint8_t Status = 1;
  db::RecordTypeDesc desc;
  // Taken from the line; they feed the keys.
  std::string shortName;
  double accountNumber = 0;
};

extern AccountsState state;

void Open();
void Close();
void Clear();
// Key 1 from CurrentYear and accountNumber.
void MakeKey();
// Key 2 from CurrentYear and shortName.
void MakeKey2();
// Finds key 1; a found record is read and key tree 2 positioned on it.
void Find();
void ReadFound();
void Add();
// Stores the record and moves its key 2 entry when key 2 changed.
void Write();

std::string Key1();
std::string Key2();

// The fields of a stored account record.
std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);

}  // namespace accounts

namespace charts {

void LoadAccounts(std::uint8_t& Year, std::uint8_t& ChartNumber);

}  // namespace charts
