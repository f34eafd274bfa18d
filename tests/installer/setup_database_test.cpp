// The database set-up after copying: the parameter record, the loaders that the
// chart answers select, and the deletion of the chart data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "tests/charts/fixture.h"

namespace chartstest {
namespace {

// Writes small chart files, sets the answers of the dialog directly in installer::state and reads
// the database back by record type.
class SetUpDatabaseTest : public ChartsTest {
 protected:
  // One small line per chart data file, telling its chart apart.
  void WriteAllCharts() {
    // The digit is the extension of the chart's files and runs through their contents, so a key
    // shows which chart it came from. The stored form can differ from the line: "1316,00" of chart
    // 3 is found under the key "31", and "S3" under "S      3".
    for (const char n : {'3', '4', '5'}) {
      const std::string c(1, n);
      WriteChart("KT." + c, Lines({Columns({{2, "100" + c}, {8, "KONTO" + c}})}));
      WriteChart("BI." + c, Lines({"S" + c}));
      WriteChart("VB." + c, Lines({"VB" + c}));
      WriteChart("UP." + c, Lines({"1" + c + "16,00"}));
      WriteChart("ST." + c, Lines({"M0" + c}));
    }
  }
  // A blank for the chart answers N to all three.
  void Choose(char chart, char balance) {
    installer::state.ChooseSKR03 = chart == '3' ? 'J' : 'N';
    installer::state.ChooseSKR04 = chart == '4' ? 'J' : 'N';
    installer::state.ChooseIKR = chart == '5' ? 'J' : 'N';
    installer::state.ChooseBalanceStructure = balance;
  }
  std::vector<std::string> Keys(const std::string& type) {
    std::vector<std::string> keys;
    for (const db::DumpedRecord& r : Dump(type)) keys.push_back(Str(r.bytes, 0));
    return keys;
  }
  // Chart files have their dot at index 2, as in "KT.3". The database VOKFB has no dot and is not
  // counted.
  int ChartFilesLeft() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      n += entry.path().filename().string().find('.') == 2 ? 1 : 0;
    return n;
  }
};

// Without a chart nothing is loaded, even with J for the balance structure; with a chart, N leaves
// out just the balance lines. The year decides the VAT rate and leads the account keys, as in "93
// 1004".
TEST_F(SetUpDatabaseTest, ChartChoicesAndYears) {
  struct Case {
    char chart;  // ' ' none
    char balance;
    std::uint8_t year;
    std::string vat;
    std::vector<std::string> accounts, balanceLines, bookingCodes, vatRates, taxCodes;
  };
  const std::vector<Case> cases = {
      {' ', 'J', 92, "14", {}, {}, {}, {}, {}},
      {'4', 'N', 93, "15", {"93  1004"}, {}, {"VB4     "}, {"41"}, {"M04"}},
      {'3', 'J', 93, "15", {"93  1003"}, {"S      3"}, {"VB3     "}, {"31"}, {"M03"}},
      {'5', 'J', 92, "14", {"92  1005"}, {"S      5"}, {"VB5     "}, {"51"}, {"M05"}},
      {' ', 'N', 25, "19", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("chart ") + c.chart);
    dos::Erase("VOKFB");
    // Takes up the status of the erase, which may have found no database, before the set-up does
    // its own file access.
    dos::IoResult();
    WriteAllCharts();
    Choose(c.chart, c.balance);
    settings::SetCurrentYear(c.year);
    installer::SetUpDatabase();

    const std::vector<db::DumpedRecord> ss = Dump("SS");
    // Must stop here on a wrong count, because the lines below read ss[0].
    ASSERT_EQ(ss.size(), 1u);
    EXPECT_EQ(Str(ss[0].bytes, 2), c.vat);
    EXPECT_EQ(Str(ss[0].bytes, 5), "7 ");
    EXPECT_EQ(Real(ss[0].bytes, 8), 9001.0);
    EXPECT_EQ(ss[0].bytes[61], c.year);
    EXPECT_EQ(Keys("KT"), c.accounts);
    EXPECT_EQ(Keys("BI"), c.balanceLines);
    EXPECT_EQ(Keys("VB"), c.bookingCodes);
    EXPECT_EQ(Keys("UP"), c.vatRates);
    EXPECT_EQ(Keys("ST"), c.taxCodes);
    // The files of the charts not chosen have to go as well, all 15.
    EXPECT_EQ(ChartFilesLeft(), 0);
    EXPECT_TRUE(CheckFindings().empty());
  }
}

// The cases stand on both sides of each change of rate and of the turn between the centuries: 80
// to 99 are read as 19xx, 0 to 79 as 20xx.
TEST(StandardVatRate, FollowsTheGermanRateByFiscalYear) {
  const struct {
    std::uint8_t year;
    const char* rate;
    const char* why;
  } cases[] = {
      {80, "14", "the first year the two digits read as 19xx"},
      {92, "14", "the last year of 14 %"},
      {93, "15", "15 % from 1993"},
      {97, "15", "the last year of 15 %"},
      {98, "16", "16 % from April 1998, so at the end of 1998"},
      {99, "16", "the last year read as 19xx"},
      {0, "16", "00 is 2000"},
      {6, "16", "the last year of 16 %"},
      {7, "19", "19 % from 2007"},
      {25, "19", "a year-25 installation"},
      {79, "19", "the last year read as 20xx"},
  };
  for (const auto& c : cases) {
    // The year is a std::uint8_t, which a stream would print as a character; int{} shows the
    // number.
    EXPECT_EQ(installer::StandardVatRate(c.year), c.rate) << int{c.year} << ": " << c.why;
  }
}

// Installs for 92, changes the parameter record as the package would, and installs again for 93.
// The rate must follow the new year while the foreign field survives, so the record has to be
// updated and not built anew.
TEST_F(SetUpDatabaseTest, SecondInstallationReplacesTheParameterRecord) {
  WriteAllCharts();
  Choose('3', 'J');
  settings::SetCurrentYear(92);
  installer::SetUpDatabase();
  // The package has meanwhile set a field that the installer does not write.
  dos::File f;
  ASSERT_TRUE(db::DbOpen(f, "VOKFB"));
  db::RecordTypeDesc desc;
  // 62 is the length of the whole record; rec below has the same size, and the year is its last
  // byte, at offset 61.
  db::DbOpenType(f, desc, "SS", 62);
  ASSERT_TRUE(db::DbFind(f, desc, 1, " "));
  std::vector<std::uint8_t> rec(62);
  ASSERT_TRUE(db::DbRead(f, desc, rec));
  db::PutReal(rec, 55, 4711);
  ASSERT_TRUE(db::DbWrite(f, desc, rec));
  db::DbCloseType(desc);
  db::DbClose(f);
  db::DbShutdown();

  // Written again because the first set-up deleted its chart files.
  WriteAllCharts();
  Choose('3', 'J');
  settings::SetCurrentYear(93);
  installer::SetUpDatabase();
  const std::vector<db::DumpedRecord> ss = Dump("SS");
  ASSERT_EQ(ss.size(), 1u);
  EXPECT_EQ(Str(ss[0].bytes, 2), "15");
  EXPECT_EQ(Real(ss[0].bytes, 55), 4711.0);
  // Accounts are per year, so they are stored again; everything else exists.
  EXPECT_EQ(Keys("KT"), (std::vector<std::string>{"92  1003", "93  1003"}));
  // Still one: the booking code has no year in its key, so the second run finds it and does not
  // store it twice.
  EXPECT_EQ(Keys("VB").size(), 1u);
  EXPECT_TRUE(ScreenShowsLine("Existiert :M03"));
  EXPECT_TRUE(CheckFindings().empty());
}

}  // namespace
}  // namespace chartstest
