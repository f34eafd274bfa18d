// TaxCodes: the record-access module of record type "ST", keyed by kind letter ("M"
// or "V") and a code of two characters; and LoadTaxCodes, which fills it from the
// chart data file "ST." + chart number and always ends with the full progress bar.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "charts/record_fields.h"
#include "database/engine.h"

namespace tax_codes {

inline constexpr std::uint16_t kRecordLength = 37;
using Record = std::array<std::uint8_t, kRecordLength>;

struct TaxCodesState {
  Record record{};
  Record previous{};
  std::uint8_t Status = 1;
  db::RecordTypeDesc desc;
  // Taken from the line; they feed the key.
  char kindLetter = ' ';
  std::string code;  // 2 characters
};

extern TaxCodesState state;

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

}  // namespace tax_codes

namespace charts {

void LoadTaxCodes(std::uint8_t& ChartNumber);

}  // namespace charts
