// Accounts: the record-access module of record type "KT", one record per account
// and fiscal year, with key 1 (year and account number) in key tree 1 and key 2
// (year and short name) in key tree 2; and LoadAccounts (charts/loaders.cpp), which fills it from
// the chart data file "KT." + chart number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/load_loop.h"
#include "charts/loaders.h"  // LoadAccounts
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

// Clears the record buffer and takes an account line into it, key 1 built on the way;
// then Find, and key 2 built when the key is new (Status 1).
void TakeLine(AccountsState& s, std::string_view line);
// LoadAccounts' steps in the load loop: its display shows key 1 and key 2, "Existiert :"
// names key 1, and a new record is stored by Add and this module's Write.
charts::LineSteps LoaderSteps();

// The fields of a stored account record.
std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace accounts
