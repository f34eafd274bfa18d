// The outputs of "vokdb export": tables of typed rows written as one SQLite file, as
// one CSV file per table, or as JSON. The export decides what goes into each table
// (export.cpp); an output only knows how its format writes a table.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/result.h"

namespace vokdb::exporting {

enum class ColumnType { kInteger, kReal, kText, kBlob };

struct Column {
  std::string name;
  ColumnType type = ColumnType::kText;
};

struct Table {
  int id = 0;        // distinct for every table of one export
  std::string name;  // UTF-8, distinct for every table regardless of letter case
  std::vector<Column> columns;
};

// One cell. Text is UTF-8; a blob holds raw bytes in `text`. A real comes with its
// shortest decimal form that reads back as the same double, which the text formats
// write as they stand.
struct Value {
  ColumnType type = ColumnType::kText;
  bool null = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};
using Row = std::vector<Value>;  // one value per column of the table

// A format. Tables may be open side by side (a record type's table and the keys);
// Begin comes before a table's rows and End after them. Every operation returns false
// after a write error, with the reason in Error(). Abandon removes what the output
// has written so far.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool Begin(const Table& table) = 0;
  virtual bool Write(const Table& table, const Row& row) = 0;
  virtual bool End(const Table& table) = 0;
  // Outputs that know indexes build one on a column of a table after its rows.
  virtual bool Index(const Table& table, const std::string& name, const std::string& column) = 0;
  // Whether the format can have two tables open at once; JSON in one document cannot.
  virtual bool Interleaves() const = 0;
  virtual bool Finish() = 0;
  virtual void Abandon() = 0;
  const std::string& Error() const { return error_; }

 protected:
  std::string error_;
};

// The outputs. The SQLite and CSV outputs fail with the reason when they cannot start:
// the SQLite file or CSV directory must not exist yet (or the directory be empty).
host::Result<std::unique_ptr<Output>> SqliteOutput(const std::string& path);
host::Result<std::unique_ptr<Output>> CsvOutput(const std::string& directory);
std::unique_ptr<Output> JsonOutput(std::ostream& out, bool lines);

// The value as the text formats write it: decimal numbers, blobs as lowercase hex.
std::string ValueText(const Value& v);

}  // namespace vokdb::exporting
