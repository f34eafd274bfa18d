// vokdb export on package databases: the sample chart SKR03 as the installer loads it,
// exported to each format and read back against vokdb dump; SQL over the SQLite file;
// umlauts, quoting and exact reals; damaged files, exported as far as they can be read
// with the checker's findings; and 100,000 accounts exported in bounded memory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charts/accounts.h"
#include "database/block.h"
#include "database/check.h"
#include "database/node.h"
#include "database/real48.h"
#include "installer/installer.h"
#include "platform/cp437.h"
#include "tests/charts/fixture.h"
#include "tests/support/accounts_file.h"
#include "tests/support/lines.h"
#include "tests/support/machine.h"
#include "tests/support/whole_chart.h"
#include "tools/vokdb/vokdb.h"

namespace {

namespace fs = std::filesystem;

// ---- Tables read back from each format ------------------------------------------------

// Every value as text: numbers in their shortest exact form, blobs in hex, null empty.
using Cells = std::map<std::string, std::string>;
using Tables = std::map<std::string, std::vector<Cells>>;

// to_chars without a precision writes the fewest digits that read back to the same double, and
// returns the end of what it wrote. Values from SQLite thus compare as text with the numbers in
// the dump.
std::string Shortest(double v) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

// High half of the byte first, in small letters: 0F hex becomes "0f".
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) hex += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
  return hex;
}

// Runs a query and collects one column as text, with null as an empty text. A statement that does
// not compile is reported; the step on the null statement then returns no row, so the result is
// empty.
std::vector<std::string> Column(sqlite3* db, const std::string& sql, int column = 0) {
  std::vector<std::string> values;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(s, column);
    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(s);
  return values;
}

Tables ReadSqlite(const fs::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  Tables tables;
  // The names are read to the end before the first table is opened, and a table without rows still
  // gets its entry in the map.
  for (const std::string& name : Column(db, "SELECT name FROM sqlite_master WHERE type='table'")) {
    std::vector<Cells>& rows = tables[name];
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Cells& row = rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        // Looking up the column creates it with an empty text. A null value takes the default
        // branch and leaves it so, which keeps the column's name in the row.
        std::string& v = row[sqlite3_column_name(s, c)];
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_INTEGER:
            v = std::to_string(sqlite3_column_int64(s, c));
            break;
          case SQLITE_FLOAT:
            v = Shortest(sqlite3_column_double(s, c));
            break;
          case SQLITE_BLOB:
            v = Hex(static_cast<const std::uint8_t*>(sqlite3_column_blob(s, c)),
                    std::size_t(sqlite3_column_bytes(s, c)));
            break;
          case SQLITE_TEXT:
            v = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            break;
          default:
            break;
        }
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return tables;
}

// RFC 4180 records of a file: fields split at commas, quoted fields with doubled quotes.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
  // One pass with one state, inside or outside quotes. The field a,"b,""c" followed by CR LF gives
  // one record of two fields, a and b,"c: the comma inside the quotes is text, and the doubled
  // quote becomes a single one.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, since both begin with the same
      // character.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::exchange(field, {}));
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // CR LF outside quotes ends the field and the record together, so an empty last field is
      // still counted.
      record.push_back(std::exchange(field, {}));
      records.push_back(std::exchange(record, {}));
      ++i;
    } else {
      EXPECT_TRUE(c != '\r' && c != '\n') << "a line end outside quotes at byte " << i;
      field += c;
    }
  }
  // Something left over here means that the text stopped in the middle of a record.
  EXPECT_TRUE(field.empty() && record.empty()) << "the last line ends with CR LF";
  return records;
}

Tables ReadCsv(const fs::path& dir) {
  Tables tables;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    // The file's name without its extension is the table, and record 0 has the column names.
    const auto records = CsvRecords(chartstest::ReadHostFile(e.path()));
    std::vector<Cells>& rows = tables[e.path().stem().string()];
    for (std::size_t r = 1; r < records.size(); ++r) {
      Cells& row = rows.emplace_back();
      EXPECT_EQ(records[r].size(), records[0].size());
      // Bounded by both lengths: a row of the wrong width is reported above and then read as far
      // as it has names.
      for (std::size_t c = 0; c < records[r].size() && c < records[0].size(); ++c) {
        row[records[0][c]] = records[r][c];
      }
    }
  }
  return tables;
}

// Reads the JSON the export writes: objects, arrays, strings, numbers and null.
struct JsonReader {
  // A view, so the text has to outlive the reader. `i` is the next character to read, and the
  // methods hand it on to each other.
  std::string_view s;
  std::size_t i = 0;

  void Space() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  // Skips white space and then takes the character if it is there. On false just the white space
  // is gone, so the caller can try something else at the same place.
  bool Take(char c) {
    Space();
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  std::string String() {
    EXPECT_TRUE(Take('"')) << "string expected at " << i;
    std::string text;
    while (i < s.size() && s[i] != '"') {
      if (s[i] != '\\') {
        text += s[i++];
        continue;
      }
      const char e = s[i + 1];
      i += 2;
      if (e == 'u') {
        text += char(std::stoi(std::string(s.substr(i, 4)), nullptr, 16));  // below 20 hex
        i += 4;
      } else {
        text += e;  // the export escapes only '"' and '\\' besides control characters
      }
    }
    ++i;
    return text;
  }
  // A number stays the text it was written as, so that a difference in its digits shows up in a
  // comparison. Scalars stand inside objects here, which is why a closing square bracket does not
  // end one.
  std::string Scalar() {
    Space();
    if (s[i] == '"') return String();
    const std::size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' &&
           !std::isspace(static_cast<unsigned char>(s[i])))
      ++i;
    const std::string token(s.substr(start, i - start));
    return token == "null" ? "" : token;
  }
  // Members hold scalars, never objects or arrays. The closing brace is tried before the first
  // member so that {} gives an empty row.
  Cells Object() {
    Cells row;
    EXPECT_TRUE(Take('{')) << "object expected at " << i;
    if (Take('}')) return row;
    do {
      std::string name = String();
      EXPECT_TRUE(Take(':'));
      row[name] = Scalar();
    } while (Take(','));
    EXPECT_TRUE(Take('}')) << "end of object expected at " << i;
    return row;
  }
};

Tables ReadJson(const std::string& text, bool lines) {
  Tables tables;
  JsonReader r{text};
  if (lines) {
    // With one object per line, the table's name is a member of the row. It is taken out again so
    // that the rows equal those of the other formats.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      JsonReader l{line};
      Cells row = l.Object();
      const std::string table = row["table"];
      row.erase("table");
      tables[table].push_back(row);
    }
    return tables;
  }
  EXPECT_TRUE(r.Take('{'));
  if (r.Take('}')) return tables;
  do {
    // The document is one object with an array of rows per table. The name is looked up before the
    // array is read, so an empty table is in the result too.
    std::vector<Cells>& rows = tables[r.String()];
    EXPECT_TRUE(r.Take(':') && r.Take('['));
    // In a do loop, continue goes to the condition, so the comma behind an empty array is still
    // taken and the next table read.
    if (r.Take(']')) continue;
    do rows.push_back(r.Object());
    while (r.Take(','));
    EXPECT_TRUE(r.Take(']'));
  } while (r.Take(','));
  EXPECT_TRUE(r.Take('}'));
  r.Space();
  // Nothing but white space may follow the closing brace.
  EXPECT_EQ(r.i, text.size()) << "one document";
  return tables;
}

// ---- The dump, read back ------------------------------------------------------------

struct Dumped {
  // The key keeps its padding blanks, and hex joins the bytes of the record's hex lines without
  // gaps.
  std::string type, key, address, hex;
  std::vector<std::pair<std::string, std::string>> fields;  // as the dump shows them
};

// Recognised by its shape: two blanks, an offset of four places starting with a hex digit, two
// blanks.
bool IsHexLine(const std::string& line) {
  return line.size() > 8 && line.compare(0, 2, "  ") == 0 &&
         std::isxdigit(static_cast<unsigned char>(line[2])) && line.compare(6, 2, "  ") == 0;
}

// A record in the dump is a heading without indentation, then its fields, then its bytes in hex.
// Field lines are held back until the first hex line, because the column where values start is
// known only when the longest name has been seen.
std::vector<Dumped> ParseDump(const std::string& dump) {
  std::vector<Dumped> records;
  std::istringstream in(dump);
  std::vector<std::string> fieldLines;
  auto finishFields = [&] {
    // Values start in one column, after the longest name and two blanks.
    std::size_t column = 0;
    // Names contain single blanks, as in "account name", so a name ends at the first two blanks in
    // a row. A line with a name and no value counts as 0 and leaves the maximum to the others.
    for (const std::string& l : fieldLines) {
      const std::size_t gap = l.find("  ", 2);
      column = std::max(column, l.find_first_not_of(' ', gap) == std::string::npos
                                    ? 0
                                    : l.find_first_not_of(' ', gap));
    }
    for (const std::string& l : fieldLines) {
      // The column is cut at the line's length, so a field without a value gives an empty text
      // instead of an exception.
      const std::size_t gap = l.find("  ", 2);
      records.back().fields.emplace_back(l.substr(2, gap - 2),
                                         l.substr(std::min(column, l.size())));
    }
    fieldLines.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 2, "  ") != 0) {
      // The end of the key is searched from the right, so that a key containing the same
      // characters is not cut short. The 6 and 5 added below are the lengths of the two search
      // texts.
      const std::size_t key = line.find(" key \""), at = line.rfind("\" at ");
      Dumped d;
      d.type = line.substr(0, line.find_last_not_of(' ', key) + 1);
      d.key = line.substr(key + 6, at - key - 6);
      d.address = line.substr(at + 5, line.find(',', at) - at - 5);
      records.push_back(d);
    } else if (IsHexLine(line)) {
      if (!fieldLines.empty()) finishFields();
      // The first byte stands at column 8, with a blank before it, and 16 bytes of three columns
      // make 48. The limit keeps whatever is printed to the right of them from being read as hex,
      // and a short last line has blanks where digits would be.
      for (std::size_t pos = 7; pos + 2 < line.size() && pos < 7 + 48; pos += 3) {
        if (line[pos] == ' ' && std::isxdigit(static_cast<unsigned char>(line[pos + 1]))) {
          records.back().hex += line.substr(pos + 1, 2);
        }
      }
    } else {
      fieldLines.push_back(line);
    }
  }
  return records;
}

// A dumped value as the export writes it: text without its quotes and padding blanks,
// the codes that the dump shows as \xNN as the PC shows them (15 hex is "§").
std::string Exported(const std::string& shown) {
  std::string text = shown;
  for (std::size_t at = text.find("\\x"); at != std::string::npos; at = text.find("\\x", at)) {
    const std::string glyph =
        cp437::ToUtf8(std::string(1, char(std::stoi(text.substr(at + 2, 2), nullptr, 16))));
    text.replace(at, 4, glyph);
    // Goes on behind the glyph just put in, so that the search does not look at it again.
    at += glyph.size();
  }
  // Numbers are shown without quotes and are done here.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
  text = text.substr(1, text.size() - 2);
  // A text of blanks alone has no last other character; npos + 1 is 0, and the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// ---- Fixture --------------------------------------------------------------------------

struct Format {
  // Also the beginning of the output's name and the choice of the reader in ExportTest::Export.
  const char* name;
  std::vector<std::string> options;  // after FILE; "OUT" is replaced by the output path
};

// The JSON formats write to standard output and so have no output path.
const std::vector<Format> kFormats = {
    {"sqlite", {"--sqlite", "OUT"}},
    {"csv", {"--csv", "OUT"}},
    {"json", {"--json"}},
    {"jsonl", {"--json", "--jsonl"}},
};

// The database stands in the base fixture's dir_ and the exports go to output_, a directory of
// their own, so that a test can tell what an export left behind.
class ExportTest : public chartstest::ChartsTest {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };
  std::string File() const { return (dir_.path() / "VOKFB").string(); }

  // Runs the tool's entry point in this process with its two streams caught. `terminal` tells it
  // whether to behave as on a terminal.
  Result Vokdb(const std::vector<std::string>& args, bool terminal = false) {
    std::ostringstream out, err;
    const int status = vokdb::Run(args, out, err, terminal);
    return {status, out.str(), err.str()};
  }

  // Exports the file in the format and reads the tables back; the result's out is the
  // standard output of JSON.
  Tables Export(const Format& format, Result& result, const std::string& file = "") {
    // The running number makes a new path for each export, such as csv2, because an export refuses
    // a path that is taken. The names have no dot, which the test of the sample chart relies on.
    target_ = output_.path() / (std::string(format.name) + std::to_string(++runs_));
    const fs::path& target = target_;
    std::vector<std::string> args = {"export", file.empty() ? File() : file};
    for (const std::string& o : format.options) args.push_back(o == "OUT" ? target.string() : o);
    result = Vokdb(args);
    const std::string name = format.name;
    // An export that found nothing to write may leave no file; that reads as no tables. The last
    // case of the damaged files depends on it.
    if (name == "sqlite") return fs::exists(target) ? ReadSqlite(target) : Tables{};
    if (name == "csv") return fs::exists(target) ? ReadCsv(target) : Tables{};
    return ReadJson(result.out, name == "jsonl");
  }

  // The sample chart SKR03 with its balance structure and the parameter record, as
  // the installer loads them for the year 93.
  void InstallSampleChart() {
    // The five files of chart 3, hence the extension. They have to be in place before
    // LoadWholeChart reads them, and the parameter record is written before the chart.
    for (const char* kind : {"KT", "BI", "VB", "UP", "ST"}) {
      const std::string name = std::string(kind) + ".3";
      WriteChart(name, chartstest::ReadHostFile(fs::path(VOK_SAMPLE_FILES) / name));
    }
    ASSERT_EQ(installer::WriteParameterRecord(), 1);
    db::DbShutdown();
    testsupport::LoadWholeChart(93, 3);
    ASSERT_TRUE(CheckFindings().empty());
  }

  testsupport::TempDir output_;
  fs::path target_;  // of the last export to a file or directory
  int runs_ = 0;
};

TEST_F(ExportTest, TheSampleChartInEveryFormatHoldsWhatTheDumpShows) {
  InstallSampleChart();
  const Result dump = Vokdb({"dump", File()});
  ASSERT_EQ(dump.status, vokdb::kExitOk) << dump.err;
  const std::vector<Dumped> records = ParseDump(dump.out);
  std::map<std::string, int> perType;
  std::set<std::pair<std::string, std::string>> keys;  // (key, address) of trees 1 and 2
  for (const Dumped& d : records) {
    ++perType[d.type];
    // Collected from the dump, to be compared with tree 1 of the exported keys.
    keys.emplace(d.key, d.address);
  }
  ASSERT_EQ(perType.size(), 6u) << "KT, BI, VB, UP, ST and SS";
  EXPECT_EQ(perType["KT"], 285);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Result result;
    const Tables tables = Export(format, result);
    EXPECT_EQ(result.status, vokdb::kExitOk) << result.err;
    EXPECT_EQ(tables.size(), perType.size() + 1) << "a table per type and the keys";
    for (const auto& entry : fs::directory_iterator(output_.path())) {
      // The exports have no dot in their names, so a name with one is something left over, such as
      // a temporary file or a journal.
      EXPECT_EQ(entry.path().filename().string().find('.'), std::string::npos)
          << "nothing but the exports beside them: " << entry.path();
    }
    // Just the CSV export makes a directory; for JSON the path is not created and the test is
    // false.
    if (fs::is_directory(target_)) {
      for (const auto& entry : fs::directory_iterator(target_)) {
        EXPECT_TRUE(entry.path().string().ends_with(".csv")) << entry.path();
      }
    }
    for (const auto& [type, count] : perType) {
      EXPECT_EQ(tables.count(type) ? tables.at(type).size() : 0u, std::size_t(count)) << type;
    }
    std::map<std::string, const Cells*> byAddress;
    // Addresses are joined with the table's name, because the keys table has the addresses of the
    // same records. The pointers lead into `tables`, which lives as long as this round of the
    // loop.
    for (const auto& [type, rows] : tables) {
      for (const Cells& row : rows) byAddress[type + " " + row.at("address")] = &row;
    }
    int compared = 0;
    for (const Dumped& d : records) {
      const auto found = byAddress.find(d.type + " " + d.address);
      ASSERT_NE(found, byAddress.end()) << d.type << " " << d.address;
      const Cells& row = *found->second;
      EXPECT_EQ(row.at("bytes"), d.hex);
      // The 2 are the columns address and bytes. The rest must be the dump's fields and the
      // columns for exact values, so a column that the dump does not know is caught.
      EXPECT_EQ(row.size(),
                2 + d.fields.size() + std::count_if(row.begin(), row.end(), [](const auto& c) {
                  return c.first.ends_with(" exact");
                }));
      for (const auto& [name, shown] : d.fields) {
        ASSERT_TRUE(row.count(name)) << name;
        EXPECT_EQ(row.at(name), Exported(shown)) << d.type << " " << d.key << " " << name;
        if (row.count(name + " exact")) {
          EXPECT_EQ(row.at(name + " exact"), "") << "the sample's reals are exact in short";
        }
        ++compared;
      }
    }
    // Guards against a comparison of nothing: 285 accounts with more than 50 fields each give over
    // 14,250 values.
    EXPECT_GT(compared, 285 * 50);
    // The keys: tree 1 of every record, tree 2 of every account.
    const std::vector<Cells>& keyRows = tables.at("keys");
    // Each record has a key in tree 1, and the 285 accounts have a second one in tree 2.
    EXPECT_EQ(keyRows.size(), records.size() + 285);
    std::set<std::pair<std::string, std::string>> tree1;
    for (const Cells& k : keyRows) {
      if (k.at("tree") == "1") tree1.emplace(k.at("key"), k.at("address"));
    }
    std::set<std::pair<std::string, std::string>> trimmed;
    // The dump shows keys with their padding blanks and the export drops them. The quotes put
    // around the key make Exported treat it as a text and trim it.
    for (const auto& [key, address] : keys) trimmed.emplace(Exported("\"" + key + "\""), address);
    EXPECT_EQ(tree1, trimmed);
  }
}

TEST_F(ExportTest, SqlFindsAnAccountByNumberAndByShortNameThroughTheKeyIndexes) {
  InstallSampleChart();
  const fs::path out = output_.path() / "VOKFB.db";
  ASSERT_EQ(Vokdb({"export", File(), "--sqlite", out.string()}).status, vokdb::kExitOk);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  struct Query {
    std::string sql;
    std::vector<std::string> result;
  };
  // In key 1 the year is followed by the account number in six places, so account 1000 of year 93
  // is '93  1000'. The typeof queries check how values are stored, not just how they read: 1776 is
  // a real and needs no exact form, so that column is null.
  const std::vector<Query> queries = {
      {R"(SELECT "account name" FROM KT WHERE "key 1" = '93  1000')", {"Kasse"}},
      {R"(SELECT "key 1" FROM KT WHERE "key 2" = '93KASSE')", {"93  1000"}},
      {R"(SELECT "account name" FROM KT WHERE "key 1" = '93  8400')", {"Erl\xC3\xB6se 19 % USt"}},
      {R"(SELECT "value B" FROM ST WHERE key = 'M19')", {"1776.0"}},
      {R"(SELECT typeof("value B") || typeof("value B exact") FROM ST WHERE key = 'M19')",
       {"realnull"}},
      {R"(SELECT count(*) FROM keys JOIN KT USING (address) WHERE tree = 2)", {"285"}},
      // The parameter record keeps its VAT rates as text ("7 "); they are numbers.
      {R"(SELECT typeof("standard VAT rate") || ' ' || "standard VAT rate" || ' ' ||
                 typeof("reduced VAT rate") || ' ' || "reduced VAT rate" FROM SS)",
       {"integer 15 integer 7"}},
  };
  for (const Query& q : queries) EXPECT_EQ(Column(db, q.sql), q.result) << q.sql;
  for (const char* where : {R"("key 1" = '93  1000')", R"("key 2" = '93KASSE')"}) {
    // Column 3 of a query plan is its description. USING INDEX in it shows that the row is looked
    // up and the table is not read through.
    const std::string plan =
        Column(db, "EXPLAIN QUERY PLAN SELECT * FROM KT WHERE " + std::string(where), 3)[0];
    EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << where << ": " << plan;
  }
  sqlite3_close(db);
}

// One account through the accounts module, with the name and the seven reals of its
// record set at their offsets.
void WriteAccount(const std::string& name, const std::vector<double>& reals) {
  // The order counts: the record is cleared before it is filled, and the key is made after the
  // account number it is built from. Name and reals go straight into the record's bytes.
  settings::SetCurrentYear(93);
  charts::Open(accounts::state);
  accounts::Clear(accounts::state);
  accounts::state.accountNumber = 4711;
  accounts::MakeKey(accounts::state);
  accounts::state.shortName = "B\x9ARO";  // BÜRO
  charts::PutString(accounts::state.record, 22, 25, name);
  for (std::size_t i = 0; i < reals.size(); ++i) {
    // A real takes six bytes and the first is at offset 64, so the third is at 76.
    charts::PutReal(accounts::state.record, 64 + 6 * i, reals[i]);
  }
  charts::Add(accounts::state);
  accounts::Write(accounts::state);
  charts::Close(accounts::state);
  // The export opens the file on its own, so the database is shut down first.
  db::DbShutdown();
}

TEST_F(ExportTest, TextInUtf8QuotedWhereNeededAndRealsExactly) {
  struct RealCase {
    double stored;      // given to the 6-byte real
    const char* real;   // the double it holds, shortest form
    const char* exact;  // its exact value where that is longer; "" none
  };
  // A 6-byte real has 40 significant bits and a double 53. 0.1 has no finite binary form and is
  // cut at the 40th bit, which leaves a long tail of digits, while 19.5 is 10011.1 in binary and
  // fits. The exact column is filled where the shortest form of the double is not its full value.
  const std::vector<RealCase> cases = {
      {0.1, "0.10000000000002274", "0.1000000000000227373675443232059478759765625"},
      {1234.56, "1234.5600000005215", "1234.56000000052154064178466796875"},
      {-0.015, "-0.015000000000000568", "-0.0150000000000005684341886080801486968994140625"},
      {1e30, "9.999999999995347e+29", "999999999999534741748122124288"},
      {99999999.99, "99999999.98999023", "99999999.989990234375"},
      {19.5, "19.5", ""},
      {-2, "-2", ""},
  };
  std::vector<double> reals;
  for (const RealCase& c : cases) reals.push_back(c.stored);
  WriteAccount("B\x81robedarf, \"\x99l\" & Ma\xE1", reals);  // Bürobedarf, "Öl" & Maß
  ASSERT_TRUE(CheckFindings().empty());
  const std::string name = "B\xC3\xBCrobedarf, \"\xC3\x96l\" & Ma\xC3\x9F";
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Result result;
    const Tables tables = Export(format, result);
    ASSERT_EQ(result.status, vokdb::kExitOk) << result.err;
    ASSERT_EQ(tables.at("KT").size(), 1u);
    const Cells& kt = tables.at("KT")[0];
    EXPECT_EQ(kt.at("account name"), name);
    // Key 2 is the year followed by the short name, here with its umlaut in UTF-8.
    EXPECT_EQ(kt.at("key 2"), "93B\xC3\x9CRO");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string column = "real " + std::to_string(i + 1);
      EXPECT_EQ(kt.at(column), cases[i].real) << column;
      EXPECT_EQ(kt.at(column + " exact"), cases[i].exact) << column;
    }
    // How each text format writes a field with a comma and quotes.
    const std::string how = format.name;
    if (how == "json") {
      // JSON puts a backslash before a quote. CSV, below, doubles it and encloses the field; the
      // commas in the search text show that the quotes enclose the whole field.
      EXPECT_NE(result.out.find(
                    "\"account name\": \"B\xC3\xBCrobedarf, \\\"\xC3\x96l\\\" & Ma\xC3\x9F\""),
                std::string::npos)
          << result.out;
    } else if (how == "csv") {
      const std::string text = chartstest::ReadHostFile(target_ / "KT.csv");
      EXPECT_NE(text.find(",\"B\xC3\xBCrobedarf, \"\"\xC3\x96l\"\" & Ma\xC3\x9F\","),
                std::string::npos)
          << text;
    }
  }
}

// ---- Damaged files --------------------------------------------------------------------

// The blocks of a database file, for byte edits.
struct FileBlocks {
  // Block n starts at byte n * 512. Get hands out a copy, so an edit reaches the file image only
  // through Put.
  std::string bytes;
  db::Block Get(std::int64_t n) const {
    db::Block b{};
    std::copy_n(bytes.begin() + n * 512, 512, b.begin());
    return b;
  }
  void Put(std::int64_t n, const db::Block& b) {
    std::copy(b.begin(), b.end(), bytes.begin() + n * 512);
  }
};

using testsupport::SplitLines;

TEST_F(ExportTest, ADamagedFileIsExportedAsFarAsItCanBeReadWithTheCheckersFindings) {
  testsupport::WriteAccounts(dir_.path(), 60);
  ASSERT_TRUE(CheckFindings().empty());
  // The undamaged image. The cases start from a copy of it, so damage does not add up, while
  // `base` serves to look things up.
  const std::string sound = chartstest::ReadHostFile(File());
  std::map<std::uint16_t, std::int64_t> roots;  // of key trees 1 and 2 of the accounts
  {
    dos::File f;
    ASSERT_TRUE(f.Reset("VOKFB", db::kBlockSize));
    for (const db::CheckedTree& t : db::CheckDatabase(f).trees) {
      if (t.typeNumber == 65532) roots[t.keyNumber] = db::BlockOf(t.root);
    }
    f.Close();
    dos::IoResult();
  }
  ASSERT_EQ(roots.size(), 2u);
  FileBlocks base{sound};
  const db::Block root1 = base.Get(roots[1]);
  // The cases that cut off a child need an inner root with leaves below it.
  ASSERT_TRUE(db::IsInner(root1)) << "accounts enough for two levels";
  const std::int64_t leaf = db::BlockOf(db::LeftmostChild(root1));
  // When this leaf cannot be reached, so many keys of tree 1 are missing from the export.
  const int leafEntries = db::EntryCount(base.Get(leaf));
  const db::Address firstRecord = db::EntryValue(base.Get(leaf), 1);
  std::int64_t firstKey2Leaf = roots[2];  // the leftmost leaf of key tree 2
  // Follows the first child down to a leaf. If the root of tree 2 is a leaf itself, the loop does
  // not run.
  for (db::Block b = base.Get(firstKey2Leaf); db::IsInner(b); b = base.Get(firstKey2Leaf)) {
    firstKey2Leaf = db::BlockOf(db::LeftmostChild(b));
  }

  struct Case {
    const char* why;
    std::function<void(FileBlocks&)> damage;
    // Sixty accounts with a key in each of two trees give 60 and 120 in a sound file; the numbers
    // below are these less what the damage hides.
    std::size_t accounts;  // rows of KT
    std::size_t keys;      // rows of the keys table
  };
  const std::vector<Case> cases = {
      {"a key out of order: every account is still there",
       [&](FileBlocks& f) {
         db::Block b = f.Get(leaf);
         const auto key = db::EntryKeyBytes(b, 1);
         // The key's bytes are a view into the block, so the difference of the two pointers is the
         // key's offset.
         b[std::size_t(key.data() - b.data()) + 1] = '9';  // "93" becomes "99", above entry 2
         f.Put(leaf, b);
       },
       60, 120},
      {"a record of another type: that account is missing, its keys are not",
       [&](FileBlocks& f) {
         db::Block b = f.Get(db::BlockOf(firstRecord));
         db::Slot slot;
         ASSERT_TRUE(db::SlotOffset(b, firstRecord, slot));
         // The type number is the last word of the record's content, which starts two bytes into
         // the slot. 65531 in place of the accounts' 65532 takes the record out of KT, while both
         // of its keys still exist.
         db::PutWord(b, slot.offset + 2 + std::size_t(slot.length) - 2, 65531);
         f.Put(db::BlockOf(firstRecord), b);
       },
       59, 120},
      {"a child outside the file: the accounts below it come from key tree 2",
       [&](FileBlocks& f) {
         db::Block b = f.Get(roots[1]);
         // Offset 9 holds the address of the leftmost child. Tree 1 loses the keys of that leaf,
         // but its accounts are still reached through tree 2, so KT stays at 60.
         db::PutAddress(b, 9, db::AddressOf(99999));
         f.Put(roots[1], b);
       },
       60, 120 - std::size_t(leafEntries)},
      {"a child just past the end of the file: the same",
       [&](FileBlocks& f) {
         db::Block b = f.Get(roots[1]);
         // Blocks count from 0, so the file's length in blocks is the first number that does not
         // exist, the tightest case of the one before.
         db::PutAddress(b, 9, db::AddressOf(std::int64_t(f.bytes.size() / 512)));
         f.Put(roots[1], b);
       },
       60, 120 - std::size_t(leafEntries)},
      {"a node that is no node: the same",
       [&](FileBlocks& f) {
         db::Block b = f.Get(leaf);
         b[6] = 'X';
         f.Put(leaf, b);
       },
       60, 120 - std::size_t(leafEntries)},
      {"a duplicate chain that loops: each of its records once, up to the loop",
       [&](FileBlocks& f) {
         // The chain of "93K0" (every tenth account), the first key of the tree: its
         // last slot leads back to the first.
         const db::Block b = f.Get(firstKey2Leaf);
         ASSERT_EQ(db::EntryKey(b, 1), "93K0      ");
         const db::Address head = db::Negated(db::EntryValue(b, 1));
         // A negative address in an entry leads to a chain of slots. In a slot, the second address
         // is negative when another slot follows and positive in the last one.
         for (db::Address slot = head;;) {
           db::Block data = f.Get(db::BlockOf(slot));
           db::Slot s;
           ASSERT_TRUE(db::SlotOffset(data, slot, s));
           const db::Address second = db::GetAddress(data, s.offset + 8);
           if (second.thousandths > 0) {
             // The last slot now points back to the head where it held the address of a record.
             // The key for that record is lost, 119 instead of 120, though tree 1 still finds the
             // account.
             db::PutAddress(data, s.offset + 8, db::Negated(head));
             f.Put(db::BlockOf(slot), data);
             break;
           }
           slot = db::Negated(second);
         }
       },
       60, 119},
      {"a node that no tree reaches, found only by the block pass",
       [&](FileBlocks& f) {
         // The copy repeats keys that tree 1 already has, and the count stays at 120: a stray node
         // is reported but its entries are not exported a second time.
         f.bytes.append(reinterpret_cast<const char*>(base.Get(leaf).data()), 512);
       },
       60, 120},
      {"key tree 2 lost an entry, as a split cut short leaves it",
       [&](FileBlocks& f) {
         db::Block b = f.Get(firstKey2Leaf);
         db::Node node;
         ASSERT_TRUE(db::DecodeNode(b, node));
         // If the last entry led to a chain, removing it would cost more than one key and the 119
         // would be wrong.
         ASSERT_GT(node.entries.back().value.thousandths, 0) << "a key of one record";
         node.entries.pop_back();
         db::EncodeNode(node, b);
         f.Put(firstKey2Leaf, b);
       },
       60, 119},
      {"a key that leads to a record never written",
       [&](FileBlocks& f) {
         db::Block b = f.Get(firstKey2Leaf);
         const int last = db::EntryCount(b);
         ASSERT_GT(db::EntryValue(b, last).thousandths, 0);
         // Slot 250 of a block that exists: the address is well placed but no record is there. The
         // key is still exported, and the account comes through tree 1.
         db::SetEntryValue(b, last, db::AddressOf(db::BlockOf(firstRecord), 250));
         f.Put(firstKey2Leaf, b);
       },
       60, 120},
      {"a record continued into another's slot: the check stops there, the export reads on",
       [&](FileBlocks& f) {
         const db::Block node = f.Get(leaf);
         // Begins at 2 because entry 1 is the record that the damage points to.
         for (int i = 2; i <= db::EntryCount(node); ++i) {
           const db::Address a = db::EntryValue(node, i);
           db::Block data = f.Get(db::BlockOf(a));
           db::Slot slot;
           ASSERT_TRUE(db::SlotOffset(data, a, slot));
           // A positive length means that the record lies whole in its slot; the damage needs one
           // that goes on elsewhere.
           if (slot.length > 0) continue;
           // The address of the next piece stands right behind the bytes that this piece carries.
           db::PutAddress(data, db::SlotContentOffset(slot) + std::size_t(db::PieceCarried(slot)),
                          firstRecord);
           f.Put(db::BlockOf(a), data);
           return;
         }
         FAIL() << "no account of the first leaf in two pieces";
       },
       60, 120},
      {"a key led into the first chain, whose slots it took: its keys read on past the check",
       [&](FileBlocks& f) {
         // The first key of key tree 2 is the chain of "93K0" (six accounts); the last
         // key of that leaf, of one account, now leads to that chain as well.
         db::Block b = f.Get(firstKey2Leaf);
         const int last = db::EntryCount(b);
         ASSERT_LT(db::EntryValue(b, 1).thousandths, 0);
         ASSERT_GT(db::EntryValue(b, last).thousandths, 0);
         // The last key loses its own account and gains the six of the chain: 120 - 1 + 6 = 125
         // keys. Its account is still found through tree 1.
         db::SetEntryValue(b, last, db::EntryValue(b, 1));
         f.Put(firstKey2Leaf, b);
       },
       60, 120 - 1 + 6},
      {"the fixed blocks missing: nothing to export",
       [](FileBlocks& f) { f.bytes.resize(2 * 512); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileBlocks damaged{sound};
    c.damage(damaged);
    testsupport::WriteFile(File(), damaged.bytes);
    // The checker runs on the same damaged file, so the expected findings need not be written out
    // per case.
    const std::vector<std::string> checked = SplitLines(Vokdb({"check", File()}).out);
    const std::set<std::string> findings(checked.begin(), checked.end());
    for (const Format& format : kFormats) {
      SCOPED_TRACE(format.name);
      Result result;
      const Tables tables = Export(format, result);
      EXPECT_EQ(result.status, vokdb::kExitFindings);
      const std::vector<std::string> reported = SplitLines(result.err);
      EXPECT_FALSE(reported.empty());
      // Compared in both directions, so export and check have to report the same set of findings;
      // the order is left open. The 7 is the length of "vokdb: ".
      for (const std::string& line : reported) {
        ASSERT_TRUE(line.starts_with("vokdb: ")) << line;
        EXPECT_TRUE(findings.count(line.substr(7))) << "not as vokdb check says it: " << line;
      }
      const std::set<std::string> said(reported.begin(), reported.end());
      for (const std::string& finding : findings) {
        EXPECT_TRUE(said.count("vokdb: " + finding)) << "vokdb check says, export not: " << finding;
      }
      EXPECT_EQ(tables.count("KT") ? tables.at("KT").size() : 0u, c.accounts);
      EXPECT_EQ(tables.count("keys") ? tables.at("keys").size() : 0u, c.keys);
    }
  }
}

TEST_F(ExportTest, RefusesBadArgumentsAndNeverWritesOverAFile) {
  testsupport::WriteAccounts(dir_.path(), 3);
  ASSERT_TRUE(CheckFindings().empty());
  const fs::path taken = output_.path() / "taken.db", full = output_.path() / "full";
  testsupport::WriteFile(taken, std::string("the user's own file"));
  fs::create_directories(full);
  testsupport::WriteFile(full / "KT.csv", std::string("older"));
  // Links as OUT.db: one nowhere (whose target must not be created), one to a file.
  const fs::path dangling = output_.path() / "dangling.db", linked = output_.path() / "linked.db";
  // A link's relative target is resolved from the link's own directory, so both names lie in
  // output_.
  fs::create_symlink("created-through-the-link.db", dangling);
  fs::create_symlink("taken.db", linked);
  const std::vector<std::vector<std::string>> refused = {
      {"export", File()},
      {"export", File(), "--sqlite"},
      {"export", File(), "--csv", (output_.path() / "a").string(), "--json"},
      {"export", File(), "--json", "--json"},
      {"export", File(), "--xml"},
      {"export", File(), "--sqlite", taken.string()},
      {"export", File(), "--sqlite", dangling.string()},
      {"export", File(), "--sqlite", linked.string()},
      {"export", File(), "--csv", full.string()},
      {"export", (output_.path() / "missing").string(), "--json"},
      {"export", File(), "--sqlite", (output_.path() / "no" / "such" / "x.db").string()},
  };
  // A refusal also has to leave standard output empty, so that a script does not take a partial
  // export for a good one.
  for (const auto& args : refused) {
    SCOPED_TRACE(args.back());
    const Result r = Vokdb(args);
    EXPECT_EQ(r.status, vokdb::kExitUsage);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
  // Standard output that takes nothing: the JSON cannot be written.
  struct Refusing : std::streambuf {
    // The stream buffer has no room of its own, so the first character already goes to overflow
    // and fails, as on a closed output.
    int overflow(int) override { return traits_type::eof(); }
  } refusing;
  std::ostream closed(&refusing);
  std::ostringstream err;
  EXPECT_EQ(vokdb::Run({"export", File(), "--json"}, closed, err), vokdb::kExitUsage);
  EXPECT_NE(err.str().find("standard output"), std::string::npos) << err.str();
  // The refusals left no trace: old contents stand, the links are still links, and neither a
  // link's target, the directory named beside a second format nor missing parent directories were
  // made.
  EXPECT_EQ(chartstest::ReadHostFile(taken), "the user's own file");
  EXPECT_EQ(chartstest::ReadHostFile(full / "KT.csv"), "older");
  EXPECT_FALSE(fs::exists(output_.path() / "created-through-the-link.db"));
  EXPECT_TRUE(fs::is_symlink(dangling) && fs::is_symlink(linked));
  EXPECT_FALSE(fs::exists(output_.path() / "a"));
  EXPECT_FALSE(fs::exists(output_.path() / "no"));
}

// ---- A large file -----------------------------------------------------------------------

// The process's resident memory now ("VmRSS") or at its peak since the last reset
// ("VmHWM"), in KB; -1 when the system does not tell.
long MemoryKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmRSS:   1234 kB"; stol skips the blanks and stops before the unit.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  // On Linux, writing 5 here sets the peak back to the present resident size. The flush sends it
  // to the system before the stream's state is asked.
  clear << "5";
  clear.flush();
  return clear.good();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build, ten times slower and with an allocator that keeps what was freed,
// does the same work on a smaller file and measures no memory.
constexpr int kLarge = 20'000;
#else
constexpr int kLarge = 100'000;
#endif

// A reader that stops early (| head): the built program ends with the status of a file
// it cannot write and says so, never by SIGPIPE (141 in the shell).
TEST_F(ExportTest, AReaderThatStopsEarlyEndsItWithAStatusOfItsOwn) {
  // Enough records that the export is still writing when head has its 100 bytes and leaves.
  testsupport::WriteAccounts(dir_.path(), 3000);
  const std::string status = (output_.path() / "status").string();
  const std::string err = (output_.path() / "err").string();
  for (const char* format : {"--jsonl", "--json"}) {
    SCOPED_TRACE(format);
    const std::string command = "{ '" + std::string(VOKDB_PROGRAM) + "' export '" +
                                (dir_.path() / "VOKFB").string() + "' " + format + " 2>'" + err +
                                "'; echo $? >'" + status + "'; } | head -c 100 >/dev/null";
    // A pipeline has the status of its last command, head, so this 0 says nothing about vokdb. Its
    // own status goes through a file, written by the echo inside the braces.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(chartstest::ReadHostFile(status), std::to_string(vokdb::kExitUsage) + "\n");
    EXPECT_EQ(chartstest::ReadHostFile(err),
              "vokdb: cannot write standard output (the reader has stopped reading?)\n");
  }
  // The dump is held to the same exit status; its message is not compared.
  const std::string command = "{ '" + std::string(VOKDB_PROGRAM) + "' dump '" +
                              (dir_.path() / "VOKFB").string() + "' 2>'" + err + "'; echo $? >'" +
                              status + "'; } | head -c 100 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(chartstest::ReadHostFile(status), std::to_string(vokdb::kExitUsage) + "\n");
  dos::File f;
  ASSERT_TRUE(f.Reset("VOKFB", db::kBlockSize));
  // Breaking off the output must not have touched the database.
  EXPECT_TRUE(db::CheckDatabase(f).Consistent());
  f.Close();
}

TEST_F(ExportTest, AHundredThousandAccountsInMemoryThatDoesNotGrowWithTheFile) {
  // How far the process's memory grew while the export ran, in KB. The smaller file comes
  // first: the larger one may reuse what the first left, but not grow past it.
  std::map<int, long> growth;
  for (int count : {10'000, kLarge}) {
    SCOPED_TRACE(count);
    const fs::path dir = output_.path() / std::to_string(count);
    fs::create_directories(dir);
    testsupport::WriteAccounts(dir, count);
    const fs::path out = dir / "export.db";
    // The peak is reset and the present size taken right before the export, so the memory used to
    // build the database does not count. -1 marks a system that does not tell.
    const bool measured = ResetPeakMemory();
    const long before = MemoryKilobytes("VmRSS");
    ASSERT_EQ(Vokdb({"export", (dir / "VOKFB").string(), "--sqlite", out.string()}).status,
              vokdb::kExitOk);
    growth[count] = measured ? MemoryKilobytes("VmHWM") - before : -1;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(Column(db, "SELECT count(*) FROM KT"),
              std::vector<std::string>{std::to_string(count)});
    // One key per tree for each account.
    EXPECT_EQ(Column(db, "SELECT count(*) FROM keys"),
              std::vector<std::string>{std::to_string(2 * count)});
    // Account 4711 exists at both sizes, so one query shows that contents, umlauts included, and
    // not just counts came through.
    EXPECT_EQ(Column(db, R"(SELECT "account name" FROM KT WHERE "key 1" = '93  4711')"),
              std::vector<std::string>{"Konto 4711 f\xC3\xBCr B\xC3\xBCro"});
    sqlite3_close(db);
  }
#if !defined(__SANITIZE_ADDRESS__)
  if (growth[10'000] >= 0) {
    // Ten times the records in the same memory, give or take a page cache's worth.
    EXPECT_LT(growth[kLarge], growth[10'000] + 2048) << growth[10'000] << " KB for 10,000";
  }
#endif
  // On a terminal a progress line, cleared at the end; none elsewhere.
  const std::string file = (output_.path() / "10000" / "VOKFB").string();
  // The smaller database serves again, since it is large enough for a progress line. The two
  // exports need directories of their own, as a filled one is refused.
  const Result shown = Vokdb({"export", file, "--csv", (output_.path() / "shown").string()}, true);
  EXPECT_NE(shown.err.find("\rvokdb: export: KT, 5000 records"), std::string::npos);
  // Ending on a carriage return leaves the cursor at the start of the cleared line for whatever is
  // printed next.
  EXPECT_TRUE(shown.err.ends_with("\r")) << shown.err;
  EXPECT_TRUE(Vokdb({"export", file, "--csv", (output_.path() / "quiet").string()}).err.empty());
  for (int count : {10'000, kLarge}) {
    // The machine is started anew for each directory, so that the bare name VOKFB opens that
    // directory's database; the exports must have left both consistent.
    headless::Start(testsupport::MachineOn(output_.path() / std::to_string(count)));
    dos::File f;
    ASSERT_TRUE(f.Reset("VOKFB", db::kBlockSize));
    EXPECT_TRUE(db::CheckDatabase(f).Consistent()) << count;
    f.Close();
  }
}

}  // namespace
