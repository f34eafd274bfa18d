// Tax code record, record type "ST", 37 bytes
//   offset  width  field                               after Clear   line columns
//        0      4  key, string of 3: kind letter, code 3 blanks      1, then 2-3 raw
//        4     21  text, string of 20                  20 blanks     4-23 raw
//       25      6  value A, real                       0             24-29 real
//       31      6  value B, real                       0             30-35 real
//
// Columns are counted from the line's first "M" or "V".
#include "charts/tax_codes.h"

#include "text/text.h"

namespace tax_codes {
namespace {

constexpr std::size_t kKey = 0, kKeyLength = 3;
constexpr std::size_t kText = 4, kTextLength = 20;
constexpr std::size_t kValueA = 25, kValueB = 31;

// The fields as the inspection tool shows them.
constexpr charts::StoredField kStored[] = {
    {"key", charts::Stored::kString, kKey, kKeyLength},
    {"text", charts::Stored::kString, kText, kTextLength},
    {"value A", charts::Stored::kReal, kValueA},
    {"value B", charts::Stored::kReal, kValueB},
};

// The record as Clear leaves it.
constexpr Record kCleared = charts::ClearedRecord<kRecordLength>({
    charts::Blanks(kKey, kKeyLength),
    charts::Blanks(kText, kTextLength),
});

}  // namespace

TaxCodesState state("ST", &charts::SharedDatabase());

void Clear(TaxCodesState& s) {
  charts::Clear(s, kCleared);
}

// For kind letter "M" and code "12" the three blanks become "M" and three blanks, then "M12" and
// three blanks, and are cut to "M12". Starting from blanks keeps the key at full length when the
// code is short: "1" gives "M1 ".
void MakeKey(TaxCodesState& s) {
  std::string key(kKeyLength, ' ');
  key = charts::InsertText(key, std::string(1, s.kindLetter), 1);
  key = charts::InsertText(key, s.code, 2);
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

// The order matters: MakeKey fills the key that Find searches with, and the line's values are
// written after Find so that they replace whatever it leaves in the buffer. The line needs at
// least 3 characters, or substr throws.
void TakeLine(TaxCodesState& s, std::string_view line) {
  Clear(s);
  s.kindLetter = line[0];
  s.code = std::string(line.substr(1, 2));
  MakeKey(s);
  charts::Find(s);
  // Columns count from 1 and string indexes from 0, so column 4 is index 3, and 20 characters
  // reach column 23.
  charts::PutString(s.record, kText, kTextLength, line.substr(3, kTextLength));
  charts::PutReal(s.record, kValueA, text::FieldReal(line, 24, 29));
  charts::PutReal(s.record, kValueB, text::FieldReal(line, 30, 35));
}

}  // namespace tax_codes
