// Loading a chart of accounts as the installer does: LoadAccounts over an accounts
// file of N lines into a fresh package database, the database closed and reopened
// after every line. Reported as lines per second. Run it under `strace -c -f` to
// count the system calls per stored line (see the README).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "charts/accounts.h"
#include "database/engine.h"
#include "format/settings.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/screen.h"

namespace {

namespace fs = std::filesystem;

// Drive C, as deep below a temporary directory as the default drive C lies below the
// home directory (.local/share/vok/C): the cost of a path lookup grows with it.
const fs::path& Directory() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vokchartbench-XXXXXX").string();
    const fs::path c = fs::path(mkdtemp(pattern.data())) / ".local" / "share" / "vok" / "C";
    fs::create_directories(c);
    return c;
  }();
  return dir;
}

// An accounts file of `lines` accounts with distinct numbers and short names.
void WriteAccounts(int lines) {
  std::ofstream out(Directory() / "KT.3", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < lines; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "A%6dK%07dBKonto %-19dJNNNN       1 42\r\n", i + 1, i, i);
    out << line;
  }
}

void LoadAccounts(benchmark::State& st) {
  const int lines = static_cast<int>(st.range(0));
  WriteAccounts(lines);
  for (auto _ : st) {
    st.PauseTiming();
    fs::remove(Directory() / "VOKFB");
    headless::Settings machine;
    machine.drives = {{'C', {Directory().string()}}};
    headless::Start(machine);
    db::DbInit();
    screen::StartUp();
    settings::state.DatabaseName = "VOKFB";
    std::uint8_t year = 93, chart = 3;
    st.ResumeTiming();
    charts::LoadAccounts(year, chart);
  }
  st.SetItemsProcessed(st.iterations() * lines);
  st.counters["lines"] = lines;
}

BENCHMARK(LoadAccounts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
