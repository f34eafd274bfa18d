// Each record type is described by the module that holds its layout: the package's
// own types by their record-access modules, the messages by the message line.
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
#include "screen/messages.h"

namespace charts {
namespace {

std::vector<NamedField> DescribeMessage(std::span<const std::uint8_t> bytes) {
  const auto r = RecordCopy<messages::kMessageRecordLength>(bytes);
  const messages::MessageRecord message = messages::DecodeMessageRecord(r);
  return {
      {"key", QuotedText(message.key)},
      {"kind", CharText(message.kind)},
      {"text", QuotedText(message.text)},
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
