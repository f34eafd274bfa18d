// Parameter record, record type "SS", 62 bytes
//   offset  width  field                                         after Clear
//        0      2  key, string of 1                              one blank
//        2      3  standard VAT rate, string of 2                2 blanks
//        5      3  reduced VAT rate, string of 2 (left-aligned)  2 blanks
//        8      6  number A, real                                0
//       14     41  company-name field, string of 40              40 blanks
//       55      6  number B, real                                0
//       61      1  year, byte (two digits)                       0
#include "charts/parameters.h"

namespace parameters {
namespace {

// A string field takes one length byte and then its characters, so the key fills bytes 0 and 1 and
// the standard rate starts at 2.
constexpr std::size_t kKey = 0, kKeyLength = 1;
constexpr std::size_t kStandardRate = 2, kReducedRate = 5, kRateLength = 2;
constexpr std::size_t kNumberA = 8;
constexpr std::size_t kCompany = 14, kCompanyLength = 40;
constexpr std::size_t kNumberB = 55;
constexpr std::size_t kYear = 61;

// The fields as the inspection tool shows them.
constexpr charts::StoredField kStored[] = {
    {"key", charts::Stored::kString, kKey, kKeyLength},
    {"standard VAT rate", charts::Stored::kNumberInString, kStandardRate, kRateLength},
    {"reduced VAT rate", charts::Stored::kNumberInString, kReducedRate, kRateLength},
    {"number A", charts::Stored::kReal, kNumberA},
    {"company name", charts::Stored::kString, kCompany, kCompanyLength},
    {"number B", charts::Stored::kReal, kNumberB},
    {"year", charts::Stored::kByte, kYear},
};

// The record as Clear leaves it.
constexpr Record kCleared = charts::ClearedRecord<kRecordLength>({
    charts::Blanks(kKey, kKeyLength),
    charts::Blanks(kStandardRate, kRateLength),
    charts::Blanks(kReducedRate, kRateLength),
    charts::Blanks(kCompany, kCompanyLength),
});

}  // namespace

ParametersState state("SS", &charts::SharedDatabase());

void Clear(ParametersState& s) {
  charts::Clear(s, kCleared);
}

void MakeKey(ParametersState& s) {
  charts::PutString(s.record, kKey, kKeyLength, " ");
}

void Find(ParametersState& s) {
  charts::DatabaseHandle& h = *s.database;
  // Stays 1 when the file is closed or no key is found; the buffer then keeps its content, and
  // previous is still set from it.
  s.Status = 1;
  std::string key = Key(s.record);
  if (h.file.IsOpen() && db::DbFindNext(h.file, s.desc, 1, key)) charts::ReadFound(s);
  s.previous = s.record;
}

void Remove(ParametersState& s) {
  charts::DatabaseHandle& h = *s.database;
  db::DbBeginUnit();
  // The && chain fixes the order: the record is deleted only once its key has left the tree.
  // DbDelete is given no key, only desc, so a Find must come first. The unit is ended on failure
  // too.
  const bool removed = h.file.IsOpen() && db::DbDeleteKey(h.file, s.desc, 1, Key(s.record)) &&
                       db::DbDelete(h.file, s.desc);
  db::DbEndUnit();
  s.Status = removed ? 0 : 1;
}

std::string Key(const Record& r) {
  return charts::GetString(r, kKey, kKeyLength);
}
std::uint8_t Year(const Record& r) {
  return r[kYear];
}
void SetStandardVatRate(Record& r, std::string_view rate) {
  charts::PutString(r, kStandardRate, kRateLength, rate);
}
// After Clear, the rate "7" gives the bytes 1, '7', ' ', which read back as "7" without the blank.
void SetReducedVatRate(Record& r, std::string_view rate) {
  charts::PutString(r, kReducedRate, kRateLength, rate);
}
void SetNumberA(Record& r, double value) {
  charts::PutReal(r, kNumberA, value);
}
void SetYear(Record& r, std::uint8_t year) {
  r[kYear] = year;
}

std::span<const charts::KeyField> KeyFields() {
  // MakeKey builds a blank key, so blank keys must count as entered; otherwise ExpectedKeys would
  // list none and the record's entry would be reported as stray. The array is static because the
  // returned span points into it.
  static constexpr charts::KeyField kFields[] = {{1, kKey, kKeyLength, true}};
  return kFields;
}

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> bytes) {
  return charts::DescribeFields(bytes, kStored);
}

}  // namespace parameters
