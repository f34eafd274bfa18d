// Account record, record type "KT", 268 bytes
//   offset  width  field                                   after Clear
//        0      9  key 1, string of 8: year, account no.   8 blanks
//        9     11  key 2, string of 10: year, short name   10 blanks
//       20      1  mark A                                  blank
//       21      1  mark B                                  blank
//       22     26  account name, string of 25              25 blanks
//       48      1  flag 1                                  blank
//       49      4  flags 2 to 5                            "N" each
//       53      6  flags 6 to 11                           blanks
//       59      1  number A, byte                          0
//       60      2  number B, 16-bit integer                0
//       62      2  number C, 16-bit integer                0
//       64     42  seven reals                             0
//      106     72  twelve reals                            0
//      178     72  twelve reals                            0
//      250     18  three reals                             0
//
// Account line: the fields follow one another without gaps and are consumed from
// the front of the line.
//   width  kind              goes to
//       1  character         mark A
//       6  real field        account number (then key 1 is built)
//       8  raw text          short name
//       1  character         mark B
//      25  raw text          account name
//  11 x 1  characters        flags 1 to 11
//       2  integer field     number A (low byte)
//       3  integer field     number B
#include "charts/accounts.h"

#include "charts/load_loop.h"
#include "format/settings.h"
#include "text/text.h"

namespace accounts {
namespace {

constexpr std::size_t kKey1 = 0, kKey1Length = 8;
constexpr std::size_t kKey2 = 9, kKey2Length = 10;
constexpr std::size_t kMarkA = 20, kMarkB = 21;
constexpr std::size_t kName = 22, kNameLength = 25;
constexpr std::size_t kFlags = 48, kFlagCount = 11;
constexpr std::size_t kNumberA = 59, kNumberB = 60, kNumberC = 62;
constexpr std::size_t kReals = 64, kRealCount = 7;
constexpr std::size_t kArray1 = 106, kArray2 = 178, kArrayCount = 12;
constexpr std::size_t kLastReals = 250, kLastRealCount = 3;

// The fields as the inspection tool shows them.
constexpr charts::StoredField kStored[] = {
    {"key 1", charts::Stored::kString, kKey1, kKey1Length},
    {"key 2", charts::Stored::kString, kKey2, kKey2Length},
    {"mark A", charts::Stored::kCharacter, kMarkA},
    {"mark B", charts::Stored::kCharacter, kMarkB},
    {"account name", charts::Stored::kString, kName, kNameLength},
    {"flag", charts::Stored::kCharacter, kFlags, 0, kFlagCount},
    {"number A", charts::Stored::kByte, kNumberA},
    {"number B", charts::Stored::kWord, kNumberB},
    {"number C", charts::Stored::kWord, kNumberC},
    {"real", charts::Stored::kReal, kReals, 0, kRealCount},
    {"array 1", charts::Stored::kReal, kArray1, 0, kArrayCount},
    {"array 2", charts::Stored::kReal, kArray2, 0, kArrayCount},
    {"last real", charts::Stored::kReal, kLastReals, 0, kLastRealCount},
};

// The record as Clear leaves it.
constexpr Record kCleared = charts::ClearedRecord<kRecordLength>({
    charts::Blanks(kKey1, kKey1Length),
    charts::Blanks(kKey2, kKey2Length),
    charts::Characters(kMarkA, 1, ' '),
    charts::Characters(kMarkB, 1, ' '),
    charts::Blanks(kName, kNameLength),
    charts::Characters(kFlags, 1, ' '),
    charts::Characters(kFlags + 1, 4, 'N'),
    charts::Characters(kFlags + 5, kFlagCount - 5, ' '),
});

constexpr std::size_t kShortNameLength = 8;
constexpr int kNumberWidth = 6;
constexpr int kYearWidth = 2;

std::string YearText() {
  return charts::IntText(settings::state.CurrentYear, kYearWidth);
}

}  // namespace

AccountsState state("KT", &charts::SharedDatabase());

void Clear(AccountsState& s) {
  charts::Clear(s, kCleared);
}

void MakeKey(AccountsState& s) {
  std::string key = std::string(kKey1Length, ' ');
  key = charts::InsertText(key, YearText(), 1);
  key = charts::InsertText(key, charts::WholeText(s.accountNumber, kNumberWidth), 3);
  charts::PutString(s.record, kKey1, kKey1Length, charts::Leading(key, kKey1Length));
}

void MakeKey2(AccountsState& s) {
  std::string key = std::string(kKey2Length, ' ');
  key = charts::InsertText(key, YearText(), 1);
  key = charts::InsertText(key, s.shortName, 3);
  charts::PutString(s.record, kKey2, kKey2Length, charts::Leading(key, kKey2Length));
}

std::string Key1(const Record& r) {
  return charts::GetString(r, kKey1, kKey1Length);
}

std::string Key2(const Record& r) {
  return charts::GetString(r, kKey2, kKey2Length);
}

void Find(AccountsState& s) {
  charts::DatabaseHandle& h = *s.database;
  charts::PutString(s.record, kKey2, kKey2Length, "");
  s.Status = 1;
  if (h.file.IsOpen() && db::DbFind(h.file, s.desc, 1, Key1(s.record))) {
    charts::ReadFound(s);
    std::string key2 = Key2(s.record);
    db::DbFindDuplicate(h.file, s.desc, 2, key2);
  }
  s.previous = s.record;
}

namespace {

// The record and its key 2 as it now reads.
void WriteWithKey2(AccountsState& s) {
  charts::DatabaseHandle& h = *s.database;
  if (charts::WriteRecord(h, s.desc, s.record) != 0) {
    s.Status = 1;
    return;
  }
  const std::string before = Key2(s.previous);
  const std::string after = Key2(s.record);
  if (before == after) {
    s.Status = 0;
    return;
  }
  if (!text::TrimBlanks(before).empty()) db::DbDeleteKey(h.file, s.desc, 2, before);
  if (!text::TrimBlanks(after).empty())
    s.Status = db::DbInsertKey(h.file, s.desc, 2, after, s.desc.positions[0]) ? 0 : 1;
}

}  // namespace

void Write(AccountsState& s) {
  MakeKey2(s);
  db::DbBeginUnit();
  WriteWithKey2(s);
  db::DbEndUnit();
}

std::span<const charts::KeyField> KeyFields() {
  // Key 2 is entered only when it holds more than blanks (Write).
  static constexpr charts::KeyField kFields[] = {{1, kKey1, kKey1Length, true},
                                                 {2, kKey2, kKey2Length, false}};
  return kFields;
}

std::vector<charts::NamedField> Describe(std::span<const std::uint8_t> bytes) {
  return charts::DescribeFields(bytes, kStored);
}

namespace {

// Takes the leading `width` characters off the line.
std::string TakeFront(std::string& line, std::size_t width) {
  std::string field = charts::Leading(line, width);
  line.erase(0, field.size());
  return field;
}

// Key 1, "/", key 2 and as many blanks as `width` less the lengths of the two keys.
std::string KeyDisplay(const Record& r, std::size_t width) {
  const std::string key1 = Key1(r);
  const std::string key2 = Key2(r);
  const std::size_t used = key1.size() + key2.size();
  return key1 + "/" + key2 + std::string(used < width ? width - used : 0, ' ');
}

}  // namespace

void TakeLine(AccountsState& s, std::string_view text) {
  Record& r = s.record;
  std::string line(text);
  Clear(s);
  r[kMarkA] = static_cast<std::uint8_t>(TakeFront(line, 1)[0]);
  s.accountNumber = charts::AsStoredReal(text::FieldReal(TakeFront(line, 6), 1, 6));
  MakeKey(s);
  s.shortName = TakeFront(line, kShortNameLength);
  r[kMarkB] = static_cast<std::uint8_t>(TakeFront(line, 1)[0]);
  charts::PutString(r, kName, kNameLength, TakeFront(line, kNameLength));
  for (std::size_t i = 0; i < kFlagCount; ++i)
    r[kFlags + i] = static_cast<std::uint8_t>(TakeFront(line, 1)[0]);
  r[kNumberA] = static_cast<std::uint8_t>(text::FieldInt(TakeFront(line, 2), 1, 2));
  charts::PutWord(r, kNumberB,
                  static_cast<std::uint16_t>(text::FieldInt(TakeFront(line, 3), 1, 3)));
  Find(s);
  if (s.Status != 0) MakeKey2(s);
}

charts::LineSteps LoaderSteps() {
  charts::LineSteps steps = charts::ModuleSteps(state);
  steps.TakeLine = [](std::string_view line) { TakeLine(state, line); };
  steps.KeyDisplay = [](std::uint8_t width) { return KeyDisplay(state.record, width); };
  steps.ShownKey = [] { return Key1(state.record); };
  // Add enters key 1 only; Write enters key 2.
  steps.Store = [] {
    charts::Add(state);
    Write(state);
  };
  return steps;
}

}  // namespace accounts
