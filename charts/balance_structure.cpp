// Balance line record, record type "BI", 50 bytes
//   offset  width  field                                      after Clear
//        0      9  key, string of 8: report letter, line no.  8 blanks
//        9     26  text, string of 25                         25 blanks
//       35      1  character A                                blank
//       36      1  character B                                "N"
//       37      1  number, byte                               0
//       38      6  value A, real                              0
//       44      6  value B, real                              0
//
// Structure line, counted from its first "S", "G" or "B":
//   columns  field          kind
//         1  report letter  character
//       2-8  line number    real field
//      9-33  text           raw text
//        34  character A    character
//        35  character B    character
//        36  number         integer field
//     37-42  value A        real field
//     43-48  value B        real field
#include "charts/balance_structure.h"

#include "text/text.h"

namespace balance_structure {
namespace {

constexpr std::size_t kKey = 0, kKeyLength = 8;
constexpr std::size_t kText = 9, kTextLength = 25;
constexpr std::size_t kCharA = 35, kCharB = 36, kNumber = 37;
constexpr std::size_t kValueA = 38, kValueB = 44;

// The fields as the inspection tool shows them.
constexpr charts::StoredField kStored[] = {
    {"key", charts::Stored::kString, kKey, kKeyLength},
    {"text", charts::Stored::kString, kText, kTextLength},
    {"character A", charts::Stored::kCharacter, kCharA},
    {"character B", charts::Stored::kCharacter, kCharB},
    {"number", charts::Stored::kByte, kNumber},
    {"value A", charts::Stored::kReal, kValueA},
    {"value B", charts::Stored::kReal, kValueB},
};

// The record as Clear leaves it.
constexpr Record kCleared = charts::ClearedRecord<kRecordLength>({
    charts::Blanks(kKey, kKeyLength),
    charts::Blanks(kText, kTextLength),
    charts::Characters(kCharA, 1, ' '),
    charts::Characters(kCharB, 1, 'N'),
});

constexpr int kLineNumberWidth = 7;

charts::DatabaseHandle ownDatabase;

}  // namespace

BalanceStructureState state("BI", &ownDatabase);

void Clear(BalanceStructureState& s) {
  charts::Clear(s, kCleared);
}

void MakeKey(BalanceStructureState& s) {
  const std::string key =
      std::string(1, s.reportLetter) + charts::WholeText(s.lineNumber, kLineNumberWidth);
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

void TakeLine(BalanceStructureState& s, std::string_view line) {
  Record& r = s.record;
  Clear(s);
  s.reportLetter = line[0];
  s.lineNumber = charts::AsStoredReal(text::FieldReal(line, 2, 8));
  MakeKey(s);
  charts::Find(s);
  charts::PutString(r, kText, kTextLength, line.substr(8, kTextLength));
  r[kCharA] = static_cast<std::uint8_t>(line[33]);
  r[kCharB] = static_cast<std::uint8_t>(line[34]);
  r[kNumber] = static_cast<std::uint8_t>(text::FieldInt(line, 36, 36));
  charts::PutReal(r, kValueA, text::FieldReal(line, 37, 42));
  charts::PutReal(r, kValueB, text::FieldReal(line, 43, 48));
}

}  // namespace balance_structure
