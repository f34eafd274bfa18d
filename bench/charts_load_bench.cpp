// Loading a chart of accounts as the installer does, the database closed and reopened
// after every line: LoadAccounts over an accounts file of N lines into a fresh package
// database, and, when the build made the sample distribution, all five files of each
// sample chart in the installer's order, each with the journal (the second argument
// 1) and without it (0), and with the durability setting (2). Reported as lines per
// second. Run it under `strace -c -f` to count the system calls per stored line (see
// docs/performance.md).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/engine.h"
#include "database/journal.h"
#include "format/settings.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/screen.h"
#include "tests/support/whole_chart.h"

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

// A machine started afresh over drive C without a database, as at an installation:
// mode 0 without the journal, 1 with it, 2 with it and the durability setting.
void FreshMachine(std::int64_t mode) {
  fs::remove(Directory() / "VOKFB");
  fs::remove(Directory() / "VOKFB.JNL");
  headless::Settings machine;
  machine.drives = {{'C', {Directory().string()}}};
  machine.durable = mode == 2;
  headless::Start(machine);
  db::SetJournalEnabled(mode != 0);
  db::DbInit();
  screen::StartUp();
  settings::SetDatabaseName("VOKFB");
}

void LoadAccounts(benchmark::State& st) {
  const int lines = static_cast<int>(st.range(0));
  WriteAccounts(lines);
  for (auto _ : st) {
    st.PauseTiming();
    FreshMachine(st.range(1));
    std::uint8_t year = 93, chart = 3;
    st.ResumeTiming();
    charts::LoadAccounts(year, chart);
  }
  st.SetItemsProcessed(st.iterations() * lines);
  st.counters["lines"] = lines;
}

BENCHMARK(LoadAccounts)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond);

#ifdef VOK_SAMPLE_FILES
// The five chart data files of sample chart `st.range(0)`, balance structure included.
void LoadSampleChart(benchmark::State& st) {
  std::uint8_t chart = static_cast<std::uint8_t>(st.range(0));
  std::int64_t lines = 0;
  for (const char* kind : {"KT", "BI", "VB", "UP", "ST"}) {
    const std::string name = std::string(kind) + "." + std::to_string(chart);
    fs::copy_file(fs::path(VOK_SAMPLE_FILES) / name, Directory() / name,
                  fs::copy_options::overwrite_existing);
    std::ifstream in(Directory() / name, std::ios::binary);
    for (std::string line; std::getline(in, line);) ++lines;
  }
  for (auto _ : st) {
    st.PauseTiming();
    FreshMachine(st.range(1));
    st.ResumeTiming();
    testsupport::LoadWholeChart(93, chart);
  }
  st.SetItemsProcessed(st.iterations() * lines);
  st.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(LoadSampleChart)->ArgsProduct({{3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
