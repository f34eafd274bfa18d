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

#include "charts/load_loop.h"
#include "text/text.h"

namespace vat_rates {

VatRatesState state;

namespace {

constexpr std::size_t kKey = 0, kKeyLength = 2;
constexpr std::size_t kValueA = 3, kValueB = 9;
constexpr std::size_t kKeyDisplayWidth = 45;

}  // namespace

void Open() {
  state.Status = charts::OpenModule(state.database, state.desc, "UP", kRecordLength);
}

void Close() {
  state.Status = charts::CloseModule(state.database, state.desc);
}

void Clear() {
  state.record.fill(0);
  charts::PutBlanks(state.record, kKey, kKeyLength);
  state.previous = state.record;
}

void MakeKey() {
  std::string key(kKeyLength, ' ');
  key = charts::InsertText(key, charts::IntText(state.column2), 1);
  key = charts::InsertText(key, charts::IntText(state.column1), 2);
  charts::PutString(state.record, kKey, kKeyLength, charts::Leading(key, kKeyLength));
}

void Find() {
  state.Status = charts::FindRecord(state.database, state.desc, state.record);
  state.previous = state.record;
}

void ReadFound() {
  state.Status = charts::ReadFoundRecord(state.database, state.desc, state.record, state.Status);
}

void Add() {
  state.Status = charts::AddRecord(state.database, state.desc, state.record);
}

void Write() {
  state.Status = charts::WriteRecord(state.database, state.desc, state.record);
}

std::string Key() {
  return charts::GetString(state.record, kKey, kKeyLength);
}

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> bytes) {
  const Record r = charts::RecordCopy<kRecordLength>(bytes);
  return {
      {"key", charts::QuotedText(charts::GetString(r, kKey, kKeyLength))},
      {"VAT value A", charts::RealText(charts::GetReal(r, kValueA))},
      {"VAT value B", charts::RealText(charts::GetReal(r, kValueB))},
  };
}

namespace {

void TakeLine(std::string_view line) {
  Clear();
  state.column1 = static_cast<std::uint8_t>(text::FieldInt(line, 1, 1));
  state.column2 = text::FieldInt(line, 2, 2);
  MakeKey();
  Find();
  charts::PutString(state.record, kKey, kKeyLength, std::string{line[1], line[0]});
  charts::PutReal(state.record, kValueA, text::FieldReal(line, 3, 8));
  charts::PutReal(state.record, kValueB, text::FieldReal(line, 9, 14));
}

std::string KeyDisplay() {
  return text::PadText(Key(), kKeyDisplayWidth);
}

void Store() {
  Add();
  Write();
}

std::uint8_t Status() {
  return state.Status;
}

}  // namespace

}  // namespace vat_rates

namespace charts {

void LoadVatRates(std::uint8_t& ChartNumber) {
  static const LoaderRules rules = {
      .prefix = "UP",
      .title =
          "L\x84"
          "dt Umsatzsteuer ",
      .kindLetters = "",
      .minimumLength = 0,
      .closingFullBar = false,
      .Open = vat_rates::Open,
      .Close = vat_rates::Close,
      .Status = vat_rates::Status,
      .TakeLine = vat_rates::TakeLine,
      .KeyDisplay = vat_rates::KeyDisplay,
      .ShownKey = vat_rates::Key,
      .Store = vat_rates::Store,
  };
  RunLoad(rules, ChartNumber, nullptr);
}

}  // namespace charts
