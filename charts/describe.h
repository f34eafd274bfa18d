// Stored records of the package database and of the message database as named
// fields, for the inspection tool.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "charts/record_fields.h"

namespace charts {

// The fields of a record of type "KT", "BI", "VB", "UP", "ST", "SS" or "TSFM" (type
// names as stored, trailing blanks ignored); empty for any other type. A buffer
// shorter than the record reads as if filled up with zero bytes.
std::vector<NamedField> DescribeRecord(std::string_view typeName,
                                       std::span<const std::uint8_t> bytes);

}  // namespace charts
