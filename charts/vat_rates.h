// VatRates: the record-access module of record type "UP", the VAT rates of a chart,
// keyed by the two digits of the line in reverse order; and LoadVatRates (charts/loaders.cpp),
// which fills it from the chart data file "UP." + chart number. The module has a database handle of
// its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/loaders.h"  // LoadVatRates
#include "charts/module.h"
#include "charts/record_fields.h"

namespace vat_rates {

inline constexpr std::uint16_t kRecordLength = 15;
using Record = charts::Module<kRecordLength>::Record;

struct VatRatesState : charts::Module<kRecordLength> {
  using Module::Module;
  // The digits of columns 1 and 2 as numbers; they feed the lookup key.
  std::uint8_t column1 = 0;
  std::int16_t column2 = 0;
};

extern VatRatesState state;

void Clear(VatRatesState& s);
// The lookup key from the two numbers: column 2, then column 1.
void MakeKey(VatRatesState& s);

std::string Key(const Record& r);

// Clears the record buffer, builds the lookup key from a VAT rate line, finds it and
// takes the line's fields, the stored key included; Status 0 when the key was found.
void TakeLine(VatRatesState& s, std::string_view line);

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace vat_rates
