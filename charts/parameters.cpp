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

#include "charts/module.h"

namespace parameters {

ParametersState state;

namespace {

constexpr std::size_t kKey = 0, kKeyLength = 1;
constexpr std::size_t kStandardRate = 2, kReducedRate = 5, kRateLength = 2;
constexpr std::size_t kNumberA = 8;
constexpr std::size_t kCompany = 14, kCompanyLength = 40;
constexpr std::size_t kNumberB = 55;
constexpr std::size_t kYear = 61;

charts::DatabaseHandle& Database() {
  return charts::SharedDatabase();
}

}  // namespace

void Open() {
  state.Status = charts::OpenModule(Database(), state.desc, "SS", kRecordLength);
}

void Close() {
  state.Status = charts::CloseModule(Database(), state.desc);
}

void Clear() {
  Record& r = state.record;
  r.fill(0);
  charts::PutBlanks(r, kKey, kKeyLength);
  charts::PutBlanks(r, kStandardRate, kRateLength);
  charts::PutBlanks(r, kReducedRate, kRateLength);
  charts::PutBlanks(r, kCompany, kCompanyLength);
  state.previous = r;
}

void MakeKey() {
  charts::PutString(state.record, kKey, kKeyLength, " ");
}

void Find() {
  charts::DatabaseHandle& h = Database();
  state.Status = 1;
  std::string key = Key();
  if (h.file.IsOpen() && db::DbFindNext(h.file, state.desc, 1, key)) ReadFound();
  state.previous = state.record;
}

void ReadFound() {
  state.Status = charts::ReadFoundRecord(Database(), state.desc, state.record, state.Status);
}

void Add() {
  state.Status = charts::AddRecord(Database(), state.desc, state.record);
}

void Write() {
  state.Status = charts::WriteRecord(Database(), state.desc, state.record);
}

void Remove() {
  charts::DatabaseHandle& h = Database();
  const bool removed = h.file.IsOpen() && db::DbDeleteKey(h.file, state.desc, 1, Key()) &&
                       db::DbDelete(h.file, state.desc);
  state.Status = removed ? 0 : 1;
}

std::string Key() {
  return charts::GetString(state.record, kKey, kKeyLength);
}
std::uint8_t Year() {
  return state.record[kYear];
}
void SetStandardVatRate(std::string_view rate) {
  charts::PutString(state.record, kStandardRate, kRateLength, rate);
}
void SetReducedVatRate(std::string_view rate) {
  charts::PutString(state.record, kReducedRate, kRateLength, rate);
}
void SetNumberA(double value) {
  charts::PutReal(state.record, kNumberA, value);
}
void SetYear(std::uint8_t year) {
  state.record[kYear] = year;
}

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> bytes) {
  using charts::QuotedText, charts::RealText;
  const Record r = charts::RecordCopy<kRecordLength>(bytes);
  return {
      {"key", QuotedText(charts::GetString(r, kKey, kKeyLength))},
      {"standard VAT rate", QuotedText(charts::GetString(r, kStandardRate, kRateLength))},
      {"reduced VAT rate", QuotedText(charts::GetString(r, kReducedRate, kRateLength))},
      {"number A", RealText(charts::GetReal(r, kNumberA))},
      {"company name", QuotedText(charts::GetString(r, kCompany, kCompanyLength))},
      {"number B", RealText(charts::GetReal(r, kNumberB))},
      {"year", std::to_string(r[kYear])},
  };
}

}  // namespace parameters
