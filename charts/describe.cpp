// Message record, record type "TSFM" of the message database, 57 bytes
//   offset  width  field
//        0      5  key, string of 4: message number right-aligned
//        5      1  kind: "J" a note, anything else an error
//        6     51  text, string of 50
//
// The package's own record types are described by their modules, beside their
// layouts.
#include "charts/describe.h"

#include <algorithm>
#include <array>
#include <string>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/parameters.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"

namespace charts {
namespace {

constexpr std::size_t kMessageLength = 57;
constexpr std::size_t kMessageKey = 0, kMessageKeyLength = 4;
constexpr std::size_t kMessageKind = 5;
constexpr std::size_t kMessageText = 6, kMessageTextLength = 50;

std::vector<NamedField> DescribeMessage(std::span<const std::uint8_t> bytes) {
  const auto r = RecordCopy<kMessageLength>(bytes);
  return {
      {"key", QuotedText(GetString(r, kMessageKey, kMessageKeyLength))},
      {"kind", CharText(r[kMessageKind])},
      {"text", QuotedText(GetString(r, kMessageText, kMessageTextLength))},
  };
}

using Describer = std::vector<NamedField> (*)(std::span<const std::uint8_t>);

struct TypeDescriber {
  std::string_view name;
  Describer describe;
};

constexpr std::array<TypeDescriber, 7> kDescribers = {{
    {"KT", accounts::Describe},
    {"BI", balance_structure::Describe},
    {"VB", booking_codes::Describe},
    {"UP", vat_rates::Describe},
    {"ST", tax_codes::Describe},
    {"SS", parameters::Describe},
    {"TSFM", DescribeMessage},
}};

}  // namespace

std::vector<NamedField> DescribeRecord(std::string_view typeName,
                                       std::span<const std::uint8_t> bytes) {
  const std::size_t end = typeName.find_last_not_of(' ');
  const std::string_view name = end == std::string_view::npos ? "" : typeName.substr(0, end + 1);
  for (const TypeDescriber& d : kDescribers) {
    if (d.name == name) return d.describe(bytes);
  }
  return {};
}

}  // namespace charts
