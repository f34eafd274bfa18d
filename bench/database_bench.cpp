// The database engine against SQLite on one machine in one run, in two like-for-like
// configurations:
//   (a) both with their locks and their crash safety: the engine with its default lock
//       service (the lock file beside the database) and its journal; SQLite with
//       its file locks and its rollback journal;
//   (b) both without locks and journals: the engine with VOK_LOCKS=none; SQLite with
//       the VFS that takes no file locks and journal_mode=OFF.
// synchronous=OFF on both sides everywhere, so neither waits for the disk; SQLite's
// table is WITHOUT ROWID, a B-tree on the key as the engine's key tree is.
//
// Records: inserting N records of 64 or 268 bytes under one key, finding and reading
// each by key, reading all in key order, and finding and deleting each. Every
// statement is its own transaction, as every engine call is its own change. Chart
// loading: a 10,000-line accounts file through the package's loader, which opens the
// database, looks the account up, stores it and closes again for every line, against
// SQLite doing the same per-line open, find, insert and close.
//
// Each cell runs both sides back to back in every iteration; the tables give the
// smallest and the median of the iterations' ratios.
//
//   database_bench [--iterations N] [--records N[,N...]] [--phases P[,P...]] [--no-chart]
//     N = 5 iterations; records 1,000 and 100,000; --quick is --records 1000; phases
//     insert, find, scan, delete (all by default); --no-chart leaves the chart table out.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "charts/accounts.h"
#include "database/engine.h"
#include "database/journal.h"
#include "format/settings.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/screen.h"

namespace {

namespace fs = std::filesystem;

// The engine's journal: configuration (a) runs with it, so that both sides of (a) are
// crash-safe, and (b) without it.
constexpr bool kEngineHasJournal = true;
void SetEngineJournal(bool on) {
  db::SetJournalEnabled(on);
}

struct Config {
  const char* name;
  std::string engineLocks;  // the lock setting, as VOK_LOCKS
  bool engineJournal;
  const char* sqliteVfs;      // nullptr: the default VFS with its file locks
  const char* sqliteJournal;  // journal_mode
};

const Config kConfigs[] = {
    {"(a)", "", kEngineHasJournal, nullptr, "DELETE"},
    {"(b)", "none", false, "unix-none", "OFF"},
};

enum class Phase { kInsert, kFind, kScan, kDelete };
const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::kInsert:
      return "insert";
    case Phase::kFind:
      return "find + read";
    case Phase::kScan:
      return "scan in key order";
    case Phase::kDelete:
      return "find + delete";
  }
  return "";
}

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const fs::path& Directory() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vokbench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "database_bench: %s\n", what.c_str());
  std::exit(1);
}

// Keys in a shuffled order, so that inserts and deletes land all over the tree.
std::vector<std::string> Keys(int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::vector<std::string> keys;
  for (int i : order) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", i * 7);
    keys.push_back(text);
  }
  return keys;
}

std::vector<std::uint8_t> Record(const std::string& key, int length) {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(length), 0x5A);
  rec[0] = static_cast<std::uint8_t>(key.size());
  std::copy(key.begin(), key.end(), rec.begin() + 1);
  return rec;
}

// ---- Engine ---------------------------------------------------------------------------

void StartMachine(const Config& config) {
  headless::Settings settings;
  settings.drives = {{'C', {Directory().string()}}};
  settings.locks = config.engineLocks;
  headless::Start(settings);
  db::DbInit();
  SetEngineJournal(config.engineJournal);
}

struct EngineFile {
  dos::File f;
  db::RecordTypeDesc desc;
  void Open(const Config& config, int length) {
    StartMachine(config);
    if (!db::DbOpen(f, "VOKFB") && !db::DbCreate(f, "VOKFB")) Fail("no engine file");
    db::DbOpenType(f, desc, "BENCH", static_cast<std::uint16_t>(length));
  }
  void Close() {
    db::DbCloseType(desc);
    db::DbClose(f);
    db::DbShutdown();
  }
  void Insert(const std::string& key, const std::vector<std::uint8_t>& rec) {
    db::DbAllocate(f, desc);
    db::DbInsertKey(f, desc, 1, key, desc.positions[0]);
    db::DbWrite(f, desc, rec);
  }
};

void EngineWork(EngineFile& e, Phase phase, const std::vector<std::string>& keys, int length) {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(length));
  if (phase == Phase::kScan) {
    std::string key;
    std::size_t seen = 0;
    while (db::DbFindNext(e.f, e.desc, 1, key)) {
      db::DbRead(e.f, e.desc, rec);
      ++seen;
    }
    if (seen != keys.size()) Fail("engine scan incomplete");
    return;
  }
  for (const std::string& k : keys) {
    if (phase == Phase::kInsert) {
      e.Insert(k, Record(k, length));
    } else if (db::DbFind(e.f, e.desc, 1, k)) {
      db::DbRead(e.f, e.desc, rec);
      if (phase == Phase::kDelete) {
        db::DbDeleteKey(e.f, e.desc, 1, k);
        db::DbDelete(e.f, e.desc);
      }
    } else {
      Fail("engine key not found");
    }
  }
}

// ---- SQLite ---------------------------------------------------------------------------

sqlite3* OpenSqlite(const Config& config, const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      config.sqliteVfs) != SQLITE_OK) {
    Fail("no SQLite file");
  }
  const std::string pragmas =
      std::string("PRAGMA synchronous=OFF; PRAGMA journal_mode=") + config.sqliteJournal + ";";
  sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
  return db;
}

struct SqliteFile {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* remove = nullptr;
  void Open(const Config& config, const fs::path& path) {
    db = OpenSqlite(config, path);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM t WHERE k = ?", -1, &remove, nullptr);
  }
  void Close() {
    sqlite3_finalize(insert);
    sqlite3_finalize(find);
    sqlite3_finalize(remove);
    sqlite3_close(db);
  }
  // Every statement outside an explicit transaction is a transaction of its own.
  static bool Step(sqlite3_stmt* s, const std::string& key,
                   const std::vector<std::uint8_t>* value = nullptr) {
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (value != nullptr) {
      sqlite3_bind_blob(s, 2, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
    }
    int rc = sqlite3_step(s);
    const bool row = rc == SQLITE_ROW;
    if (row) rc = sqlite3_step(s);
    sqlite3_reset(s);
    return row || rc == SQLITE_DONE;
  }
};

void SqliteWork(SqliteFile& s, Phase phase, const std::vector<std::string>& keys, int length) {
  if (phase == Phase::kScan) {
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT k, v FROM t ORDER BY k", -1, &scan, nullptr);
    std::size_t seen = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      if (sqlite3_column_blob(scan, 1) != nullptr) ++seen;
    }
    sqlite3_finalize(scan);
    if (seen != keys.size()) Fail("SQLite scan incomplete");
    return;
  }
  for (const std::string& k : keys) {
    if (phase == Phase::kInsert) {
      const auto rec = Record(k, length);
      if (!SqliteFile::Step(s.insert, k, &rec)) Fail("SQLite insert failed");
    } else {
      SqliteFile::Step(s.find, k);
      if (phase == Phase::kDelete) SqliteFile::Step(s.remove, k);
    }
  }
}

// ---- The records table ----------------------------------------------------------------

struct Ratios {
  std::vector<double> values;  // SQLite's time / the engine's, one per iteration
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
};

// Files filled with the records once, copied afresh for every timed phase but the
// inserts, which start from an empty file.
struct Prepared {
  fs::path engine, sqlite;
};

Prepared Prepare(const Config& config, const std::vector<std::string>& keys, int length) {
  const std::string tag = std::string(config.name + 1, 1) + "-" + std::to_string(keys.size()) +
                          "-" + std::to_string(length);
  Prepared p{Directory() / ("engine-" + tag), Directory() / ("sqlite-" + tag)};
  // Laid out once for every phase that reads them (each phase works on a copy).
  if (fs::exists(p.engine) && fs::exists(p.sqlite)) return p;
  fs::remove(Directory() / "VOKFB");
  EngineFile e;
  e.Open(config, length);
  EngineWork(e, Phase::kInsert, keys, length);
  e.Close();
  fs::rename(Directory() / "VOKFB", p.engine);
  fs::remove(p.sqlite);
  SqliteFile s;
  s.Open(config, p.sqlite);
  SqliteWork(s, Phase::kInsert, keys, length);
  s.Close();
  return p;
}

void Lay(const fs::path& from, const fs::path& to) {
  fs::remove(to);
  fs::remove(to.string() + "-journal");
  if (!from.empty()) fs::copy_file(from, to);
}

double TimeEngine(const Config& config, Phase phase, const Prepared& p,
                  const std::vector<std::string>& keys, int length) {
  Lay(phase == Phase::kInsert ? fs::path() : p.engine, Directory() / "VOKFB");
  EngineFile e;
  e.Open(config, length);
  const double t = Seconds([&] { EngineWork(e, phase, keys, length); });
  e.Close();
  return t;
}

double TimeSqlite(const Config& config, Phase phase, const Prepared& p,
                  const std::vector<std::string>& keys, int length) {
  const fs::path path = Directory() / "work.sqlite";
  Lay(phase == Phase::kInsert ? fs::path() : p.sqlite, path);
  SqliteFile s;
  s.Open(config, path);
  const double t = Seconds([&] { SqliteWork(s, phase, keys, length); });
  s.Close();
  return t;
}

std::string Thousands(long n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return digits;
}

void RecordsTable(int iterations, const std::vector<int>& sizes, const std::vector<Phase>& phases) {
  std::printf("| work | records | (a) min | (a) median | (b) min | (b) median |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Phase phase : phases) {
    for (const int n : sizes) {
      for (const int length : {64, 268}) {
        const std::vector<std::string> keys = Keys(n);
        std::printf("| %s | %s x %d B |", PhaseName(phase), Thousands(n).c_str(), length);
        for (const Config& config : kConfigs) {
          const Prepared p = phase == Phase::kInsert ? Prepared{} : Prepare(config, keys, length);
          Ratios r;
          for (int i = 0; i < iterations; ++i) {
            const double engine = TimeEngine(config, phase, p, keys, length);
            const double sqlite = TimeSqlite(config, phase, p, keys, length);
            r.values.push_back(sqlite / engine);
          }
          std::printf(" %.2f | %.2f |", r.Min(), r.Median());
          std::fflush(stdout);
        }
        std::printf("\n");
      }
    }
  }
}

// ---- Chart loading --------------------------------------------------------------------

constexpr int kChartLines = 10000;

void WriteAccounts() {
  std::ofstream out(Directory() / "KT.3", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < kChartLines; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "A%6dK%07dBKonto %-19dJNNNN       1 42\r\n", i + 1, i, i);
    out << line;
  }
}

double LoadThroughTheEngine(const Config& config) {
  fs::remove(Directory() / "VOKFB");
  StartMachine(config);
  screen::StartUp();
  settings::SetDatabaseName("VOKFB");
  std::uint8_t year = 93, chart = 3;
  return Seconds([&] { charts::LoadAccounts(year, chart); });
}

// What the loader does for a line, in SQLite: open the database, look the account up
// by key 1, store the 268-byte record with its keys 1 and 2 when it is new, close.
double LoadThroughSqlite(const Config& config) {
  const fs::path path = Directory() / "chart.sqlite";
  Lay(fs::path(), path);
  sqlite3* db = OpenSqlite(config, path);
  sqlite3_exec(db,
               "CREATE TABLE kt(k1 BLOB PRIMARY KEY, k2 BLOB, rec BLOB) WITHOUT ROWID;"
               "CREATE INDEX kt2 ON kt(k2);",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return Seconds([&] {
    std::ifstream in(Directory() / "KT.3", std::ios::binary);
    std::vector<std::uint8_t> rec(accounts::kRecordLength, ' ');
    for (std::string line; std::getline(in, line);) {
      sqlite3* d = OpenSqlite(config, path);
      sqlite3_stmt* find = nullptr;
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(d, "SELECT rec FROM kt WHERE k1 = ?", -1, &find, nullptr);
      sqlite3_prepare_v2(d, "INSERT INTO kt VALUES(?, ?, ?)", -1, &insert, nullptr);
      const std::string k1 = "93" + line.substr(1, 6);
      const std::string k2 = "93" + line.substr(7, 8);
      std::copy_n(line.begin(), std::min(line.size(), rec.size()), rec.begin());
      sqlite3_bind_blob(find, 1, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) {
        sqlite3_bind_blob(insert, 1, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, k2.data(), static_cast<int>(k2.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 3, rec.data(), static_cast<int>(rec.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) Fail("SQLite chart insert failed");
      }
      sqlite3_finalize(find);
      sqlite3_finalize(insert);
      sqlite3_close(d);
    }
  });
}

void ChartTable(int iterations) {
  WriteAccounts();
  std::printf(
      "\n| chart load, %s lines | engine lines/s (median) | SQLite lines/s (median) | "
      "min | median |\n",
      Thousands(kChartLines).c_str());
  std::printf("|---|---|---|---|---|\n");
  for (const Config& config : kConfigs) {
    Ratios r;
    std::vector<double> engine, sqlite;
    for (int i = 0; i < iterations; ++i) {
      engine.push_back(LoadThroughTheEngine(config));
      sqlite.push_back(LoadThroughSqlite(config));
      r.values.push_back(sqlite.back() / engine.back());
    }
    const auto median = [](std::vector<double> v) { return Ratios{std::move(v)}.Median(); };
    std::printf("| %s | %s | %s | %.2f | %.2f |\n", config.name,
                Thousands(std::lround(kChartLines / median(engine))).c_str(),
                Thousands(std::lround(kChartLines / median(sqlite))).c_str(), r.Min(), r.Median());
    std::fflush(stdout);
  }
}

// "1000,100000" as its numbers; false for anything else, a number below 1 included.
bool ParseSizes(const char* text, std::vector<int>& sizes) {
  sizes.clear();
  for (const char* p = text;;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 10000000) return false;
    sizes.push_back(static_cast<int>(n));
    if (*end == '\0') return true;
    if (*end != ',') return false;
    p = end + 1;
  }
}

}  // namespace

// "find,scan" as its phases; false for an unknown name.
bool ParsePhases(const std::string& text, std::vector<Phase>& phases) {
  phases.clear();
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string name = text.substr(from, comma - from);
    const Phase all[] = {Phase::kInsert, Phase::kFind, Phase::kScan, Phase::kDelete};
    const char* names[] = {"insert", "find", "scan", "delete"};
    const auto it = std::find(std::begin(names), std::end(names), name);
    if (it == std::end(names)) return false;
    phases.push_back(all[it - std::begin(names)]);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

int main(int argc, char** argv) {
  int iterations = 5;
  std::vector<int> sizes{1000, 100000};
  std::vector<Phase> phases{Phase::kInsert, Phase::kFind, Phase::kScan, Phase::kDelete};
  bool chart = true;
  for (int i = 1; i < argc; ++i) {
    bool ok = true;
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      sizes = {1000};
    } else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
      ok = ParseSizes(argv[++i], sizes);
    } else if (std::strcmp(argv[i], "--phases") == 0 && i + 1 < argc) {
      ok = ParsePhases(argv[++i], phases);
    } else if (std::strcmp(argv[i], "--no-chart") == 0) {
      chart = false;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: database_bench [--iterations N] [--records N[,N...]] "
                   "[--phases P[,P...]] [--no-chart] [--quick]\n");
      return 2;
    }
  }
  // A runtime folder of its own, so that no lock file of the user's other programs is
  // met while this runs (the default keeps the lock file beside the database).
  const fs::path run = Directory() / "run";
  fs::create_directories(run);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  std::printf("SQLite's time / the engine's (above 1: the engine is faster), %d iterations\n\n",
              iterations);
  RecordsTable(iterations, sizes, phases);
  if (chart) ChartTable(iterations);
  fs::remove_all(Directory());
  return 0;
}
