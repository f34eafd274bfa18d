// BookingCodes: the record-access module of record type "VB", keyed by the booking
// code of 8 characters; and LoadBookingCodes, which fills it from the chart data
// file "VB." + chart number.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "charts/record_fields.h"
#include "database/engine.h"

namespace booking_codes {

inline constexpr std::uint16_t kRecordLength = 79;
using Record = std::array<std::uint8_t, kRecordLength>;

struct BookingCodesState {
  Record record{};
  Record previous{};
  std::uint8_t Status = 1;
  db::RecordTypeDesc desc;
  std::string code;  // the 8 characters of the line that feed the key
};

extern BookingCodesState state;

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

}  // namespace booking_codes

namespace charts {

void LoadBookingCodes(std::uint8_t& ChartNumber);

}  // namespace charts
