// Installations on two machines over one package database on the GlusterFS volume:
// in each round two real installs (or an install and an update), one from each machine,
// and seven chart loads (the database work of an installation, chart_worker, over the
// first accounts of the sample chart) run at once, each chart load for a year of its own.
// After every round the file passes the structural check and holds every account of
// every year loaded, on the volume in GlusterFS's database profile mounted as it comes
// and with direct I/O.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"
#include "tests/machines/testbed.h"

namespace {

namespace fs = std::filesystem;
using machines::Outcome, machines::TestBed;

constexpr int kAccountsPerYear = 285;  // lines of the sample's KT.3
constexpr int kWorkerAccounts = 60;    // the first lines of it, which each worker loads
constexpr int kRounds = 3;

std::string Answers(const std::string& name, int year, bool update) {
  const std::string file = e2e::MakeTempDir(name) + "/answers.txt";
  e2e::WriteHostFile(file, std::string("TARGET = C:\\VOKFB\n") +
                               (update ? "" : "OVERWRITE = J\nCHART = SKR03\nBALANCE = J\n") +
                               "YEAR = " + std::to_string(year) + "\nPRINTER = N\n");
  return file;
}

std::map<int, int> AccountsByYear(const std::string& database) {
  std::map<int, int> years;
  for (const e2e::StoredRecord& r : e2e::StoredRecords(database, "KT")) {
    ++years[std::stoi(r.key.substr(0, 2))];
  }
  return years;
}

class Installs : public ::testing::TestWithParam<const char*> {};

TEST_P(Installs, RoundsOfInstallsAndChartLoadsOnTwoMachines) {
  TestBed bed(2);
  if (bed.Skipped()) GTEST_SKIP() << bed.Why();
  ASSERT_TRUE(bed.Ready());
  const std::string c = bed.Share(GetParam()) + "/C";
  const std::string database = bed.Brick(GetParam()) + "/C/VOKFB/VOKFB";
  const std::map<std::string, std::string> locks;  // none: the lock file beside the database
  ASSERT_EQ(bed.Run(1, {"mkdir", "-p", c + "/CHARTS"}).status, 0);
  // The workers' accounts: the first of the sample chart's.
  const std::string head = "head -n " + std::to_string(kWorkerAccounts) + " '" + VOK_SAMPLE_FILES +
                           "/KT.3' >'" + c + "/CHARTS/KT.3'";
  ASSERT_EQ(bed.Run(1, {"sh", "-c", head}).status, 0);

  auto program = [&](const std::string& name, int year, bool update) {
    std::map<std::string, std::string> env = locks;
    env["VOK_ANSWERS"] = Answers(name, year, update);
    env["VOK_DRIVES"] =
        e2e::SampleDrive(update ? VOK_SAMPLE_UPDATE : VOK_SAMPLE_INSTALL, name) + ";C=" + c;
    return std::pair(std::vector<std::string>{update ? VOK_UPDATE_PROGRAM : VOK_INSTALL_PROGRAM},
                     env);
  };
  const auto [first, firstEnv] = program("first", 90, false);
  const Outcome installed = bed.Run(1, first, firstEnv, c);
  ASSERT_EQ(installed.status, 0) << installed.output;

  std::map<int, int> expected = {{90, kAccountsPerYear}};
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> pids;
    const int year = 90 + round;
    const auto [argv, env] = program("round" + std::to_string(round), year, false);
    pids.push_back(bed.Start(1 + round % 2, argv, env, c));
    expected[year] = kAccountsPerYear;
    // An update (odd rounds) or a second install from the other machine at the same
    // time: the two take turns with the staging.
    const bool update = round % 2 == 1;
    const auto [otherArgv, otherEnv] = program("other" + std::to_string(round), year + 4, update);
    pids.push_back(bed.Start(2 - round % 2, otherArgv, otherEnv, c));
    if (!update) expected[year + 4] = kAccountsPerYear;
    for (int k = 1; k < 8; ++k) {
      const int workerYear = 10 * round + k;
      pids.push_back(bed.Start(1 + (round + k) % 2,
                               {CHART_WORKER, c, "\\CHARTS", std::to_string(workerYear)}, locks,
                               c));
      expected[workerYear] = kWorkerAccounts;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Outcome> outcomes = bed.Wait(pids, std::chrono::seconds(240));
    std::printf("round %d: %.1f s\n", round,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      EXPECT_EQ(outcomes[i].status, 0)
          << "program " << i << ":\n"
          << outcomes[i].output
          << (i < 2 ? e2e::ReadHostFile(bed.Brick(GetParam()) + "/C/VOKFB/INSTALL.LOG") : "");
    }
    std::string findings;
    for (const std::string& f : e2e::CheckDatabaseFile(database)) findings += f + "\n";
    ASSERT_EQ(findings, "");
    EXPECT_EQ(AccountsByYear(database), expected);
  }
  // An update from the other machine, alone: the update takes any change of the
  // database while its decompression runs for the decompression's doing.
  const auto [updateArgv, updateEnv] = program("update", 99, true);
  const Outcome updated = bed.Run(2, updateArgv, updateEnv, c);
  EXPECT_EQ(updated.status, 0) << updated.output;
  std::string findings;
  for (const std::string& f : e2e::CheckDatabaseFile(database)) findings += f + "\n";
  EXPECT_EQ(findings, "");
  EXPECT_EQ(AccountsByYear(database), expected);
}

INSTANTIATE_TEST_SUITE_P(Volumes, Installs,
                         ::testing::Values(machines::kDatabaseProfile, machines::kDirectMount),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
