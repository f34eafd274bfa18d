// Accounts: the record-access module of record type "KT", one record per account
// and fiscal year, with key 1 (year and account number) in key tree 1 and key 2
// (year and short name) in key tree 2; and LoadAccounts, which fills it from the
// chart data file "KT." + chart number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "charts/module.h"
#include "charts/record_fields.h"

namespace accounts {

inline constexpr std::uint16_t kRecordLength = 268;
using Record = charts::Module<kRecordLength>::Record;

// The previous image is what Write compares key 2 with.
struct AccountsState : charts::Module<kRecordLength> {
  using Module::Module;
  // Taken from the line; they feed the keys.
  std::string shortName;
  double accountNumber = 0;
};

// The module; it shares its database handle with BookingCodes, TaxCodes and
// Parameters.
extern AccountsState state;

void Clear(AccountsState& s);
// Key 1 from CurrentYear and accountNumber.
void MakeKey(AccountsState& s);
// Key 2 from CurrentYear and shortName.
void MakeKey2(AccountsState& s);
// Finds key 1; a found record is read and key tree 2 positioned on it.
void Find(AccountsState& s);
// Stores the record and moves its key 2 entry when key 2 changed.
void Write(AccountsState& s);

std::string Key1(const Record& r);
std::string Key2(const Record& r);

// The fields of a stored account record.
std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace accounts

namespace charts {

void LoadAccounts(std::uint8_t& Year, std::uint8_t& ChartNumber);

}  // namespace charts
