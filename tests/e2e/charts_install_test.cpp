// install and update run headless over distributions that ship small charts of
// accounts: the database each run leaves behind (the parameter record, the records of
// the chosen chart, the structural check of VOKFB and VOKFM), a second installation
// over the first, and the update over an installation with each of its ways to fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/real48.h"
#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::Kit, e2e::Questions, e2e::RunInstall, e2e::RunResult, e2e::States, e2e::StoredRecord;

// A line with texts placed at 1-based columns, blanks between.
std::string Columns(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string line;
  for (const auto& [column, text] : parts) {
    const std::size_t at = static_cast<std::size_t>(column - 1);
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  }
  return line + "\r\n";
}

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
      Columns({{1, "A"},
               {2, chart.cash},
               {8, "KASSE"},
               {16, "B"},
               {17, "Kasse " + label},
               {42, "JJNNN"},
               {53, " 1"},
               {55, " 42"}}) +
      Columns({{1, "A"}, {2, chart.bank}, {8, "BANK"}, {17, "Bank " + label}, {42, "J"}}) +
      Columns({{2, "  8400"}, {8, "ERL"}, {17, "Erl\x94se 15 %"}, {53, "12"}});
  files["BI." + n] = Columns({{1, "B"},
                              {2, "    120"},
                              {9, "Aktiva " + label},
                              {34, "X"},
                              {35, "J"},
                              {36, "3"},
                              {37, "  1,5"},
                              {43, "    -2"}}) +
                     Columns({{1, "  7 G"}, {6, "     10"}, {13, "Ertr\x84ge"}});
  files["VB." + n] =
      Columns({{1, "AV"}, {9, "USt"}, {18, "Ausgang " + label}, {38, "AAA"}, {47, "   16,00"}}) +
      Columns({{1, "EK"}, {18, "Eingang"}, {82, "   2.5"}});
  files["UP." + n] =
      Columns({{1, "15"}, {3, "  15,0"}, {9, "   7,0"}}) + Columns({{1, "27"}, {3, "    16"}});
  files["ST." + n] =
      Columns({{1, "V01"}, {4, "Vorsteuer " + label}, {24, "  15,0"}, {30, "  1571"}}) +
      Columns({{1, "12 M01"}, {7, "Mehrwertsteuer"}, {27, "    15"}});
  return files;
}

// A distribution of install with all three charts.
Kit ChartKit(const std::string& name) {
  Kit kit(name);
  kit.File("VOKFB.EXE", "the accounting program");
  kit.Programs();
  kit.Messages();
  for (const Chart& chart : kCharts) kit.Charts(ChartFiles(chart));
  kit.Write();
  return kit;
}

std::string Target(const Kit& kit, const std::string& file) {
  return kit.c + "/VOKFB/" + file;
}

// Both databases of the installation pass the structural check.
void ExpectConsistent(const Kit& kit) {
  for (const char* name : {"VOKFB", "VOKFM"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(Target(kit, name)));
    const auto findings = e2e::CheckDatabaseFile(Target(kit, name));
    std::string shown;
    for (const auto& line : findings) shown += line + "\n";
    EXPECT_TRUE(findings.empty()) << shown;
  }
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
  EXPECT_EQ(ss[0].Field("standard VAT rate"), year > 92 ? "\"15\"" : "\"14\"");
  EXPECT_EQ(ss[0].Field("reduced VAT rate"), "\"7 \"");
  EXPECT_EQ(ss[0].Field("number A"), "9001");
  EXPECT_EQ(ss[0].Field("company name"), "\"" + company + "\"");
  EXPECT_EQ(ss[0].Field("number B"), numberB);
  EXPECT_EQ(ss[0].Field("year"), std::to_string(year));
}

std::string Padded(const std::string& text, std::size_t width) {
  return "\"" + text + std::string(width - text.size(), ' ') + "\"";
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

}  // namespace
