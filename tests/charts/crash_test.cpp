// Kills and disk write errors at every write of the database's record operations, as an
// installation makes them over an existing database: a small chart loaded by the five
// loaders, and the replacement of the parameter record. After each kill the next
// program's open undoes the unfinished operation; after each write error the program
// has undone it itself, ending with the run time's report. Either way the file passes
// the structural check, and holds exactly the records of the operations that were
// completed, each as written; the next run completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/parameters.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "installer/installer.h"
#include "tests/charts/fixture.h"
#include "tests/database/workstation.h"
#include "tests/support/chart_line.h"
#include "tests/support/whole_chart.h"
#include "text/text.h"

namespace chartstest {
namespace {

const std::vector<std::string> kTypes = {"KT", "BI", "VB", "UP", "ST", "SS"};

// Every record of the package's types: type and key -> bytes.
using Records = std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>>;

class CrashTest : public ChartsTest {
 protected:
  headless::Settings Machine() const { return testsupport::MachineOn(dir_.path()); }

  Records Stored() {
    Records all;
    for (const std::string& type : kTypes) {
      for (const db::DumpedRecord& r : Dump(type)) all[{type, r.key}] = r.bytes;
    }
    return all;
  }

  // Entries of key tree k of each record type, by type name.
  std::map<std::string, std::int64_t> KeyEntries(std::uint16_t k) {
    dos::File f;
    EXPECT_TRUE(f.Reset("VOKFB", db::kBlockSize, true));
    const db::CheckReport report = db::CheckDatabase(f);
    f.Close();
    dos::IoResult();
    std::map<std::string, std::int64_t> entries;
    for (const db::CheckedType& type : report.types) {
      for (const db::CheckedTree& tree : report.trees) {
        if (tree.typeNumber == type.number && tree.keyNumber == k) {
          entries[text::TrimBlanks(type.name)] = tree.entries;
        }
      }
    }
    return entries;
  }

  // The next program opens the file, as every program does before it reads, and
  // finds it whole.
  void ExpectRecovered(int write) {
    db_test::OpenAndCloseAsTheNextProgram(Machine(), "write " + std::to_string(write));
    ExpectWhole(write);
  }

  // After a run that a write error ended: the file whole as it stands, with nothing in
  // its journal to undo.
  void ExpectWhole(int write) {
    std::vector<std::string> findings = CheckFindings();
    const std::vector<std::string> journal = db::CheckJournal("VOKFB");
    findings.insert(findings.end(), journal.begin(), journal.end());
    EXPECT_EQ(findings, std::vector<std::string>{}) << "write " << write;
  }

  void Restore(const std::string& bytes) {
    testsupport::WriteFile(dir_.path() / "VOKFB", bytes);
    std::filesystem::remove(dir_.path() / "VOKFB.JNL");
  }
};

// The five files of charts 3 and 4, a few lines of each, in the order of their keys;
// chart 4's keys are new except one booking code, which its load only reports.
std::map<std::string, std::string> ChartFiles() {
  std::map<std::string, std::string> files;
  for (const auto& [n, label] : {std::pair{3, "A"}, std::pair{4, "B"}}) {
    const std::string c = std::to_string(n), l = label;
    std::string& kt = files["KT." + c];
    for (int i = 0; i < 4; ++i) {
      const std::string number = std::to_string(n * 1000 + i * 10), name = l + std::to_string(i);
      kt += testsupport::ChartLine(
          {{1, "A"}, {2, "  " + number}, {8, "KTO" + name}, {17, "Konto " + name}, {42, "JN"}});
    }
    files["BI." + c] =
        testsupport::ChartLine({{1, "B"}, {2, "    1" + c + "0"}, {9, "Aktiva " + l}, {48, " "}}) +
        testsupport::ChartLine({{1, "G"}, {2, "    2" + c + "0"}, {9, "Ertrag " + l}, {48, " "}});
    files["VB." + c] = testsupport::ChartLine({{1, "V" + l + "1"}, {18, "Code " + l}}) +
                       testsupport::ChartLine({{1, "VA1"}, {18, "Code A once more"}});
    files["UP." + c] = testsupport::ChartLine({{1, c + "1"}, {3, "  15,0"}}) +
                       testsupport::ChartLine({{1, c + "2"}, {3, "   7,0"}});
    files["ST." + c] =
        testsupport::ChartLine({{1, "M" + c + "1"}, {4, "Mehrwert " + l}, {35, " "}}) +
        testsupport::ChartLine({{1, "V" + c + "2"}, {4, "Vorsteuer " + l}, {35, " "}});
  }
  return files;
}

// A program of its own: handles as at its start.
void FreshModules() {
  screen::StartUp();
  charts::SharedDatabase() = charts::DatabaseHandle{};
  *balance_structure::state.database = charts::DatabaseHandle{};
  *vat_rates::state.database = charts::DatabaseHandle{};
}

TEST_F(CrashTest, KilledChartLoadKeepsEveryCompletedLine) {
  for (const auto& [name, bytes] : ChartFiles()) WriteChart(name, bytes);
  testsupport::LoadWholeChart(92, 3);
  const Records first = Stored();
  const std::string existing = ReadHostFile(dir_.path() / "VOKFB");
  // The second load in full: its records in the order it stores them, which is the
  // order of the types and, within a type, of the keys.
  testsupport::LoadWholeChart(93, 4);
  const Records all = Stored();
  std::vector<std::pair<std::string, std::string>> order;
  for (const std::string& type : kTypes) {
    for (const auto& [key, bytes] : all) {
      if (key.first == type && first.count(key) == 0) order.push_back(key);
    }
  }
  ASSERT_EQ(first.size(), 11u);
  ASSERT_EQ(order.size(), 11u) << "all but the booking code that is there already";
  Restore(existing);

  std::size_t stored = 0;  // records of the second load after the last kill
  int unfinished = 0;
  const auto load = [](db_test::Workstation&) {
    FreshModules();
    testsupport::LoadWholeChart(93, 4);
    return 0;
  };
  // What the database holds after a run ended at `write`: the first lines of the load,
  // in order, each whole, and nothing else; never fewer than after the write before.
  const auto expectLoadedSoFar = [&](int write) {
    const Records now = Stored();
    std::size_t present = 0;
    for (const auto& key : order) present += now.count(key);
    EXPECT_GE(present, stored) << "write " << write;
    stored = present;
    Records expected = first;
    for (std::size_t i = 0; i < present; ++i) expected[order[i]] = all.at(order[i]);
    EXPECT_EQ(now, expected) << "write " << write << ": the first " << present
                             << " records of the load, each whole, and nothing else";
  };
  const int writes = db_test::KillAtEveryWrite(Machine(), load, [&](int write) {
    unfinished += !db::CheckJournal("VOKFB").empty();
    ExpectRecovered(write);
    expectLoadedSoFar(write);
    EXPECT_EQ(KeyEntries(2)["KT"], KeyEntries(1)["KT"]) << "write " << write << ": key 2";
    Restore(existing);
  });
  EXPECT_EQ(stored, order.size() - 1) << "killed before the last write, the last line is undone";
  EXPECT_GT(unfinished, 0);
  EXPECT_GE(writes, 3 * int(order.size())) << "each line: journal, blocks, journal cleared";

  // A disk write error at each write instead: the run ends with the run time's report,
  // the line it was storing undone at once, nothing left in the journal; the next run
  // loads the whole chart.
  stored = 0;
  Restore(existing);
  const int failed = db_test::FailAtEveryWrite(Machine(), load, [&](int write) {
    ExpectWhole(write);
    expectLoadedSoFar(write);
    db_test::Workstation next(Machine(), load);
    EXPECT_EQ(next.Wait(60000), 0) << "write " << write << ": the next run";
    EXPECT_EQ(Stored(), all) << "write " << write << ": the next run";
    Restore(existing);
  });
  EXPECT_EQ(failed, writes);
}

// The old parameter record, under a key of its own, and the chart's records.
TEST_F(CrashTest, KilledReplacementOfTheParameterRecordLeavesTheOldOne) {
  for (const auto& [name, bytes] : ChartFiles()) WriteChart(name, bytes);
  testsupport::LoadWholeChart(92, 3);
  parameters::ParametersState& p = parameters::state;
  charts::Open(p);
  parameters::Clear(p);
  p.record[1] = 'A';  // the key "A"
  p.record[61] = 92;
  charts::Add(p);
  charts::Write(p);
  charts::Close(p);
  db::DbShutdown();
  const Records before = Stored();
  const std::string existing = ReadHostFile(dir_.path() / "VOKFB");
  const auto replace = [](db_test::Workstation&) {
    FreshModules();
    settings::state.CurrentYear = 93;
    installer::WriteParameterRecord();
    db::DbShutdown();
    return 0;
  };
  int unfinished = 0;
  const int writes = db_test::KillAtEveryWrite(Machine(), replace, [&](int write) {
    unfinished += !db::CheckJournal("VOKFB").empty();
    ExpectRecovered(write);
    EXPECT_EQ(Stored(), before) << "write " << write << ": the old record, not none";
    Restore(existing);
  });
  EXPECT_GT(unfinished, 0);
  EXPECT_GE(writes, 3);
  Restore(existing);
  const int failed = db_test::FailAtEveryWrite(Machine(), replace, [&](int write) {
    ExpectWhole(write);
    EXPECT_EQ(Stored(), before) << "write " << write << ": the old record, not none";
    db_test::Workstation next(Machine(), replace);
    EXPECT_EQ(next.Wait(60000), 0) << "write " << write << ": the next run";
    Restore(existing);
  });
  EXPECT_EQ(failed, writes);
  Records after = Stored();
  EXPECT_EQ(after.count({"SS", "A"}), 0u);
  ASSERT_EQ(after.count({"SS", " "}), 1u);
  EXPECT_EQ(after.at({"SS", " "})[61], 93);
  after.erase({"SS", " "});
  Records others = before;
  others.erase({"SS", "A"});
  EXPECT_EQ(after, others);
  EXPECT_EQ(CheckFindings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace chartstest
