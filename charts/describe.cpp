// Each record type is described by the module that holds its layout: the package's
// own types by their record-access modules, the messages by the message line. The
// message key is the leading field, as in every record.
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
  // DecodeMessageRecord gets a buffer of the full record length here, even when the caller's span
  // is shorter.
  const auto r = RecordCopy<messages::kMessageRecordLength>(bytes);
  const messages::MessageRecord message = messages::DecodeMessageRecord(r);
  return {
      {"key", QuotedText(message.key)},
      {"kind", CharText(message.kind)},
      {"text", QuotedText(message.text)},
  };
}

std::span<const KeyField> MessageKeyFields() {
  // Static storage is needed because the returned span only points at the array.
  static constexpr KeyField kFields[] = {{1, 0, messages::kMessageKeyLength, true}};
  return kFields;
}

// The array size must equal the number of rows: a spare row would have an empty name and a null
// describe, and a blank type name would then match it. Types with one key tree leave the second
// key name empty.
constexpr std::array<PackageType, 7> kTypes = {{
    {"KT", accounts::kRecordLength, accounts::Describe, accounts::KeyFields, {"key 1", "key 2"}},
    {"BI",
     balance_structure::kRecordLength,
     balance_structure::Describe,
     balance_structure::KeyFields,
     {"key"}},
    {"VB",
     booking_codes::kRecordLength,
     booking_codes::Describe,
     booking_codes::KeyFields,
     {"key"}},
    {"UP", vat_rates::kRecordLength, vat_rates::Describe, vat_rates::KeyFields, {"key"}},
    {"ST", tax_codes::kRecordLength, tax_codes::Describe, tax_codes::KeyFields, {"key"}},
    {"SS", parameters::kRecordLength, parameters::Describe, parameters::KeyFields, {"key"}},
    {"TSFM",
     std::uint16_t{messages::kMessageRecordLength},
     DescribeMessage,
     MessageKeyFields,
     {"key"}},
}};

}  // namespace

const PackageType* FindPackageType(std::string_view typeName) {
  // "KT  " gives end = 1 and so the name "KT"; an all-blank or empty name gives npos and matches
  // no row. Leading blanks and letter case still count.
  const std::size_t end = typeName.find_last_not_of(' ');
  const std::string_view name = end == std::string_view::npos ? "" : typeName.substr(0, end + 1);
  for (const PackageType& t : kTypes) {
    // The pointer refers to the constant table, so it stays valid for the whole run and is not the
    // caller's to free.
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::vector<NamedField> DescribeRecord(std::string_view typeName,
                                       std::span<const std::uint8_t> bytes) {
  const PackageType* type = FindPackageType(typeName);
  return type == nullptr ? std::vector<NamedField>{} : type->describe(bytes);
}

std::string_view KeyFieldName(std::string_view typeName, std::uint16_t keyNumber) {
  const PackageType* type = FindPackageType(typeName);
  // The size is 2 for every type, so tree 2 of "BI" passes this test and yields its empty second
  // name. Tree 0 must stop here, before the subtraction; "KT" with tree 2 reads index 1, "key 2".
  if (type == nullptr || keyNumber < 1 || keyNumber > type->keyNames.size()) return {};
  return type->keyNames[keyNumber - 1u];
}

}  // namespace charts
