// The text formats of the export: CSV after RFC 4180 (a header line, CR LF line ends,
// a field quoted when it holds a comma, a quote or a line end, quotes doubled; an
// empty field for a null), and JSON as one document or one object a line.
#include <filesystem>
#include <map>
#include <memory>

#include "platform/host_files.h"
#include "tools/vokdb/export_output.h"

namespace vokdb::exporting {

// A null gives empty text, the same as an empty string; JsonValue tests for null beforehand to
// keep the two apart.
std::string ValueText(const Value& v) {
  if (v.null) return {};
  switch (v.type) {
    case ColumnType::kInteger:
      return std::to_string(v.integer);
    case ColumnType::kReal:
    // A real is written from its ready-made decimal form in text; the double itself is not
    // formatted here.
    case ColumnType::kText:
      return v.text;
    case ColumnType::kBlob: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      hex.reserve(2 * v.text.size());
      // Unsigned, so that bytes from 0x80 up give an index within kHex: 0xE1 yields 14 and 1,
      // written "e1".
      for (unsigned char c : v.text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
      }
      return hex;
    }
  }
  return {};
}

namespace {

namespace fs = std::filesystem;

// Text without special characters passes unchanged; a,"b comes out as "a,""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Each table's file is written under a temporary name and takes its name only as a new
// file (never over an entry that appeared meanwhile, nor through a link).
class Csv : public Output {
 public:
  Csv(fs::path directory, bool created) : directory_(std::move(directory)), created_(created) {}

  bool Begin(const Table& table) override {
    auto& file = files_[table.id];
    file = std::make_unique<host_files::Replacement>();
    std::string header;
    for (const Column& c : table.columns) header += (header.empty() ? "" : ",") + CsvField(c.name);
    return Check(*file, file->Open(Path(table)) && file->Write(header + "\r\n"));
  }
  bool Write(const Table& table, const Row& row) override {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += ',';
      line += CsvField(ValueText(row[i]));
    }
    line += "\r\n";
    host_files::Replacement& file = *files_[table.id];
    return Check(file, file.Write(line));
  }
  bool End(const Table& table) override {
    host_files::Replacement& file = *files_[table.id];
    const bool ok = Check(file, file.CommitNew());
    if (ok) written_.push_back(Path(table));
    files_.erase(table.id);
    return ok;
  }
  bool Index(const Table&, const std::string&, const std::string&) override { return true; }
  bool Interleaves() const override { return true; }
  bool Finish() override { return true; }
  void Abandon() override {
    files_.clear();
    std::error_code ec;
    for (const fs::path& path : written_) fs::remove(path, ec);
    if (created_) fs::remove(directory_, ec);
  }

 private:
  std::string Path(const Table& table) const {
    return (directory_ / (table.name + ".csv")).string();
  }
  bool Check(const host_files::Replacement& file, bool ok) {
    if (!ok) error_ = file.Error();
    return ok;
  }

  fs::path directory_;
  bool created_;
  std::map<int, std::unique_ptr<host_files::Replacement>> files_;
  std::vector<fs::path> written_;
};

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += char(c);
    } else if (c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\u00";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
    } else {
      quoted += char(c);
    }
  }
  return quoted + "\"";
}

// Numbers stand bare, while text and the hex digits of blobs become strings.
std::string JsonValue(const Value& v) {
  if (v.null) return "null";
  if (v.type == ColumnType::kInteger || v.type == ColumnType::kReal) return ValueText(v);
  return JsonString(ValueText(v));
}

// One document: an object with an array of row objects for each table. JSON lines:
// each row an object of its own with the table's name as member "table".
class Json : public Output {
 public:
  Json(std::ostream& out, bool lines) : out_(out), lines_(lines) {}

  bool Begin(const Table& table) override {
    if (lines_) return true;
    // The first table opens the document's object and later ones add the comma, so no table needs
    // to know whether another follows.
    out_ << (tables_++ == 0 ? "{\n" : ",\n") << JsonString(table.name) << ": [";
    firstRow_ = true;
    return Check();
  }
  bool Write(const Table& table, const Row& row) override {
    // With lines, a row reads {"table": "T", "a": 1} and stands alone. In a document the separator
    // comes before the row, chosen by firstRow_, so no comma trails the last one.
    std::string line =
        lines_ ? "{\"table\": " + JsonString(table.name) : (firstRow_ ? "\n{" : ",\n{");
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (lines_ || i > 0) line += ", ";
      line += JsonString(table.columns[i].name) + ": " + JsonValue(row[i]);
    }
    line += lines_ ? "}\n" : "}";
    firstRow_ = false;
    out_.write(line.data(), std::streamsize(line.size()));
    return Check();
  }
  bool End(const Table&) override {
    // A table without rows closes at once as [].
    if (!lines_) out_ << (firstRow_ ? "]" : "\n]");
    return Check();
  }
  bool Index(const Table&, const std::string&, const std::string&) override { return true; }
  // In a document, the one open array and the single firstRow_ serve one table at a time.
  bool Interleaves() const override { return lines_; }
  bool Finish() override {
    // Without tables no Begin wrote the opening brace, so it is written here together with the
    // closing one.
    if (!lines_) out_ << (tables_ == 0 ? "{\n}\n" : "\n}\n");
    out_.flush();
    return Check();
  }
  // What has gone to the stream cannot be taken back.
  void Abandon() override {}

 private:
  bool Check() {
    if (out_.fail()) error_ = "cannot write standard output (the reader has stopped reading?)";
    return !out_.fail();
  }

  std::ostream& out_;
  bool lines_;
  int tables_ = 0;
  bool firstRow_ = true;
};

}  // namespace

host::Result<std::unique_ptr<Output>> CsvOutput(const std::string& directory) {
  std::error_code ec;
  const fs::path dir(directory);
  const bool existed = fs::exists(dir, ec);
  if (existed && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
    return host::Fail(directory + ": exists and is not an empty directory");
  }
  if (!existed && !fs::create_directories(dir, ec)) {
    return host::Fail(directory + ": cannot be created (" + ec.message() + ")");
  }
  return std::unique_ptr<Output>(std::make_unique<Csv>(dir, !existed));
}

std::unique_ptr<Output> JsonOutput(std::ostream& out, bool lines) {
  return std::make_unique<Json>(out, lines);
}

}  // namespace vokdb::exporting
