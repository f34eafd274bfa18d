// The export into a new SQLite file through SQLite's own library: every table and
// index in one transaction, into a file of a temporary name beside OUT.db that takes
// the name OUT.db only when it is complete and only while no entry of that name exists
// (a dangling link included); after an error it is removed, and OUT.db never appears.
#include <sqlite3.h>

#include <map>

#include "platform/host_files.h"
#include "tools/vokdb/export_output.h"

namespace vokdb::exporting {
namespace {

// Doubles each quote inside the name, so a"b becomes "a""b" and a table, column or index name may
// hold blanks, quotes or SQL keywords.
std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

const char* SqlType(ColumnType t) {
  switch (t) {
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kReal:
      return "REAL";
    case ColumnType::kText:
      return "TEXT";
    case ColumnType::kBlob:
      return "BLOB";
  }
  return "";
}

class Sqlite : public Output {
 public:
  explicit Sqlite(std::string path) : path_(std::move(path)) {}
  // SQLite writes the temporary file itself, by its name: a link put in its place
  // meanwhile is refused. The rollback journal stays in memory, so that nothing but
  // that file is written beside OUT.db.
  ~Sqlite() override { Close(); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  bool Open() {
    if (!file_.Open(path_)) {
      error_ = file_.Error();
      return false;
    }
    if (sqlite3_open_v2(file_.TemporaryPath().c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
      return Failed();
    }
    return Execute("PRAGMA journal_mode=MEMORY") && Execute("BEGIN");
  }

  bool Begin(const Table& table) override {
    std::string create = "CREATE TABLE " + Quoted(table.name) + " (";
    std::string insert = "INSERT INTO " + Quoted(table.name) + " VALUES (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const Column& c = table.columns[i];
      create += (i > 0 ? ", " : "") + Quoted(c.name) + " " + SqlType(c.type);
      insert += i > 0 ? ", ?" : "?";
    }
    if (!Execute(create + ")")) return false;
    // A reference into the map, so that preparing stores the statement where Write, End and Close
    // look for it.
    sqlite3_stmt*& statement = inserts_[table.id];
    return sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &statement, nullptr) == SQLITE_OK ||
           Failed();
  }

  bool Write(const Table& table, const Row& row) override {
    sqlite3_stmt* statement = inserts_[table.id];
    for (std::size_t i = 0; i < row.size(); ++i) {
      const Value& v = row[i];
      // SQLite numbers parameters from 1, so column 0 binds to parameter 1.
      const int n = int(i) + 1;
      int result = SQLITE_OK;
      if (v.null) {
        result = sqlite3_bind_null(statement, n);
      } else if (v.type == ColumnType::kInteger) {
        result = sqlite3_bind_int64(statement, n, v.integer);
      } else if (v.type == ColumnType::kReal) {
        result = sqlite3_bind_double(statement, n, v.real);
      } else if (v.type == ColumnType::kBlob) {
        // SQLITE_STATIC makes no copy, so the row's bytes must stay put until the step below has
        // run. An empty string still has a non-null data pointer and is stored as an empty value,
        // not as NULL.
        result = sqlite3_bind_blob(statement, n, v.text.data(), int(v.text.size()), SQLITE_STATIC);
      } else {
        result = sqlite3_bind_text(statement, n, v.text.data(), int(v.text.size()), SQLITE_STATIC);
      }
      if (result != SQLITE_OK) return Failed();
    }
    const int stepped = sqlite3_step(statement);
    // Without the reset the next row's binds would be refused. It keeps the old bindings, so each
    // row must bind every column.
    sqlite3_reset(statement);
    return stepped == SQLITE_DONE || Failed();
  }

  bool End(const Table& table) override {
    sqlite3_finalize(inserts_[table.id]);
    inserts_.erase(table.id);
    return true;
  }

  bool Index(const Table& table, const std::string& name, const std::string& column) override {
    return Execute("CREATE INDEX " + Quoted(name) + " ON " + Quoted(table.name) + " (" +
                   Quoted(column) + ")");
  }

  bool Interleaves() const override { return true; }

  bool Finish() override {
    const bool committed = Execute("COMMIT") && Close();
    if (committed && !file_.CommitNew()) {
      error_ = host_files::Exists(path_) ? path_ + ": exists already" : file_.Error();
      return false;
    }
    return committed;
  }

  // The temporary file goes with file_.
  void Abandon() override { Close(); }

 private:
  bool Execute(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Failed();
  }
  // Always returns false, so callers can chain it after a test with ||.
  bool Failed() {
    error_ = path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened");
    return false;
  }
  // Statements go first, because sqlite3_close_v2 keeps a connection alive while any remain. A
  // second call finds nothing left and returns true, so the destructor may follow Finish or
  // Abandon.
  bool Close() {
    for (auto& [id, statement] : inserts_) sqlite3_finalize(statement);
    inserts_.clear();
    const bool closed = db_ == nullptr || sqlite3_close_v2(db_) == SQLITE_OK;
    if (!closed && error_.empty()) error_ = path_ + ": cannot be closed";
    db_ = nullptr;
    return closed;
  }

  std::string path_;
  host_files::Replacement file_;
  sqlite3* db_ = nullptr;
  std::map<int, sqlite3_stmt*> inserts_;
};

}  // namespace

host::Result<std::unique_ptr<Output>> SqliteOutput(const std::string& path) {
  if (host_files::Exists(path)) return host::Fail(path + ": exists already");
  auto output = std::make_unique<Sqlite>(path);
  if (!output->Open()) {
    const std::string error = output->Error();
    output->Abandon();
    return host::Fail(error);
  }
  return std::unique_ptr<Output>(std::move(output));
}

}  // namespace vokdb::exporting
