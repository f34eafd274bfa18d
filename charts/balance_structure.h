// BalanceStructure: the record-access module of record type "BI", the lines of the
// trial balance, the profit-and-loss account and the balance sheet, keyed by report
// letter and line number; and LoadBalanceStructure, which fills it from the chart
// data file "BI." + chart number. The module has a database handle of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "charts/module.h"
#include "charts/record_fields.h"
#include "database/engine.h"

namespace balance_structure {

inline constexpr std::uint16_t kRecordLength = 50;
using Record = std::array<std::uint8_t, kRecordLength>;

struct BalanceStructureState {
  Record record{};
  Record previous{};
  std::uint8_t Status = 1;
  db::RecordTypeDesc desc;
  charts::DatabaseHandle database;
  // Taken from the line; they feed the key.
  char reportLetter = ' ';
  double lineNumber = 0;
};

extern BalanceStructureState state;

void Open();
void Close();
void Clear();
void MakeKey();
void Find();
void ReadFound();
void Add();
void Write();

std::string Key();

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);

}  // namespace balance_structure

namespace charts {

void LoadBalanceStructure(std::uint8_t& ChartNumber);

}  // namespace charts
