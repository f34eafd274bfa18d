// The database engine against SQLite on one machine in one run: inserting N records
// of 64 or 268 bytes under one key, finding each by key, reading all in key order, and
// deleting them. SQLite gets one table with a primary key, every statement in its own
// transaction and synchronous=OFF, so that both sides write through to the file
// system without syncing. Each phase runs on a file prepared outside the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "database/engine.h"
#include "platform/dos.h"
#include "platform/headless.h"

namespace {

namespace fs = std::filesystem;

enum class Phase { kInsert, kFind, kScan, kDelete };

const fs::path& Directory() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vokbench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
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

struct EngineFile {
  dos::File f;
  db::RecordTypeDesc desc;
  void Open(int length) {
    headless::Settings settings;
    settings.drives = {{'C', {Directory().string()}}};
    headless::Start(settings);
    fs::remove(Directory() / "VOKFB");
    db::DbInit();
    db::DbCreate(f, "VOKFB");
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

void EnginePhase(benchmark::State& state, Phase phase) {
  const int n = static_cast<int>(state.range(0));
  const int length = static_cast<int>(state.range(1));
  const std::vector<std::string> keys = Keys(n);
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(length));
  for (auto _ : state) {
    state.PauseTiming();
    EngineFile e;
    e.Open(length);
    if (phase != Phase::kInsert) {
      for (const std::string& k : keys) e.Insert(k, Record(k, length));
    }
    state.ResumeTiming();
    for (int i = 0; i < n && phase != Phase::kScan; ++i) {
      const std::string& k = keys[static_cast<std::size_t>(i)];
      if (phase == Phase::kInsert) {
        e.Insert(k, Record(k, length));
      } else if (db::DbFind(e.f, e.desc, 1, k)) {
        db::DbRead(e.f, e.desc, rec);
        if (phase == Phase::kDelete) {
          db::DbDeleteKey(e.f, e.desc, 1, k);
          db::DbDelete(e.f, e.desc);
        }
      } else {
        state.SkipWithError("key not found");
      }
    }
    if (phase == Phase::kScan) {
      std::string key;
      int seen = 0;
      while (db::DbFindNext(e.f, e.desc, 1, key)) {
        db::DbRead(e.f, e.desc, rec);
        ++seen;
      }
      if (seen != n) state.SkipWithError("scan incomplete");
    }
    state.PauseTiming();
    e.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- SQLite ---------------------------------------------------------------------------

struct SqliteFile {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* remove = nullptr;
  void Open() {
    const fs::path path = Directory() / "bench.sqlite";
    fs::remove(path);
    fs::remove(Directory() / "bench.sqlite-journal");
    sqlite3_open(path.string().c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB);", nullptr,
                 nullptr, nullptr);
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
    if (row) {
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
      rc = sqlite3_step(s);
    }
    sqlite3_reset(s);
    return row || rc == SQLITE_DONE;
  }
};

void SqlitePhase(benchmark::State& state, Phase phase) {
  const int n = static_cast<int>(state.range(0));
  const int length = static_cast<int>(state.range(1));
  const std::vector<std::string> keys = Keys(n);
  for (auto _ : state) {
    state.PauseTiming();
    SqliteFile s;
    s.Open();
    if (phase != Phase::kInsert) {
      for (const std::string& k : keys) {
        const auto rec = Record(k, length);
        SqliteFile::Step(s.insert, k, &rec);
      }
    }
    state.ResumeTiming();
    for (int i = 0; i < n && phase != Phase::kScan; ++i) {
      const std::string& k = keys[static_cast<std::size_t>(i)];
      if (phase == Phase::kInsert) {
        const auto rec = Record(k, length);
        SqliteFile::Step(s.insert, k, &rec);
      } else if (phase == Phase::kFind) {
        SqliteFile::Step(s.find, k);
      } else {
        SqliteFile::Step(s.find, k);
        SqliteFile::Step(s.remove, k);
      }
    }
    if (phase == Phase::kScan) {
      sqlite3_stmt* scan = nullptr;
      sqlite3_prepare_v2(s.db, "SELECT k, v FROM t ORDER BY k", -1, &scan, nullptr);
      int seen = 0;
      while (sqlite3_step(scan) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_blob(scan, 1));
        ++seen;
      }
      sqlite3_finalize(scan);
      if (seen != n) state.SkipWithError("scan incomplete");
    }
    state.PauseTiming();
    s.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 100000}) {
    for (int length : {64, 268}) b->Args({n, length});
  }
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

BENCHMARK_CAPTURE(EnginePhase, insert, Phase::kInsert)->Apply(Sizes);
BENCHMARK_CAPTURE(SqlitePhase, insert, Phase::kInsert)->Apply(Sizes);
BENCHMARK_CAPTURE(EnginePhase, find, Phase::kFind)->Apply(Sizes);
BENCHMARK_CAPTURE(SqlitePhase, find, Phase::kFind)->Apply(Sizes);
BENCHMARK_CAPTURE(EnginePhase, scan, Phase::kScan)->Apply(Sizes);
BENCHMARK_CAPTURE(SqlitePhase, scan, Phase::kScan)->Apply(Sizes);
BENCHMARK_CAPTURE(EnginePhase, delete, Phase::kDelete)->Apply(Sizes);
BENCHMARK_CAPTURE(SqlitePhase, delete, Phase::kDelete)->Apply(Sizes);

BENCHMARK_MAIN();
