// The export is a reader of the walk of `vokdb check`: the check walks the file once
// (twice for a JSON document, whose keys come after the records) and tells the export of
// each key entry and the record it reaches, which goes to the output as a row, so that
// the export holds one record at a time whatever the size of the file and reports
// exactly the faults that the check finds.
#include "tools/vokdb/export.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "charts/describe.h"
#include "charts/record_keys.h"
#include "database/check.h"
#include "database/scan.h"
#include "platform/cp437.h"
#include "tools/common/cli.h"
#include "tools/vokdb/export_output.h"
#include "tools/vokdb/vokdb.h"

namespace vokdb {
namespace {

using exporting::Column, exporting::ColumnType, exporting::Output, exporting::Row, exporting::Table,
    exporting::Value;

// ---- Options ------------------------------------------------------------------------

enum class Format { kNone, kSqlite, kCsv, kJson, kJsonLines };

struct Options {
  Format format = Format::kNone;
  std::string target;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o) {
  int formats = 0;
  bool json = false, lines = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--sqlite" || a == "--csv") && i + 1 < args.size()) {
      o.format = a == "--sqlite" ? Format::kSqlite : Format::kCsv;
      o.target = args[++i];
      ++formats;
    } else if (a == "--json" && !json) {
      json = true;
    } else if (a == "--jsonl" && !lines) {
      lines = true;
    } else {
      return false;
    }
  }
  if (json || lines) {
    o.format = lines ? Format::kJsonLines : Format::kJson;
    ++formats;
  }
  return formats == 1;
}

// ---- Values ---------------------------------------------------------------------------

Value Text(std::string utf8) {
  return Value{ColumnType::kText, false, 0, 0, std::move(utf8)};
}
Value Null(ColumnType type) {
  return Value{type, true, 0, 0, {}};
}
Value Blob(std::span<const std::uint8_t> bytes) {
  return Value{ColumnType::kBlob, false, 0, 0, std::string(bytes.begin(), bytes.end())};
}

std::string WithoutPadding(std::string_view cp437Text) {
  const std::size_t end = cp437Text.find_last_not_of(' ');
  return std::string(cp437Text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// The exact decimal expansion of v: a double is an integer times a power of two, and
// 2^-k has exactly k decimal places.
std::string ExactDecimal(double v) {
  int exponent = 0;
  const double fraction = std::frexp(v, &exponent);
  auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  int places = 53 - exponent;
  while (places > 0 && mantissa % 2 == 0) {
    mantissa /= 2;
    --places;
  }
  char buffer[1100];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                               std::max(places, 0));
  return std::string(buffer, r.ptr);
}

// A decimal number as its significant digits (sign first) and the power of ten of the
// place after the first of them: "-1.50e+2" and "-150" are both ("-15", 3).
std::pair<std::string, int> Significant(std::string_view text) {
  std::string digits;
  bool negative = false, afterPoint = false;
  int whole = 0;  // digits before the point
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == 'e') {
      int exponent = 0;
      std::from_chars(text.data() + i + (text[i + 1] == '+' ? 2 : 1), text.data() + text.size(),
                      exponent);
      whole += exponent;
      break;
    } else {
      digits += c;
      whole += afterPoint ? 0 : 1;
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {"0", 0};
  whole -= int(first);
  digits.erase(0, first);
  digits.erase(digits.find_last_not_of('0') + 1);
  return {(negative ? "-" : "") + digits, whole};
}

// The real's column and, where its short decimal form is not its exact value, the text
// column with the exact value; null there otherwise.
void AddReal(Row& row, const std::string& shown) {
  double v = 0;
  std::from_chars(shown.data(), shown.data() + shown.size(), v);
  row.push_back(Value{ColumnType::kReal, false, 0, v, shown});
  const std::string exact = ExactDecimal(v);
  row.push_back(Significant(exact) == Significant(shown) ? Null(ColumnType::kText) : Text(exact));
}

void AddField(Row& row, const charts::NamedField& f) {
  switch (f.kind) {
    case charts::FieldKind::kText:  // shown in double quotes
      row.push_back(Text(cp437::ToUtf8(WithoutPadding(f.value.substr(1, f.value.size() - 2)))));
      break;
    case charts::FieldKind::kCharacter:
      row.push_back(Text(cp437::ToUtf8(f.value)));
      break;
    case charts::FieldKind::kInteger:  // empty: a number kept as text that holds none
      row.push_back(f.value.empty()
                        ? Null(ColumnType::kInteger)
                        : Value{ColumnType::kInteger, false, std::stoll(f.value), 0, {}});
      break;
    case charts::FieldKind::kReal:
      AddReal(row, f.value);
      break;
  }
}

// ---- Tables ---------------------------------------------------------------------------

constexpr const char* kExactSuffix = " exact";

struct TypeTable {
  Table table;
  std::string typeName;  // as stored, padded
  bool known = false;    // its fields are named
};

// A name that is safe as a table name and as a file name.
bool UsableName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string Folded(std::string name) {
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

Table KeysTable() {
  return Table{0,
               "keys",
               {{"type", ColumnType::kText},
                {"tree", ColumnType::kInteger},
                {"key", ColumnType::kText},
                {"key bytes", ColumnType::kBlob},
                {"address", ColumnType::kText}}};
}

// The table of a type: named by the type, or by its number where the name would not
// do as a file name or is taken (names of tables differ in more than letter case).
TypeTable MakeTypeTable(const db::ScannedType& t, int id, std::set<std::string>& taken) {
  TypeTable tt;
  tt.typeName = t.name;
  tt.table.id = id;
  tt.table.name = WithoutPadding(t.name);
  if (!UsableName(tt.table.name) || !taken.insert(Folded(tt.table.name)).second) {
    tt.table.name = "type " + std::to_string(t.number);
    taken.insert(Folded(tt.table.name));
  }
  std::vector<Column>& columns = tt.table.columns;
  columns.push_back({"address", ColumnType::kText});
  const std::vector<charts::NamedField> fields =
      t.name.empty() ? std::vector<charts::NamedField>{} : charts::DescribeRecord(t.name, {});
  tt.known = !fields.empty();
  for (const charts::NamedField& f : fields) {
    switch (f.kind) {
      case charts::FieldKind::kText:
      case charts::FieldKind::kCharacter:
        columns.push_back({f.name, ColumnType::kText});
        break;
      case charts::FieldKind::kInteger:
        columns.push_back({f.name, ColumnType::kInteger});
        break;
      case charts::FieldKind::kReal:
        columns.push_back({f.name, ColumnType::kReal});
        columns.push_back({f.name + kExactSuffix, ColumnType::kText});
        break;
    }
  }
  columns.push_back({"bytes", ColumnType::kBlob});
  return tt;
}

Row RecordRow(const TypeTable& tt, db::Address a, std::span<const std::uint8_t> record) {
  Row row;
  row.reserve(tt.table.columns.size());
  row.push_back(Text(db::AddressText(a)));
  if (tt.known) {
    for (const charts::NamedField& f : charts::DescribeRecord(tt.typeName, record)) {
      AddField(row, f);
    }
  }
  row.push_back(Blob(record));
  return row;
}

Row KeyRow(const TypeTable& tt, std::uint16_t keyNumber, std::string_view key, db::Address a) {
  return {Text(tt.table.name), Value{ColumnType::kInteger, false, keyNumber, 0, {}},
          Text(cp437::ToUtf8(WithoutPadding(key))),
          Value{ColumnType::kBlob, false, 0, 0, std::string(key)}, Text(db::AddressText(a))};
}

// ---- The export ---------------------------------------------------------------------

// Files of at least this many blocks (1 MiB) get a progress line on a terminal.
constexpr std::int64_t kProgressBlocks = 2048;
constexpr std::int64_t kProgressStep = 1000;

struct ExportRun {
  Output& output;
  std::ostream& err;
  bool progress = false;
  std::int64_t findings = 0;
  std::int64_t rows = 0;
  bool progressShown = false;
  std::set<std::string> reported{};  // findings said, so that the check's are said once

  void ClearProgress() {
    if (progressShown) err << "\r" << std::string(60, ' ') << "\r" << std::flush;
    progressShown = false;
  }
  void Finding(const std::string& line) {
    // A file damaged throughout gives many findings; past this many, one may repeat.
    constexpr std::size_t kRemembered = 10000;
    if (reported.count(line) != 0) return;
    if (reported.size() < kRemembered) reported.insert(line);
    ClearProgress();
    err << "vokdb: " << line << "\n";
    ++findings;
  }
  void Counted(const Table& table) {
    if (!progress || ++rows % kProgressStep != 0) return;
    err << "\rvokdb: export: " << table.name << ", " << rows << " records" << std::flush;
    progressShown = true;
  }
};

// The rows of the check's walk. A type's records come from its first tree, in its key
// order, and when that tree has lost entries, also those of the other trees that it no
// longer reaches; with `keys` every entry goes to the keys table as well. The types'
// tables are begun and ended in the order of their numbers, which is the walk's.
struct RowWriter {
  ExportRun& run;
  db::ScanState search;
  std::vector<TypeTable>& tables;
  bool records = true;
  bool keys = true;
  const Table keysTable = KeysTable();
  std::vector<db::ScannedType> types{};
  std::map<std::uint16_t, std::size_t> indexOf{};  // by type number
  std::vector<int> treesDone{};                    // per type
  bool firstLost = false;                          // the open type's first tree lost entries
  std::size_t begun = 0;                           // tables begun so far
  bool failed = false;                             // a write failed: the rest is not written

  void Types(const std::vector<db::ScannedType>& listed) {
    types = listed;
    std::set<std::string> taken = {"keys"};
    for (std::size_t i = 0; i < types.size(); ++i) {
      indexOf[types[i].number] = i;
      if (records) tables.push_back(MakeTypeTable(types[i], int(tables.size()) + 1, taken));
    }
    treesDone.assign(types.size(), 0);
  }

  // Ends the open table and begins the next ones up to table i.
  void BeginUpTo(std::size_t i) {
    for (; !failed && begun <= i && begun < tables.size(); ++begun) {
      if (begun > 0) failed = !run.output.End(tables[begun - 1].table);
      if (!failed) failed = !run.output.Begin(tables[begun].table);
      firstLost = false;
    }
  }

  // The record row of an entry of the type's tree at `position`, when it is to be
  // written: `bytes` are the record's when the check found it whole; a record whose
  // slot another record uses as well is read on here.
  void RecordOf(std::size_t i, int position, db::Address a,
                const std::vector<std::uint8_t>* bytes) {
    if (position > 0 && !firstLost) return;
    std::vector<std::uint8_t> read;
    if (bytes == nullptr && !db::RecordBytes(search, a, types[i].number, read)) return;
    const std::span<const std::uint8_t> record = bytes != nullptr ? *bytes : read;
    if (position > 0 && db::TreeReaches(search, types[i].trees[0], db::RecordKey(record), a)) {
      return;
    }
    failed = !run.output.Write(tables[i].table, RecordRow(tables[i], a, record));
    run.Counted(tables[i].table);
  }

  void Entry(std::uint16_t type, std::uint16_t k, std::string_view key, db::Address a,
             const std::vector<std::uint8_t>* bytes) {
    const auto it = indexOf.find(type);
    if (failed || it == indexOf.end() || it->second >= tables.size()) return;
    const std::size_t i = it->second;
    if (records) BeginUpTo(i);
    // A key directory out of order may list a type's tree after a later type's.
    if (records && !failed && begun == i + 1) RecordOf(i, treesDone[i], a, bytes);
    if (keys && !failed) failed = !run.output.Write(keysTable, KeyRow(tables[i], k, key, a));
  }

  void TreeDone(std::uint16_t type, bool lost) {
    const auto it = indexOf.find(type);
    if (failed || it == indexOf.end() || it->second >= tables.size()) return;
    if (records) BeginUpTo(it->second);
    if (treesDone[it->second]++ == 0 && begun == it->second + 1) firstLost = lost;
  }

  // Begins and ends the tables that no entry reached.
  bool End() {
    if (!records || tables.empty()) return !failed;
    BeginUpTo(tables.size() - 1);
    return !failed && run.output.End(tables.back().table);
  }

  db::RecordSight Sight() {
    db::RecordSight sight;
    sight.types = [this](const std::vector<db::ScannedType>& listed) { Types(listed); };
    sight.entry = [this](std::uint16_t type, std::uint16_t k, std::string_view,
                         std::string_view key, db::Address a,
                         const std::vector<std::uint8_t>* bytes) { Entry(type, k, key, a, bytes); };
    sight.readOn = [this](std::uint16_t type, std::uint16_t k, std::string_view key,
                          db::Address a) { Entry(type, k, key, a, nullptr); };
    sight.treeDone = [this](std::uint16_t type, std::uint16_t, bool lost) { TreeDone(type, lost); };
    return sight;
  }
};

// The export in the walk of the check, whose findings go to `findings`.
bool WriteAll(dos::File& f, ExportRun& run, std::vector<std::string>& findings) {
  Output& output = run.output;
  const Table keys = KeysTable();
  std::vector<TypeTable> tables;
  // A JSON document holds one table after the other, so the keys take a second walk.
  const bool together = output.Interleaves();
  if (together && !output.Begin(keys)) return false;
  RowWriter rows{run, db::SearchOf(f), tables, true, together};
  run.progress = run.progress && rows.search.fileBlocks >= kProgressBlocks;
  const db::RecordSight sight = rows.Sight();
  findings = charts::CheckPackageDatabase(f, nullptr, nullptr, &sight).findings;
  if (!rows.End()) return false;
  if (!together) {
    if (!output.Begin(keys)) return false;
    RowWriter keyRows{run, rows.search, tables, false, true};
    const db::RecordSight keySight = keyRows.Sight();
    db::CheckDatabase(f, nullptr, &keySight);
    if (keyRows.failed) return false;
  }
  if (!output.End(keys)) return false;
  for (const TypeTable& tt : tables) {
    if (!tt.known) continue;
    for (std::uint16_t k = 1; k <= 2; ++k) {
      const std::string_view field = charts::KeyFieldName(tt.typeName, k);
      if (field.empty()) continue;
      const std::string name = tt.table.name + " tree " + std::to_string(k);
      if (!output.Index(tt.table, name, std::string(field))) return false;
    }
  }
  return true;
}

}  // namespace

int Export(dos::File& f, std::string_view dosPath, const std::vector<std::string>& options,
           std::ostream& out, std::ostream& err, bool progress) {
  Options o;
  if (!ParseOptions(options, o)) {
    return cli::UsageError(
        err, "vokdb", "export takes exactly one of --sqlite OUT.db, --csv DIR, --json, --jsonl");
  }
  std::unique_ptr<Output> output;
  if (o.format == Format::kSqlite || o.format == Format::kCsv) {
    host::Result<std::unique_ptr<Output>> opened = o.format == Format::kSqlite
                                                       ? exporting::SqliteOutput(o.target)
                                                       : exporting::CsvOutput(o.target);
    if (!opened) {
      err << "vokdb: " << opened.Error() << "\n";
      return kExitUsage;
    }
    output = std::move(*opened);
  } else {
    output = exporting::JsonOutput(out, o.format == Format::kJsonLines);
  }
  ExportRun run{*output, err, progress};
  std::vector<std::string> findings;
  const bool written = WriteAll(f, run, findings) && output->Finish();
  run.ClearProgress();
  if (!written) {
    err << "vokdb: " << output->Error() << "\n";
    output->Abandon();
    return kExitUsage;
  }
  for (const std::string& line : db::CheckJournal(dosPath)) run.Finding(line);
  for (const std::string& line : findings) run.Finding(line);
  return run.findings > 0 ? kExitFindings : kExitOk;
}

}  // namespace vokdb
