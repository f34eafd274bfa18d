// BookingCodes: the record-access module of record type "VB", keyed by the booking
// code of 8 characters; and LoadBookingCodes (charts/loaders.cpp), which fills it from the chart
// data file "VB." + chart number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charts/loaders.h"  // LoadBookingCodes
#include "charts/module.h"
#include "charts/record_fields.h"

namespace booking_codes {

inline constexpr std::uint16_t kRecordLength = 79;
using Record = charts::Module<kRecordLength>::Record;

struct BookingCodesState : charts::Module<kRecordLength> {
  using Module::Module;
  std::string code;  // the 8 characters of the line that feed the key
};

// The module; it shares its database handle with Accounts, TaxCodes and Parameters.
extern BookingCodesState state;

void Clear(BookingCodesState& s);
void MakeKey(BookingCodesState& s);

std::string Key(const Record& r);

// Clears the record buffer, builds the key from a booking code line, finds it and takes
// the line's other fields; Status 0 when the key was there.
void TakeLine(BookingCodesState& s, std::string_view line);

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> rec);
// The key fields of a stored record, for the checker and the repair.
std::span<const charts::KeyField> KeyFields();

}  // namespace booking_codes
