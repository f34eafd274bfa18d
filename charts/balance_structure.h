// BalanceStructure: the record-access module of record type "BI", the lines of the
// trial balance, the profit-and-loss account and the balance sheet, keyed by report
// letter and line number; and LoadBalanceStructure, which fills it from the chart
// data file "BI." + chart number. The module has a database handle of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace balance_structure

namespace charts {

void LoadBalanceStructure(std::uint8_t& ChartNumber);

}  // namespace charts
