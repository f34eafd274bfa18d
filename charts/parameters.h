// Parameters: the record-access module of the package's parameter record, record
// type "SS" (the two VAT rates, the two-digit year and a few more settings). Its
// Find takes the first record at or after the key; Remove deletes the record found.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/module.h"
#include "charts/record_fields.h"

namespace parameters {

inline constexpr std::uint16_t kRecordLength = 62;
using Record = charts::Module<kRecordLength>::Record;

struct ParametersState : charts::Module<kRecordLength> {
  using Module::Module;
};

// The module; it shares its database handle with Accounts, BookingCodes and TaxCodes.
extern ParametersState state;

void Clear(ParametersState& s);
// Key := one blank.
void MakeKey(ParametersState& s);
// Reads the first parameter record whose key is at or after the buffer's key.
void Find(ParametersState& s);
// Deletes the buffer's key from key tree 1 and then the current record.
void Remove(ParametersState& s);

// Fields of the record buffer.
std::string Key(const Record& r);
std::uint8_t Year(const Record& r);
void SetStandardVatRate(Record& r, std::string_view rate);
void SetReducedVatRate(Record& r, std::string_view rate);
void SetNumberA(Record& r, double value);
void SetYear(Record& r, std::uint8_t year);

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace parameters
