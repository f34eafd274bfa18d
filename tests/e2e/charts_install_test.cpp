// install and update run headless over distributions that ship small charts of
// accounts: the database each run leaves behind (the parameter record, the records of
// the chosen chart, the structural check of VOKFB and VOKFM), a second installation
// over the first, and the update over an installation with each of its ways to fail.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/check.h"
#include "database/real48.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"
#include "tests/support/chart_line.h"
#include "tests/support/machine.h"

namespace {

namespace fs = std::filesystem;
using e2e::CopyTree, e2e::Kit, e2e::Padded, e2e::Questions, e2e::RunInstall, e2e::RunResult,
    e2e::States, e2e::StoredRecord;

struct Chart {
  int number;         // the extension of its files
  const char* label;  // part of its texts, so that a record tells which file it came from
  const char* cash;   // the account number of the cash account, 6 columns
  const char* bank;   // and of the bank account
};

constexpr Chart kCharts[] = {
    {3, "SKR03", "  1000", "  1200"},
    {4, "SKR04", "  1600", "  1800"},
    {5, "IKR", "  2880", "  2800"},
};

// The five chart data files of one chart, a few lines each, in code page 437.
std::map<std::string, std::string> ChartFiles(const Chart& chart) {
  const std::string n = std::to_string(chart.number), label = chart.label;
  std::map<std::string, std::string> files;
  files["KT." + n] =
      testsupport::ChartLine({{1, "A"},
                              {2, chart.cash},
                              {8, "KASSE"},
                              {16, "B"},
                              {17, "Kasse " + label},
                              {42, "JJNNN"},
                              {53, " 1"},
                              {55, " 42"}}) +
      testsupport::ChartLine(
          {{1, "A"}, {2, chart.bank}, {8, "BANK"}, {17, "Bank " + label}, {42, "J"}}) +
      testsupport::ChartLine({{2, "  8400"}, {8, "ERL"}, {17, "Erl\x94se 15 %"}, {53, "12"}});
  files["BI." + n] = testsupport::ChartLine({{1, "B"},
                                             {2, "    120"},
                                             {9, "Aktiva " + label},
                                             {34, "X"},
                                             {35, "J"},
                                             {36, "3"},
                                             {37, "  1,5"},
                                             {43, "    -2"}}) +
                     testsupport::ChartLine({{1, "  7 G"}, {6, "     10"}, {13, "Ertr\x84ge"}});
  files["VB." + n] =
      testsupport::ChartLine(
          {{1, "AV"}, {9, "USt"}, {18, "Ausgang " + label}, {38, "AAA"}, {47, "   16,00"}}) +
      testsupport::ChartLine({{1, "EK"}, {18, "Eingang"}, {82, "   2.5"}});
  files["UP." + n] = testsupport::ChartLine({{1, "15"}, {3, "  15,0"}, {9, "   7,0"}}) +
                     testsupport::ChartLine({{1, "27"}, {3, "    16"}});
  files["ST." + n] = testsupport::ChartLine(
                         {{1, "V01"}, {4, "Vorsteuer " + label}, {24, "  15,0"}, {30, "  1571"}}) +
                     testsupport::ChartLine({{1, "12 M01"}, {7, "Mehrwertsteuer"}, {27, "    15"}});
  return files;
}

// A distribution of install with the chart data files of each chart (DOS name ->
// bytes), one chart after the other.
Kit ChartKit(const std::string& name,
             const std::vector<std::map<std::string, std::string>>& charts) {
  Kit kit(name);
  kit.File("VOKFB.EXE", "the accounting program");
  kit.Programs();
  kit.Messages();
  for (const auto& files : charts) kit.Charts(files);
  kit.Write();
  return kit;
}

// A distribution of install with all three charts.
Kit ChartKit(const std::string& name) {
  std::vector<std::map<std::string, std::string>> charts;
  for (const Chart& chart : kCharts) charts.push_back(ChartFiles(chart));
  return ChartKit(name, charts);
}

std::string Target(const Kit& kit, const std::string& file) {
  return kit.c + "/VOKFB/" + file;
}

// Both databases of the installation pass the structural check.
void ExpectConsistent(const Kit& kit) {
  EXPECT_TRUE(fs::exists(Target(kit, "VOKFM")));
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

void ExpectChartFilesDeleted(const Kit& kit) {
  for (const char* prefix : {"KT", "BI", "VB", "UP", "ST"}) {
    for (int n = 3; n <= 5; ++n) {
      const std::string name = std::string(prefix) + "." + std::to_string(n);
      EXPECT_FALSE(kit.ExistsOnC("VOKFB/" + name)) << name;
    }
  }
}

std::vector<StoredRecord> Records(const Kit& kit, const std::string& type) {
  return e2e::StoredRecords(Target(kit, "VOKFB"), type);
}

// The one parameter record: VAT rates and year as the driver sets them, the other
// fields as given.
void ExpectParameterRecord(const Kit& kit, int year, const std::string& company,
                           const std::string& numberB) {
  const auto ss = Records(kit, "SS");
  ASSERT_EQ(ss.size(), 1u);
  EXPECT_EQ(ss[0].key, " ");
  EXPECT_EQ(ss[0].Field("standard VAT rate"), year > 92 ? "15" : "14");
  EXPECT_EQ(ss[0].Field("reduced VAT rate"), "7");
  EXPECT_EQ(ss[0].Field("number A"), "9001");
  EXPECT_EQ(ss[0].Field("company name"), "\"" + company + "\"");
  EXPECT_EQ(ss[0].Field("number B"), numberB);
  EXPECT_EQ(ss[0].Field("year"), std::to_string(year));
}

// The records of the chart, a few of them field by field.
void ExpectChart(const Kit& kit, const Chart& chart, bool balanceStructure) {
  const std::string label = chart.label;
  const auto kt = Records(kit, "KT");
  ASSERT_EQ(kt.size(), 3u);
  const StoredRecord& cash = kt[std::string(chart.cash) < chart.bank ? 0 : 1];
  EXPECT_EQ(cash.key, std::string("92") + chart.cash);
  EXPECT_EQ(cash.Field("key 2"), "\"92KASSE   \"");
  EXPECT_EQ(cash.Field("mark A"), "A");
  EXPECT_EQ(cash.Field("mark B"), "B");
  EXPECT_EQ(cash.Field("account name"), Padded("Kasse " + label, 25));
  EXPECT_EQ(cash.Field("flag 1"), "J");
  EXPECT_EQ(cash.Field("flag 3"), "N");
  EXPECT_EQ(cash.Field("flag 6"), " ");
  EXPECT_EQ(cash.Field("number A"), "1");
  EXPECT_EQ(cash.Field("number B"), "42");
  EXPECT_EQ(kt[2].key, "92  8400");
  EXPECT_EQ(kt[2].Field("account name"), Padded("Erl\x94se 15 %", 25));
  EXPECT_EQ(kt[2].Field("number A"), "12");

  const auto bi = Records(kit, "BI");
  if (balanceStructure) {
    ASSERT_EQ(bi.size(), 2u);
    EXPECT_EQ(bi[0].key, "B    120");
    EXPECT_EQ(bi[0].Field("text"), Padded("Aktiva " + label, 25));
    EXPECT_EQ(bi[0].Field("character B"), "J");
    EXPECT_EQ(bi[0].Field("number"), "3");
    EXPECT_EQ(bi[0].Field("value A"), "1.5");
    EXPECT_EQ(bi[0].Field("value B"), "-2");
    EXPECT_EQ(bi[1].key, "G     10") << "read from its kind letter on";
  } else {
    EXPECT_TRUE(bi.empty());
  }

  const auto vb = Records(kit, "VB");
  ASSERT_EQ(vb.size(), 2u);
  EXPECT_EQ(vb[0].key, "AV      ");
  EXPECT_EQ(vb[0].Field("code text A"), "\"USt\"");
  EXPECT_EQ(vb[0].Field("text"), Padded("Ausgang " + label, 20));
  EXPECT_EQ(vb[0].Field("value 1"), "16");
  EXPECT_EQ(vb[1].Field("value 5"), "2.5");

  const auto up = Records(kit, "UP");
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].key, "51") << "column 2 before column 1";
  EXPECT_EQ(up[0].Field("VAT value A"), "15");
  EXPECT_EQ(up[0].Field("VAT value B"), "7");
  EXPECT_EQ(up[1].key, "72");

  const auto st = Records(kit, "ST");
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].key, "M01");
  EXPECT_EQ(st[1].key, "V01");
  EXPECT_EQ(st[1].Field("text"), Padded("Vorsteuer " + label, 20));
  EXPECT_EQ(st[1].Field("value A"), "15");
  EXPECT_EQ(st[1].Field("value B"), "1571");
}

// ---- A full installation --------------------------------------------------------------

TEST(ChartInstall, LoadsTheChosenChartIntoTheDatabase) {
  struct Case {
    const char* why;
    std::string chartKeys;  // from the chart question to the balance-structure answer
    const Chart* chart;
    bool balanceStructure;
    States questions;
  };
  const std::vector<Case> cases = {
      {"SKR03 with the balance structure",
       "J<Enter>J<Enter><Enter>",
       &kCharts[0],
       true,
       {"5", "6", "14", "9", "10", "11"}},
      {"SKR03 without",
       "J<Enter>J<Enter>N<Enter>",
       &kCharts[0],
       false,
       {"5", "6", "14", "9", "10", "11"}},
      {"SKR04 with",
       "J<Enter>N<Enter>J<Enter>J<Enter>",
       &kCharts[1],
       true,
       {"5", "6", "7", "14", "9", "10", "11"}},
      {"SKR04 without",
       "J<Enter>N<Enter>J<Enter>N<Enter>",
       &kCharts[1],
       false,
       {"5", "6", "7", "14", "9", "10", "11"}},
      {"IKR with",
       "J<Enter>N<Enter>N<Enter>J<Enter>J<Enter>",
       &kCharts[2],
       true,
       {"5", "6", "7", "13", "14", "9", "10", "11"}},
      {"IKR without",
       "J<Enter>N<Enter>N<Enter>J<Enter>N<Enter>",
       &kCharts[2],
       false,
       {"5", "6", "7", "13", "14", "9", "10", "11"}},
      {"no chart", "N<Enter>", nullptr, false, {"5", "9", "10", "11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit = ChartKit("chart");
    const RunResult run = RunInstall(kit, "<Enter>" + c.chartKeys + "92<Enter>N<Enter>");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Questions(run), c.questions);
    ExpectConsistent(kit);
    ExpectChartFilesDeleted(kit);
    ExpectParameterRecord(kit, 92, std::string(40, ' '), "0");
    if (c.chart != nullptr) {
      ExpectChart(kit, *c.chart, c.balanceStructure);
    } else {
      EXPECT_EQ(e2e::RecordTypes(Target(kit, "VOKFB")), std::vector<std::string>{"SS"});
    }
  }
}

// ---- Stopped from outside ----------------------------------------------------------

// SIGHUP (the terminal closed), and now and then SIGTERM or SIGINT, at moments spread
// over a whole installation with a chart of a few hundred accounts: the program ends
// at its next stop point with status 128 + the signal, and whatever it stored passes
// the checker.
TEST(ChartInstall, ASignalAtAnyMomentLeavesASoundDatabase) {
  constexpr int kAccounts = 300;
  auto files = ChartFiles(kCharts[0]);
  for (int n = 0; n < kAccounts; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%6d", 2000 + n);
    files["KT.3"] +=
        testsupport::ChartLine({{2, number}, {8, "K" + std::to_string(n)}, {17, "Konto"}});
  }
  auto kitFor = [&files](const std::string& name) { return ChartKit(name, {files}); };
  const std::string keys = "<Enter>J<Enter>J<Enter><Enter>92<Enter>N<Enter>";
  auto start = [&keys](const Kit& kit) {
    return std::make_unique<e2e::RunningProgram>(
        VOK_INSTALL_PROGRAM,
        e2e::RunOptions{
            .drives = kit.Drives(), .keys = keys, .workingDirectory = kit.c, .environment = {}});
  };
  // How long a run takes here, from its first screen to its end.
  using Clock = std::chrono::steady_clock;
  Kit timed = kitFor("hangup/timed");
  auto run = start(timed);
  ASSERT_TRUE(run->WaitForFirstScreen());
  const Clock::time_point begin = Clock::now();
  ASSERT_EQ(run->Wait().exitCode, 0);
  const auto whole = Clock::now() - begin;
  const std::size_t total = Records(timed, "KT").size();
  ASSERT_EQ(total, std::size_t(kAccounts) + 3);

  constexpr int kMoments = 16;
  constexpr int kSignals[] = {SIGHUP, SIGHUP, SIGTERM, SIGHUP, SIGHUP, SIGINT};
  int stoppedInTheLoad = 0;
  for (int i = 0; i < kMoments; ++i) {
    const int signal = kSignals[i % std::size(kSignals)];
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(i) + "/" +
                 std::to_string(kMoments));
    Kit kit = kitFor("hangup/" + std::to_string(i));
    run = start(kit);
    ASSERT_TRUE(run->WaitForFirstScreen());
    std::this_thread::sleep_for(whole * i / kMoments);
    run->Signal(signal);
    const RunResult result = run->Wait();
    ASSERT_FALSE(result.signalled) << "the signal ended the program at once";
    if (result.exitCode == 0) continue;  // it was done before the signal came
    EXPECT_EQ(result.exitCode, 128 + signal) << result.output;
    // Once the target has changed, its log ends with how the run ended; a signal that
    // comes while the last line is written finds the run done.
    const std::string log = e2e::ReadHostFile(Target(kit, "INSTALL.LOG"));
    if (!log.empty()) {
      const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
      if (last != "result: 0 (done)\n") {
        EXPECT_EQ(last, "result: " + std::to_string(128 + signal) + " (stopped by signal " +
                            std::to_string(signal) + ")\n");
      }
    }
    if (!fs::exists(Target(kit, "VOKFB"))) continue;
    e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
    const std::size_t stored = Records(kit, "KT").size();
    if (stored > 0 && stored < total) ++stoppedInTheLoad;
  }
  EXPECT_GT(stoppedInTheLoad, 0) << "no signal came while the accounts were loaded";
}

// ---- A second installation over the first ------------------------------------------

const std::string kCompany = "Muster GmbH";

// The first installation with SKR03 and its balance structure for 92, and a parameter
// record that the accounting package has since changed.
Kit Installed(const std::string& name) {
  Kit kit = ChartKit(name);
  const RunResult run = RunInstall(kit, "<Enter>J<Enter>J<Enter><Enter>92<Enter>N<Enter>");
  EXPECT_EQ(Questions(run).back(), "11") << run.transcript;
  const bool edited =
      e2e::EditRecord(Target(kit, "VOKFB"), "SS", 62, " ", [](std::vector<std::uint8_t>& ss) {
        ss[2 + 1] = '1', ss[2 + 2] = '6';  // the standard VAT rate, set again by the driver
        ss[14] = static_cast<std::uint8_t>(kCompany.size());
        std::copy(kCompany.begin(), kCompany.end(), ss.begin() + 15);
        db::PutReal(ss, 55, 4711);
      });
  EXPECT_TRUE(edited);
  return kit;
}

// Every record of the chart types with its address, as one text to compare.
std::string ChartRecords(const Kit& kit) {
  std::string all;
  for (const char* type : {"KT", "BI", "VB", "UP", "ST"}) {
    for (const StoredRecord& r : Records(kit, type)) {
      all += std::string(type) + " " + r.key + " at " + r.address + ":";
      for (const auto& [name, value] : r.fields) all += " " + name + "=" + value;
      all += "\n";
    }
  }
  return all;
}

TEST(ChartInstall, ASecondInstallationReplacesTheParameterRecordAndFindsEveryChartLine) {
  Kit kit = Installed("second");
  const std::string before = ChartRecords(kit);
  const RunResult run = RunInstall(kit, "<Enter>J<Enter>J<Enter>J<Enter><Enter>92<Enter>N<Enter>");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Questions(run), (States{"2", "5", "6", "14", "9", "10", "11"}));
  ExpectConsistent(kit);
  ExpectChartFilesDeleted(kit);
  ExpectParameterRecord(kit, 92, kCompany, "4711");
  EXPECT_EQ(ChartRecords(kit), before) << "no line was stored again";
  // The report scrolls up from the year field; the last lines stay below the message
  // area when the printer question comes.
  const e2e::Screen& printer = e2e::ScreenWith(run, "Drucker");
  const std::vector<std::string> last = {"Existiert :AV", "Existiert :EK",  "Existiert :51",
                                         "Existiert :72", "Existiert :V01", "Existiert :M01"};
  for (std::size_t i = 0; i < last.size(); ++i) {
    const int row = 19 + static_cast<int>(i);
    EXPECT_EQ(printer.Row(row).substr(0, last[i].size() + 1), last[i] + " ") << "row " << row;
  }
}

// ---- The update over an installation --------------------------------------------------

// The update's distribution for the installation of `installed`: a new program, the
// message database, two chart data files that nothing loads, and `extra` at the end.
Kit UpdateKit(const Kit& installed, const std::string& name,
              const std::vector<std::pair<std::string, long>>& extra = {}) {
  Kit kit(name);
  kit.c = installed.c;
  kit.File("VOKFB.EXE", "the new program");
  kit.Programs();
  kit.Messages();
  kit.File("KT.3", testsupport::ChartLine({{2, "  9999"}, {8, "NEU"}}));
  kit.File("UP.3", testsupport::ChartLine({{1, "19"}}));
  for (const auto& [file, sum] : extra) kit.File(file, "contents of " + file, 1, sum);
  kit.Write("update.VFB");
  return kit;
}

TEST(ChartUpdate, BringsNewProgramsAndANewParameterRecordAndKeepsTheData) {
  Kit installed = Installed("update");
  e2e::WriteHostFile(Target(installed, "BRIEF.TXT"), "a letter of the user");
  const std::string before = ChartRecords(installed);
  Kit kit = UpdateKit(installed, "update/disk");
  const RunResult run = RunInstall(kit, "<Enter>93<Enter>N<Enter>", "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Questions(run), (States{"9", "10", "11"}));
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), "the new program");
  EXPECT_EQ(kit.OnC("VOKFB/BRIEF.TXT"), "a letter of the user");
  ExpectConsistent(kit);
  ExpectChartFilesDeleted(kit);
  ExpectParameterRecord(kit, 93, kCompany, "4711");
  EXPECT_EQ(ChartRecords(kit), before) << "the update loads no chart and keeps every record";
}

TEST(ChartUpdate, AFailedUpdateLeavesTheInstallationAsItWas) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, long>> extra;  // files after the new program
    bool withConfiguration;
    std::string keys;
    States questions;
    std::string program;  // VOKFB.EXE afterwards
    int status;
  };
  const std::vector<Case> cases = {
      {"a directory without a database",
       {},
       true,
       "<F5>C:\\VOKFB2<Enter><Enter><Enter>",
       {"2", "12"},
       "the accounting program",
       e2e::Status(e2e::Result::kNoInstallation)},
      {"a copy error, retried and given up: the new program stays out of the target",
       {{"VOKFB.HLP", 4711}},
       true,
       "<Enter>93<Enter><Enter>N<Enter>",
       {"9", "8", "12"},
       "the accounting program",
       e2e::Status(e2e::Result::kCopyGivenUp)},
      {"no update.VFB on the diskette: no dialog",
       {},
       false,
       "",
       {},
       "the accounting program",
       e2e::Status(e2e::Result::kNoDistribution)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Kit installed = Installed("failed");
    const std::string database = installed.OnC("VOKFB/VOKFB");
    Kit kit = UpdateKit(installed, "failed/disk", c.extra);
    if (!c.withConfiguration) fs::remove(kit.disk1 + "/update.VFB");
    const RunResult run = RunInstall(kit, c.keys, "", VOK_UPDATE_PROGRAM);
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    EXPECT_EQ(Questions(run), c.questions);
    EXPECT_EQ(kit.OnC("VOKFB/VOKFB"), database) << "the database is not touched";
    EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), c.program);
    ExpectConsistent(kit);
    EXPECT_FALSE(kit.ExistsOnC("VOKFB2/VOKFB"));
  }
}

TEST(ChartUpdateTerminal, UpdatesAnInstallationInATmuxPane) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Kit installed = Installed("terminal");
  Kit kit = UpdateKit(installed, "terminal/disk");
  e2e::Tmux pane(kit.c, 80, 26, e2e::TerminalCommand(kit, VOK_UPDATE_PROGRAM));
  pane.WaitForText("INSTALLATIONSMASKE");
  pane.Send("Enter");
  pane.WaitForText("Jahr");
  pane.Send("9 3 Enter");
  pane.WaitForText("Drucker");
  pane.Send("N Enter");
  EXPECT_EQ(pane.WaitForExit(), 0);
  pane.WaitForText("Das Update der VOK Finanzbuchhaltung wurde einwandfrei");
  ExpectConsistent(kit);
  ExpectParameterRecord(kit, 93, kCompany, "4711");
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), "the new program");
}

TEST(ChartUpdate, TooLittleSpaceLeavesTheInstallationAsItWas) {
  Kit installed = Installed("space");
  const std::string database = installed.OnC("VOKFB/VOKFB");
  Kit kit = UpdateKit(installed, "space/disk");
  const std::string after = e2e::MakeTempDir("after");
  const RunResult run =
      e2e::RunOnSmallDisk(kit, "<Enter><Enter><Enter>", after, 512, VOK_UPDATE_PROGRAM);
  if (run.exitCode == 125 || run.exitCode == 127) {
    GTEST_SKIP() << "no mount namespace or no unshare here: " << run.output;
  }
  EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kNoSpace)) << run.output;
  EXPECT_EQ(Questions(run), (States{"3", "12"}));
  e2e::ExpectAt(e2e::ScreenWith(run, "freien Speicherplatz"), 5, 12,
                " Das Update ben\xC3\xB6tigt 1,000 MB freien Speicherplatz auf der Platte!");
  EXPECT_EQ(e2e::ReadHostFile(after + "/VOKFB/VOKFB"), database);
  EXPECT_EQ(e2e::ReadHostFile(after + "/VOKFB/VOKFB.EXE"), "the accounting program");
  e2e::ExpectDatabasesConsistent(after + "/VOKFB");
}

// ---- Kills and a full disk over a year's books ------------------------------------

// The install kit of SKR03 with an accounts file of `accounts` lines.
Kit YearKit(const std::string& name, int accounts) {
  std::map<std::string, std::string> files = ChartFiles(kCharts[0]);
  std::string kt;
  for (int i = 0; i < accounts; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "A%6dK%07dBKonto %-19dJNNNN       1 42\r\n", 1000 + i, i, i);
    kt += line;
  }
  files["KT.3"] = kt;
  return ChartKit(name, {files});
}

const std::string kFirstYear = "<Enter>J<Enter>J<Enter><Enter>92<Enter>N<Enter>";
const std::string kSecondYear = "<Enter>J<Enter>J<Enter>J<Enter><Enter>93<Enter>N<Enter>";

// Every record of a database file by type and key, as its bytes.
std::map<std::string, std::string> AllRecords(const std::string& database) {
  const fs::path path(database);
  headless::Start(testsupport::MachineOn(path.parent_path()));
  dos::File f;
  std::map<std::string, std::string> all;
  if (!f.Reset("C:VOKFB", 512, true)) return all;
  for (const char* type : {"KT", "BI", "VB", "UP", "ST", "SS"}) {
    std::vector<db::DumpedRecord> records;
    std::vector<std::string> findings;
    db::DumpRecords(f, type, records, findings);
    for (const db::DumpedRecord& r : records) {
      all[std::string(type) + " " + r.key] = std::string(r.bytes.begin(), r.bytes.end());
    }
  }
  f.Close();
  return all;
}

std::map<std::string, std::string> AllRecords(const Kit& kit) {
  return AllRecords(Target(kit, "VOKFB"));
}

// A second installation over a year's books, killed at random: from outside at a
// moment of its run, or by itself at one of its writes (which falls inside the commit
// of a change). The next open finds every record of the first year as it was, the
// new year's accounts whole and the first ones of the file, the parameter record old
// or new, and a file the check passes; an installation after it completes.
TEST(ChartInstallKilled, KillsAtRandomNeverDamageTheBooks) {
  const int accounts = 2000;
  Kit kit = YearKit("killed", accounts);
  ASSERT_EQ(Questions(RunInstall(kit, kFirstYear)).back(), "11");
  const std::map<std::string, std::string> firstYear = AllRecords(kit);
  ASSERT_EQ(firstYear.size(), std::size_t(accounts) + 2 + 2 + 2 + 2 + 1);
  const std::string saved = kit.root + "/saved";
  CopyTree(kit.c, saved);
  // The second installation without a kill: how long it runs, and what it stores.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Questions(RunInstall(kit, kSecondYear)).back(), "11");
  const auto duration = std::chrono::steady_clock::now() - start;
  const std::map<std::string, std::string> bothYears = AllRecords(kit);
  ASSERT_EQ(bothYears.size(), firstYear.size() + accounts);

  std::mt19937 rng(20260417);
  const int us = int(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  std::uniform_int_distribution<int> moment(us / 10, us);
  std::uniform_int_distribution<int> write(1, 6 * accounts);  // about the writes of the load
#if defined(__SANITIZE_ADDRESS__)
  const int trials = 4;  // the sanitizer build runs the programs several times slower
#else
  const int trials = 6;
#endif
  for (const bool atAWrite : {false, true}) {
    int midLoad = 0;
    int unfinished = 0;
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE((atAWrite ? "at a write, trial " : "at a moment, trial ") +
                   std::to_string(trial));
      CopyTree(saved, kit.c);
      e2e::RunOptions options{.drives = kit.Drives(),
                              .keys = kSecondYear,
                              .workingDirectory = kit.c,
                              .environment = {}};
      if (atAWrite) options.environment["VOK_CRASH_AT_WRITE"] = std::to_string(write(rng));
      e2e::RunningProgram install(VOK_INSTALL_PROGRAM, options);
      if (!atAWrite) {
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        install.Signal(SIGKILL);
      }
      const RunResult killed = install.Wait();
      unfinished += !e2e::CheckDatabaseFile(Target(kit, "VOKFB")).empty();
      ASSERT_TRUE(e2e::OpenDatabase(Target(kit, "VOKFB")));
      ExpectConsistent(kit);
      const std::map<std::string, std::string> now = AllRecords(kit);
      int newAccounts = 0;
      for (const auto& [key, fields] : now) {
        const auto old = firstYear.find(key);
        if (key.starts_with("KT 93")) {
          ++newAccounts;
          EXPECT_EQ(fields, bothYears.at(key)) << key;
        } else if (key.starts_with("SS ")) {
          EXPECT_TRUE(fields == firstYear.at(key) || fields == bothYears.at(key)) << key;
        } else {
          EXPECT_TRUE(old != firstYear.end() && old->second == fields) << key;
        }
      }
      EXPECT_EQ(now.size(), firstYear.size() + std::size_t(newAccounts)) << "nothing lost";
      for (int i = 0; i < newAccounts; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "KT 93%6d", 1000 + i);
        EXPECT_EQ(now.count(key), 1u) << key << ": the new accounts are the file's first lines";
      }
      midLoad += killed.exitCode == 128 + SIGKILL && newAccounts > 0 && newAccounts < accounts;
      const RunResult after = RunInstall(kit, kSecondYear);
      EXPECT_EQ(after.exitCode, 0) << after.output;
      EXPECT_EQ(Questions(after).back(), "11");
      ExpectConsistent(kit);
      EXPECT_EQ(AllRecords(kit), bothYears);
    }
    // The writes a run makes are the same from run to run: these kills fall where the
    // seed puts them, most into the load of the accounts and into a change half written.
    // The moments from outside depend on the machine's load.
    if (atAWrite) {
      EXPECT_GT(midLoad, trials / 2);
      EXPECT_GT(unfinished, trials / 2);
    }
  }
}

// A fresh installation with a chart, killed by itself at writes spread over its run
// (the copy, the creation of the database, the load): the next run, with nothing done
// in between, takes the database as the engine sees it (the killed change undone, an
// empty file created anew) and completes with the same records as a run never killed.
TEST(ChartInstallKilled, AFreshInstallationKilledAtAnyWriteIsCompletedByTheNext) {
  Kit kit = YearKit("freshkilled", 150);
  const std::string empty = kit.root + "/empty";
  CopyTree(kit.c, empty);
  ASSERT_EQ(Questions(RunInstall(kit, kFirstYear)).back(), "11");
  const std::map<std::string, std::string> records = AllRecords(kit);
  const std::string answers = kit.root + "/answers.txt";
  e2e::WriteHostFile(answers,
                     "TARGET=C:\\VOKFB\nOVERWRITE=J\nCHART=SKR03\nBALANCE=J\nYEAR=92\nPRINTER=N\n");
  int killedRuns = 0;
  for (int n = 1; n < 2000; n += 1 + n / 3) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    CopyTree(empty, kit.c);
    e2e::RunOptions options{.drives = kit.Drives(),
                            .keys = kFirstYear,
                            .workingDirectory = kit.c,
                            .environment = {{"VOK_CRASH_AT_WRITE", std::to_string(n)}}};
    const RunResult killed = e2e::RunProgram(VOK_INSTALL_PROGRAM, options);
    if (killed.exitCode != 128 + SIGKILL) break;
    ++killedRuns;
    // Answers by name: whether the overwrite question comes is up to the run.
    const RunResult next =
        e2e::RunProgram(VOK_INSTALL_PROGRAM, {.drives = kit.Drives(),
                                              .keys = "",
                                              .workingDirectory = kit.c,
                                              .environment = {{"VOK_ANSWERS", answers}}});
    ASSERT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(Questions(next).back(), "11");
    ExpectConsistent(kit);
    EXPECT_EQ(AllRecords(kit), records);
  }
  EXPECT_GT(killedRuns, 20);
}

// A second installation whose chart does not fit on the disk: the change that the
// disk refuses is undone, the run ends with the run time's report of the failed
// write, and the file holds the first year's books and the accounts stored before.
TEST(ChartInstallKilled, AFullDiskUndoesTheChangeItRefuses) {
  const int accounts = 1500;
  Kit kit = YearKit("full", accounts);
  ASSERT_EQ(Questions(RunInstall(kit, kFirstYear)).back(), "11");
  const std::map<std::string, std::string> firstYear = AllRecords(kit);
  std::uintmax_t used = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kit.c)) {
    if (entry.is_regular_file()) used += entry.file_size();
  }
  const std::string after = e2e::MakeTempDir("after");
  // Room for what is there and about a third of the new year's accounts.
  const int kilobytes = int(used / 1024) + 300;
  const RunResult run =
      e2e::RunOnSmallDisk(kit, kSecondYear, after, kilobytes, VOK_INSTALL_PROGRAM);
  if (run.exitCode == 125 || run.exitCode == 127) {
    GTEST_SKIP() << "no mount namespace or no unshare here: " << run.output;
  }
  EXPECT_EQ(run.exitCode, 2) << "the run time's error stop\n" << run.output;
  EXPECT_NE(run.output.find("Runtime error 101: disk write error"), std::string::npos)
      << run.output;
  const std::string database = after + "/VOKFB/VOKFB";
  EXPECT_TRUE(e2e::CheckDatabaseFile(database).empty()) << "undone by the program itself";
  const std::map<std::string, std::string> now = AllRecords(database);
  int newAccounts = 0;
  for (const auto& [key, fields] : now) {
    if (key.starts_with("KT 93")) {
      ++newAccounts;
    } else if (!key.starts_with("SS ")) {
      EXPECT_EQ(fields, firstYear.at(key)) << key;
    }
  }
  EXPECT_GT(newAccounts, 0);
  EXPECT_LT(newAccounts, accounts) << "the disk was full before the end";
  EXPECT_EQ(now.size(), firstYear.size() + std::size_t(newAccounts));
}

}  // namespace
