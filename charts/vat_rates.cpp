// VAT rate record, record type "UP", 15 bytes
//   offset  width  field                  after Clear   line columns
//        0      3  key, string of 2       2 blanks      character 2, then character 1
//        3      6  VAT value A, real      0             3-8 real
//        9      6  VAT value B, real      0             9-14 real
//
// The line is looked up under the two digits read as numbers but stored under the
// two characters as they stand; they differ only when a column holds no digit, and
// then the second load of the line does not find the first one and stores it again.
#include "charts/vat_rates.h"

#include "text/text.h"

namespace vat_rates {
namespace {

constexpr std::size_t kKey = 0, kKeyLength = 2;
constexpr std::size_t kValueA = 3, kValueB = 9;

// The fields as the inspection tool shows them.
constexpr charts::StoredField kStored[] = {
    {"key", charts::Stored::kString, kKey, kKeyLength},
    {"VAT value A", charts::Stored::kReal, kValueA},
    {"VAT value B", charts::Stored::kReal, kValueB},
};

// The record as Clear leaves it.
constexpr Record kCleared = charts::ClearedRecord<kRecordLength>({
    charts::Blanks(kKey, kKeyLength),
});

charts::DatabaseHandle ownDatabase;

}  // namespace

VatRatesState state("UP", &ownDatabase);

void Clear(VatRatesState& s) {
  charts::Clear(s, kCleared);
}

void MakeKey(VatRatesState& s) {
  std::string key(kKeyLength, ' ');
  key = charts::InsertText(key, charts::IntText(s.column2), 1);
  key = charts::InsertText(key, charts::IntText(s.column1), 2);
  charts::PutString(s.record, kKey, kKeyLength, charts::Leading(key, kKeyLength));
}

std::string Key(const Record& r) {
  return charts::GetString(r, kKey, kKeyLength);
}

std::span<const charts::KeyField> KeyFields() {
  static constexpr charts::KeyField kFields[] = {{1, kKey, kKeyLength, true}};
  return kFields;
}

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> bytes) {
  return charts::DescribeFields(bytes, kStored);
}

void TakeLine(VatRatesState& s, std::string_view line) {
  Clear(s);
  s.column1 = static_cast<std::uint8_t>(text::FieldInt(line, 1, 1));
  s.column2 = text::FieldInt(line, 2, 2);
  MakeKey(s);
  charts::Find(s);
  charts::PutString(s.record, kKey, kKeyLength, std::string{line[1], line[0]});
  charts::PutReal(s.record, kValueA, text::FieldReal(line, 3, 8));
  charts::PutReal(s.record, kValueB, text::FieldReal(line, 9, 14));
}

}  // namespace vat_rates
