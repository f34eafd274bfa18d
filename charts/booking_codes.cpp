// Booking code record, record type "VB", 79 bytes
//   offset  width  field                           after Clear   line columns
//        0      9  key, string of 8: the code      8 blanks      1-8 raw
//        9      4  code text A, string of 3        3 blanks      9-11 raw
//       13      1  number 1, byte                  0             (none, see below)
//       14      1  number 2, byte                  0             (none)
//       15      1  number 3, byte                  0             (none)
//       16     21  text, string of 20              20 blanks     18-37 raw
//       37      4  code text B, string of 3        3 blanks      38-40 raw
//       41      4  code text C, string of 3        3 blanks      41-43 raw
//       45      4  code text D, string of 3        3 blanks      44-46 raw
//       49      6  value 1, real                   0             47-54 real
//       55      6  value 2, real                   0             55-62 real
//       61      6  value 3, real                   0             63-72 real
//       67      6  value 4, real                   0             73-81 real
//       73      6  value 5, real                   0             82-87 real
//
// The numbers 1 to 3 are read from the column ranges 9-2, 14-2 and 16-2, which are
// empty, so the package always finds 0 in them; the shipped charts rely on that.
#include "charts/booking_codes.h"

#include <array>

#include "text/text.h"

namespace booking_codes {
namespace {

constexpr std::size_t kKey = 0, kKeyLength = 8;
constexpr std::size_t kCodeA = 9, kCodeLength = 3;
constexpr std::size_t kNumber1 = 13, kNumber2 = 14, kNumber3 = 15;
constexpr std::size_t kText = 16, kTextLength = 20;
constexpr std::size_t kCodeB = 37, kCodeC = 41, kCodeD = 45;
constexpr std::array<std::size_t, 5> kValues = {49, 55, 61, 67, 73};
constexpr std::array<std::array<int, 2>, 5> kValueColumns = {
    {{47, 54}, {55, 62}, {63, 72}, {73, 81}, {82, 87}}};

// The fields as the inspection tool shows them.
constexpr charts::StoredField kStored[] = {
    {"key", charts::Stored::kString, kKey, kKeyLength},
    {"code text A", charts::Stored::kString, kCodeA, kCodeLength},
    {"number 1", charts::Stored::kByte, kNumber1},
    {"number 2", charts::Stored::kByte, kNumber2},
    {"number 3", charts::Stored::kByte, kNumber3},
    {"text", charts::Stored::kString, kText, kTextLength},
    {"code text B", charts::Stored::kString, kCodeB, kCodeLength},
    {"code text C", charts::Stored::kString, kCodeC, kCodeLength},
    {"code text D", charts::Stored::kString, kCodeD, kCodeLength},
    {"value", charts::Stored::kReal, kValues[0], 0, kValues.size()},
};

// The record as Clear leaves it.
constexpr Record kCleared = charts::ClearedRecord<kRecordLength>({
    charts::Blanks(kKey, kKeyLength),
    charts::Blanks(kCodeA, kCodeLength),
    charts::Blanks(kText, kTextLength),
    charts::Blanks(kCodeB, kCodeLength),
    charts::Blanks(kCodeC, kCodeLength),
    charts::Blanks(kCodeD, kCodeLength),
});

}  // namespace

BookingCodesState state("VB", &charts::SharedDatabase());

void Clear(BookingCodesState& s) {
  charts::Clear(s, kCleared);
}

void MakeKey(BookingCodesState& s) {
  const std::string key = charts::InsertText(std::string(kKeyLength, ' '), s.code, 1);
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

void TakeLine(BookingCodesState& s, std::string_view line) {
  Record& r = s.record;
  Clear(s);
  s.code = std::string(line.substr(0, kKeyLength));
  MakeKey(s);
  charts::Find(s);
  charts::PutString(r, kCodeA, kCodeLength, line.substr(8, kCodeLength));
  r[kNumber1] = static_cast<std::uint8_t>(text::FieldInt(line, 9, 2));
  r[kNumber2] = static_cast<std::uint8_t>(text::FieldInt(line, 14, 2));
  r[kNumber3] = static_cast<std::uint8_t>(text::FieldInt(line, 16, 2));
  charts::PutString(r, kText, kTextLength, line.substr(17, kTextLength));
  charts::PutString(r, kCodeB, kCodeLength, line.substr(37, kCodeLength));
  charts::PutString(r, kCodeC, kCodeLength, line.substr(40, kCodeLength));
  charts::PutString(r, kCodeD, kCodeLength, line.substr(43, kCodeLength));
  for (std::size_t i = 0; i < kValues.size(); ++i)
    charts::PutReal(r, kValues[i], text::FieldReal(line, kValueColumns[i][0], kValueColumns[i][1]));
}

}  // namespace booking_codes
