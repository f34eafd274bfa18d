// The chart sources' checks: a mistake in a source is named with its line instead of
// reaching a chart data file, and a good source is laid out in the loaders' columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distribution/sample/chart_source.h"

namespace {

// A complete small chart; the cases below add one faulty line to it.
const std::string kChart =
    "[Konten]\n"
    "1000 | KASSE | Kasse | | | G\n"
    "1776 | UST19 | Umsatzsteuer 19 % | | | A\n"
    "8400 | ERL19 | Erlöse 19 % USt | | M19 |\n"
    "9000 | SVSACH | Saldenvorträge | SS | |\n"
    "[Bilanzstruktur]\n"
    "S | 10 | Alle Konten | K | N | 1 | 0 | 9999\n"
    "B | 100 | Kasse, Bank | K | S | 2 | 1000 | 1299\n"
    "B | 110 | Verbindlichkeiten | K | H | 2 | 1700 | 1799\n"
    "G | 500 | Umsatzerlöse | K | H | 2 | 8000 | 8799\n"
    "[Buchungscodes]\n"
    "AR19 | AR | Ausgangsrechnung | M19 | BRU | 1000 | 8400\n"
    "[Steuercodes]\n"
    "M | 19 | Umsatzsteuer 19 % | 19,00 | 1776\n"
    "[Umsatzsteuer]\n"
    "1 | 3 | 19,00 | 01.2007\n";

std::vector<std::string> Errors(const std::string& extra) {
  sample::ChartSource chart;
  std::vector<std::string> errors;
  sample::ParseChartSource("test.txt", kChart + extra, chart, errors);
  if (errors.empty()) sample::BuildChartFiles(chart, errors);
  return errors;
}

TEST(ChartSourceTest, GoodChartIsLaidOutInTheLoadersColumns) {
  sample::ChartSource chart;
  std::vector<std::string> errors;
  sample::ParseChartSource("test.txt", kChart, chart, errors);
  // The same error list goes through both calls, so the check below covers parsing and layout
  // together. Its front() is evaluated only when the check fails, and then the list has an entry.
  const sample::ChartFiles files = sample::BuildChartFiles(chart, errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Account 8400: P&L account on the credit side, output VAT 19 %, class 8, line 500.
  EXPECT_NE(files.accounts.find("E  8400ERL19   HErl\x94se 19 % USt          MNNNN19     8500\r\n"),
            std::string::npos)
      << files.accounts;
  // The SS of the source is split: one S opens the record, the other stands right before the name.
  // \x84 is ä in code page 437, and the escape ends there because g is no hex digit.
  EXPECT_NE(files.accounts.find("S  9000SVSACH  SSaldenvortr\x84ge"), std::string::npos);
  EXPECT_EQ(files.taxCodes, "M19Umsatzsteuer 19 %    19,00  1776\r\n");
  // 01.2007 becomes 10701: 2007 - 1900 = 107, followed by the two-digit month.
  EXPECT_EQ(files.vatRates, "13 19,00 10701\r\n");
  EXPECT_EQ(files.balanceStructure.substr(0, 50),
            "S     10Alle Konten              KN1     0  9999\r\n");
  // The source row for AR19 names no rate and no tax account; the 19,00 and 1776 at the end are
  // looked up through its tax code M19 in [Steuercodes].
  EXPECT_EQ(files.bookingCodes,
            "AR19    AR       Ausgangsrechnung    M19BRU       1000    8400      0,00    19,00"
            "  1776\r\n");
}

TEST(ChartSourceTest, MistakesAreNamedWithTheirLine) {
  // Apart from the unknown section, each row reopens a section and adds one line with a single
  // fault, which keeps other messages from coming first. The range 1200 to 1300 collides with 1000
  // to 1299, for instance, so the rows about other faults use 1300 to 1399.
  const struct {
    std::string extra;
    std::string message;
  } cases[] = {
      {"[Konten]\n1200 | BANK | Bank bei der Sparkasse Musterstadt | | | G\n",
       "line 18: account name \"Bank bei der Sparkasse Musterstadt\" is longer than 25"},
      {"[Konten]\n1200 | BANKKONTO1 | Bank | | | G\n",
       "short name \"BANKKONTO1\" is longer than 8"},
      {"[Konten]\n1200 | BANK | GWG bis 800 € |  | | G\n", "outside code page 437"},
      {"[Konten]\n1000 | KASSE2 | Kasse | | | G\n", "account 1000 is listed twice"},
      {"[Konten]\n1010 | KASSE | Nebenkasse | | | G\n",
       "short name KASSE is account 1000's already"},
      {"[Konten]\n8500 | PROV | Provisionen | | M16 |\n", "tax code M16 is not in [Steuercodes]"},
      {"[Konten]\n3000 | ROH | Rohstoffe | | |\n", "account 3000 has no position"},
      {"[Konten]\n1200 | BANK | Bank | | | X\n", "marks \"X\" are not letters"},
      {"[Konten]\n1200 | BANK | Bank | | \n", "[Konten] wants 6 fields, not 5"},
      {"[Bilanzstruktur]\nB | 120 | Bank | K | S | 2 | 1200 | 1300\n",
       "the range overlaps another position"},
      {"[Bilanzstruktur]\nB | 1200 | Bank | K | S | 2 | 1300 | 1399\n",
       "line number \"1200\" is not a whole number from 1 to 999"},
      {"[Bilanzstruktur]\nB | 120 | Bank | U | S | 2 | 1300 | 1399\n",
       "only a K line has an account range"},
      {"[Buchungscodes]\nBK | BK | Bank | | BRU | 1200 | 1000\n",
       "account 1200 is not in [Konten]"},
      {"[Buchungscodes]\nBK | BK | Bank | | BAR | 1000 | 1000\n",
       "amount \"BAR\" is not BRU or NET"},
      {"[Steuercodes]\nV | 19 | Vorsteuer 19 % | 19,00 | 1000\n",
       "tax account 1000 is no automatic account"},
      {"[Steuercodes]\nM | 19 | Doppelt | 19,00 | 1776\n", "tax code M19 is listed twice"},
      {"[Steuercodes]\nX | 19 | Vorsteuer | 19,00 | 0\n", "kind \"X\" is not one of MV"},
      {"[Umsatzsteuer]\n1 | 4 | 16,00 | 2020-07\n", "from \"2020-07\" is not MM.YYYY"},
      {"[Umsatzsteuer]\n1 | 3 | 16,00 | 07.2020\n", "rate 13 is listed twice"},
      {"[Umsatz]\n", "unknown section [Umsatz]"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> errors = Errors(c.extra);
    ASSERT_FALSE(errors.empty()) << c.extra;
    // Only the first message is compared, and only in part, so later errors that follow from the
    // same fault do not matter.
    EXPECT_NE(errors.front().find(c.message), std::string::npos)
        << c.extra << "gave: " << errors.front();
  }
}

TEST(ChartSourceTest, TextAndVersionFiles) {
  std::vector<std::string> errors;
  EXPECT_EQ(sample::TextFileBytes("Müller\nZeile 2\n", 21, 76, errors), "M\x81ller\r\nZeile 2\r\n");
  EXPECT_TRUE(errors.empty());
  sample::TextFileBytes(std::string(77, 'x') + "\n", 21, 76, errors);
  EXPECT_EQ(errors.size(), 1u);
  errors.clear();
  std::string many;
  // 22 lines are one more than the 21 allowed.
  for (int i = 0; i < 22; ++i) many += "Zeile\n";
  sample::TextFileBytes(many, 21, 76, errors);
  EXPECT_EQ(errors.size(), 1u);

  errors.clear();
  const std::string record = sample::VersionRecord("FIBU 3.10 000 MUSTER", errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(record.size(), 128u);
  // The text is stored as a length byte at offset 64 with its characters from 65 on, so 65 + 10
  // below is the eleventh character.
  EXPECT_EQ(record[64], 20);
  EXPECT_EQ(record.substr(65 + 10, 3), "000");  // characters 11 to 13
  // Nine characters end before positions 11 to 13. The list was still empty, so the one error is
  // this call's.
  sample::VersionRecord("FIBU 3.10", errors);
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
