// The record types of the package database and of the message database as the
// inspection tool knows them: stored records as named fields, and how their keys come
// from their fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "charts/record_fields.h"

namespace charts {

struct PackageType {
  std::string_view name;
  std::uint16_t recordLength = 0;
  std::vector<NamedField> (*describe)(std::span<const std::uint8_t>) = nullptr;
  std::span<const KeyField> (*keyFields)() = nullptr;
  // The field of DescribeRecord that each key tree (1, 2) is made of, for an export's
  // indexes.
  std::array<std::string_view, 2> keyNames{};
};

// The record type "KT", "BI", "VB", "UP", "ST", "SS" or "TSFM" (type names as stored,
// trailing blanks ignored); null for any other type.
const PackageType* FindPackageType(std::string_view typeName);

// The fields of a record of type "KT", "BI", "VB", "UP", "ST", "SS" or "TSFM" (type
// names as stored, trailing blanks ignored); empty for any other type. A buffer
// shorter than the record reads as if filled up with zero bytes.
std::vector<NamedField> DescribeRecord(std::string_view typeName,
                                       std::span<const std::uint8_t> bytes);

// The name of the field that key tree `keyNumber` of the type is made of (a field of
// DescribeRecord); empty when the type or the tree is not one the kit knows.
std::string_view KeyFieldName(std::string_view typeName, std::uint16_t keyNumber);

}  // namespace charts
