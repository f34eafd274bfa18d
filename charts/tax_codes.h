// TaxCodes: the record-access module of record type "ST", keyed by kind letter ("M"
// or "V") and a code of two characters; and LoadTaxCodes (charts/loaders.cpp), which fills it from
// the chart data file "ST." + chart number and always ends with the full progress bar.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/loaders.h"  // LoadTaxCodes
#include "charts/module.h"
#include "charts/record_fields.h"

namespace tax_codes {

inline constexpr std::uint16_t kRecordLength = 37;
using Record = charts::Module<kRecordLength>::Record;

struct TaxCodesState : charts::Module<kRecordLength> {
  using Module::Module;
  // Taken from the line; they feed the key.
  char kindLetter = ' ';
  std::string code;  // 2 characters
};

// The module; it shares its database handle with Accounts, BookingCodes and
// Parameters.
extern TaxCodesState state;

void Clear(TaxCodesState& s);
void MakeKey(TaxCodesState& s);

std::string Key(const Record& r);

// Clears the record buffer, builds the key from a tax code line (from its kind letter
// on), finds it and takes the line's other fields; Status 0 when the key was there.
void TakeLine(TaxCodesState& s, std::string_view line);

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace tax_codes
