// Tax code record, record type "ST", 37 bytes
//   offset  width  field                               after Clear   line columns
//        0      4  key, string of 3: kind letter, code 3 blanks      1, then 2-3 raw
//        4     21  text, string of 20                  20 blanks     4-23 raw
//       25      6  value A, real                       0             24-29 real
//       31      6  value B, real                       0             30-35 real
//
// Columns are counted from the line's first "M" or "V".
#include "charts/tax_codes.h"

#include "charts/load_loop.h"
#include "charts/module.h"
#include "text/text.h"

namespace tax_codes {

TaxCodesState state;

namespace {

constexpr std::size_t kKey = 0, kKeyLength = 3;
constexpr std::size_t kText = 4, kTextLength = 20;
constexpr std::size_t kValueA = 25, kValueB = 31;
constexpr std::size_t kKeyDisplayWidth = 49;

charts::DatabaseHandle& Database() {
  return charts::SharedDatabase();
}

}  // namespace

void Open() {
  state.Status = charts::OpenModule(Database(), state.desc, "ST", kRecordLength);
}

void Close() {
  state.Status = charts::CloseModule(Database(), state.desc);
}

void Clear() {
  state.record.fill(0);
  charts::PutBlanks(state.record, kKey, kKeyLength);
  charts::PutBlanks(state.record, kText, kTextLength);
  state.previous = state.record;
}

void MakeKey() {
  std::string key(kKeyLength, ' ');
  key = charts::InsertText(key, std::string(1, state.kindLetter), 1);
  key = charts::InsertText(key, state.code, 2);
  charts::PutString(state.record, kKey, kKeyLength, charts::Leading(key, kKeyLength));
}

void Find() {
  state.Status = charts::FindRecord(Database(), state.desc, state.record);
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

std::string Key() {
  return charts::GetString(state.record, kKey, kKeyLength);
}

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> bytes) {
  const Record r = charts::RecordCopy<kRecordLength>(bytes);
  return {
      {"key", charts::QuotedText(charts::GetString(r, kKey, kKeyLength))},
      {"text", charts::QuotedText(charts::GetString(r, kText, kTextLength))},
      {"value A", charts::RealText(charts::GetReal(r, kValueA))},
      {"value B", charts::RealText(charts::GetReal(r, kValueB))},
  };
}

namespace {

void TakeLine(std::string_view line) {
  Clear();
  state.kindLetter = line[0];
  state.code = std::string(line.substr(1, 2));
  MakeKey();
  Find();
  charts::PutString(state.record, kText, kTextLength, line.substr(3, kTextLength));
  charts::PutReal(state.record, kValueA, text::FieldReal(line, 24, 29));
  charts::PutReal(state.record, kValueB, text::FieldReal(line, 30, 35));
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

}  // namespace tax_codes

namespace charts {

void LoadTaxCodes(std::uint8_t& ChartNumber) {
  static const LoaderRules rules = {
      .prefix = "ST",
      .title =
          "L\x84"
          "dt Steuercode ",
      .kindLetters = "MV",
      .minimumLength = 35,
      .closingFullBar = true,
      .Open = tax_codes::Open,
      .Close = tax_codes::Close,
      .Status = tax_codes::Status,
      .TakeLine = tax_codes::TakeLine,
      .KeyDisplay = tax_codes::KeyDisplay,
      .ShownKey = tax_codes::Key,
      .Store = tax_codes::Store,
  };
  RunLoad(rules, ChartNumber, nullptr);
}

}  // namespace charts
