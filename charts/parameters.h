// Parameters: the record-access module of the package's parameter record, record
// type "SS" (the two VAT rates, the two-digit year and a few more settings). Its
// Find takes the first record at or after the key; Remove deletes the record found.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/record_fields.h"
#include "database/engine.h"

namespace parameters {

inline constexpr std::uint16_t kRecordLength = 62;
using Record = std::array<std::uint8_t, kRecordLength>;

struct ParametersState {
  Record record{};
  Record previous{};
  std::uint8_t Status = 1;
  db::RecordTypeDesc desc;
};

extern ParametersState state;

void Open();
void Close();
void Clear();
// Key := one blank.
void MakeKey();
// Reads the first parameter record whose key is at or after the buffer's key.
void Find();
void ReadFound();
void Add();
void Write();
// Deletes the buffer's key from key tree 1 and then the current record.
void Remove();

// Fields of the record buffer.
std::string Key();
std::uint8_t Year();
void SetStandardVatRate(std::string_view rate);
void SetReducedVatRate(std::string_view rate);
void SetNumberA(double value);
void SetYear(std::uint8_t year);

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);

}  // namespace parameters
