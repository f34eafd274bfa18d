// BalanceStructure: the record-access module of record type "BI", the lines of the
// trial balance, the profit-and-loss account and the balance sheet, keyed by report
// letter and line number; and LoadBalanceStructure (charts/loaders.cpp), which fills it from the
// chart data file "BI." + chart number. The module has a database handle of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/loaders.h"  // LoadBalanceStructure
#include "charts/module.h"
#include "charts/record_fields.h"

namespace balance_structure {

inline constexpr std::uint16_t kRecordLength = 50;
using Record = charts::Module<kRecordLength>::Record;

struct BalanceStructureState : charts::Module<kRecordLength> {
  using Module::Module;
  // Taken from the line; they feed the key.
  char reportLetter = ' ';
  double lineNumber = 0;
};

extern BalanceStructureState state;

void Clear(BalanceStructureState& s);
void MakeKey(BalanceStructureState& s);

std::string Key(const Record& r);

// Clears the record buffer, builds the key from a structure line (from its kind letter
// on), finds it and takes the line's other fields; Status 0 when the key was there.
void TakeLine(BalanceStructureState& s, std::string_view line);

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace balance_structure
