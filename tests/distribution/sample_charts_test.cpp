// The sample distribution's chart data files, loaded by the real loaders into a fresh
// package database: every line becomes a record, the database passes the structural
// check, and a few accounts, tax codes, VAT rates, booking codes and balance-sheet
// lines that a small business uses every day read back with their values.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "tests/charts/fixture.h"
#include "tests/charts/lookup.h"

namespace {

namespace fs = std::filesystem;
using chartstest::Chr;
using chartstest::Real;
using chartstest::Rec;
using chartstest::Str;

constexpr std::uint8_t kYear = 93;

int LineCount(const std::string& bytes) {
  int lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

Rec FindAccount(double number) {
  return chartstest::FindAccount(kYear, number);
}
using chartstest::FindBalanceLine;
using chartstest::FindBookingCode;
using chartstest::FindTaxCode;
using chartstest::FindVatRate;

std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// What a small business looks up first in each chart.
struct ChartCase {
  std::uint8_t number;
  double cash, bank, receivables, payables, revenue19, inputVat19, outputVat19, rent;
  const char* rentName;
};

const ChartCase kCharts[] = {
    {3, 1000, 1200, 1400, 1600, 8400, 1576, 1776, 4210, "Miete"},
    {4, 1600, 1800, 1200, 3300, 4400, 1406, 3806, 6310, "Miete"},
    {5, 2880, 2800, 2400, 4400, 5100, 2602, 4802, 6700, "Mieten, Pachten"},
};

// Failure messages name the chart instead of dumping the case's bytes.
void PrintTo(const ChartCase& chart, std::ostream* os) {
  *os << "chart " << static_cast<int>(chart.number);
}

class SampleChartsTest : public chartstest::ChartsTest,
                         public ::testing::WithParamInterface<ChartCase> {};

TEST_P(SampleChartsTest, LoadsCompletelyIntoAFreshDatabase) {
  const ChartCase& chart = GetParam();
  const std::string ext = "." + std::to_string(chart.number);
  std::map<std::string, int> lines;
  for (const char* kind : {"KT", "BI", "VB", "UP", "ST"}) {
    const std::string bytes = chartstest::ReadHostFile(fs::path(VOK_SAMPLE_FILES) / (kind + ext));
    ASSERT_FALSE(bytes.empty()) << kind << ext;
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1) << kind << ext << ": CR LF line ends";
    lines[kind] = LineCount(bytes);
    WriteChart(kind + ext, bytes);
  }
  EXPECT_GE(lines["KT"], 200);

  std::uint8_t year = kYear, number = chart.number;
  charts::LoadAccounts(year, number);
  charts::LoadBalanceStructure(number);
  charts::LoadBookingCodes(number);
  charts::LoadVatRates(number);
  charts::LoadTaxCodes(number);

  // A record for every line: no key of a fresh load may exist already.
  for (const auto& [kind, count] : lines) {
    EXPECT_EQ(static_cast<int>(Dump(kind).size()), count) << kind << ext;
  }
  EXPECT_EQ(ScreenCount("Existiert :"), 0);
  EXPECT_TRUE(CheckFindings().empty());

  // Accounts: name, marks and position.
  const Rec cash = FindAccount(chart.cash);
  ASSERT_FALSE(cash.empty());
  EXPECT_EQ(Trimmed(Str(cash, 22)), "Kasse");
  EXPECT_EQ(Chr(cash, 20), 'B');  // balance-sheet account
  EXPECT_EQ(Chr(cash, 21), 'S');  // debit side
  EXPECT_EQ(Chr(cash, 51), 'J');  // cash or bank account
  EXPECT_EQ(Trimmed(Str(FindAccount(chart.bank), 22)), "Bank");
  EXPECT_EQ(Chr(FindAccount(chart.receivables), 49), 'J');  // collective account
  EXPECT_EQ(Chr(FindAccount(chart.payables), 49), 'J');
  EXPECT_EQ(Chr(FindAccount(chart.payables), 21), 'H');
  const Rec revenue = FindAccount(chart.revenue19);
  EXPECT_EQ(Chr(revenue, 20), 'E');                                    // profit-and-loss account
  EXPECT_EQ(Chr(revenue, 48), 'M');                                    // output VAT ...
  EXPECT_EQ(std::string({Chr(revenue, 53), Chr(revenue, 54)}), "19");  // ... at 19 %
  EXPECT_EQ(Chr(FindAccount(chart.outputVat19), 50), 'J');             // automatic account
  EXPECT_EQ(Trimmed(Str(FindAccount(chart.rent), 22)), chart.rentName);

  // The account's position is a line of the balance sheet or the P&L.
  const std::uint16_t position = static_cast<std::uint16_t>(cash[60] | cash[61] << 8);
  const Rec line = FindBalanceLine('B', position);
  ASSERT_FALSE(line.empty()) << position;
  EXPECT_EQ(Trimmed(Str(line, 9)), "IV. Kasse, Bank");
  EXPECT_EQ(Chr(line, 35), 'K');
  EXPECT_LE(Real(line, 38), chart.cash);
  EXPECT_GE(Real(line, 44), chart.cash);

  // Tax codes and VAT rates.
  const Rec output19 = FindTaxCode('M', "19");
  ASSERT_FALSE(output19.empty());
  EXPECT_EQ(Trimmed(Str(output19, 4)), "Umsatzsteuer 19 %");
  EXPECT_EQ(Real(output19, 25), 19.0);
  EXPECT_EQ(Real(output19, 31), chart.outputVat19);
  EXPECT_EQ(Real(FindTaxCode('V', "19"), 31), chart.inputVat19);
  EXPECT_EQ(Real(FindVatRate(1, 3), 3), 19.0);  // standard rate from 2007
  EXPECT_EQ(Real(FindVatRate(1, 3), 9), 10701.0);
  EXPECT_EQ(Real(FindVatRate(2, 1), 3), 5.0);  // reduced rate of the second half of 2020

  // A booking code: outgoing invoice at 19 %.
  const Rec invoice = FindBookingCode("AR19");
  ASSERT_FALSE(invoice.empty());
  EXPECT_EQ(Str(invoice, 37), "M19");
  EXPECT_EQ(Str(invoice, 45), "OP ");
  EXPECT_EQ(Real(invoice, 49), chart.receivables);
  EXPECT_EQ(Real(invoice, 67), 19.0);
  EXPECT_EQ(Real(invoice, 73), chart.outputVat19);
}

std::string ChartName(const ::testing::TestParamInfo<ChartCase>& param) {
  return "Chart" + std::to_string(param.param.number);
}

INSTANTIATE_TEST_SUITE_P(Charts, SampleChartsTest, ::testing::ValuesIn(kCharts), ChartName);

}  // namespace
