// The chart loaders over small chart data files: the columns and keys of every
// record type, the load loop's progress display and line handling, duplicates,
// engine errors and damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/load_loop.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/block.h"
#include "tests/charts/fixture.h"
#include "tests/charts/lookup.h"
#include "tests/support/whole_chart.h"

namespace chartstest {
namespace {

// The number ends the names of the data files the tests write, "VB.3" or "KT.3"; with another
// value the loaders would look for files that are not there.
std::uint8_t kChart = 3;

// One bar cell is three bytes in UTF-8, the form in which Row returns screen text, so a bar is
// built by appending the string n times rather than by a character count.
const std::string kBar = "\u2592";
std::string Bar(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kBar;
  return s;
}
// Row 15 as the progress line leaves it.
std::string Progress(int bar, const std::string& percent) {
  // The eleven blanks put the bar at column 12, and the percentage follows the last cell directly,
  // so it moves right as the bar grows. Callers pass the number already padded to five characters,
  // as in "  4,9".
  return "           " + Bar(bar) + " " + percent + " % geladen";
}

using LoadersTest = ChartsTest;

// ---- Field rules, on booking codes ----------------------------------------------------

TEST_F(LoadersTest, BookingCodeColumns) {
  // Each field has a form of its own to prove: blanks leading, inside and trailing, comma and
  // point decimals, an exponent and text that is no number. The names of the columns in the line
  // and the offsets in the record differ, so both are spelled out.
  const std::string full = Columns({{1, "AB"},
                                    {9, "X Y"},
                                    {12, "123456"},  // read by no field
                                    {18, " Text mit  Blanks"},
                                    {38, "B1"},
                                    {41, " C2"},
                                    {44, "D3 "},
                                    {47, " 16,00"},
                                    {55, " 19.50 "},
                                    {63, "1.234,5"},
                                    {73, "abc"},
                                    {82, "-2e1"}});
  WriteChart("VB.3", Lines({full, "CD", std::string(300, 'L'), "NEXT"}));
  charts::LoadBookingCodes(kChart);

  const Rec ab = FindBookingCode("AB");
  ASSERT_EQ(ab.size(), 79u);
  EXPECT_EQ(Str(ab, 0), "AB      ");
  EXPECT_EQ(Str(ab, 9), "X Y");
  // The bytes are unsigned and are added as int, so the sum is 0 only if all three are 0. They lie
  // between the string ending at offset 12 and the one starting at 16.
  EXPECT_EQ(ab[13] + ab[14] + ab[15], 0);
  EXPECT_EQ(Str(ab, 16), " Text mit  Blanks   ");
  EXPECT_EQ(Str(ab, 37), "B1 ");
  EXPECT_EQ(Str(ab, 41), " C2");
  EXPECT_EQ(Str(ab, 45), "D3 ");
  EXPECT_EQ(Real(ab, 49), 16.0);
  EXPECT_EQ(Real(ab, 55), 19.5);
  EXPECT_EQ(Real(ab, 61), 0.0) << "1.234,5 holds two points once the comma is replaced";
  // Text that is no number is stored as 0 and does not reject the line.
  EXPECT_EQ(Real(ab, 67), 0.0);
  EXPECT_EQ(Real(ab, 73), -20.0);

  const Rec cd = FindBookingCode("CD");  // shorter than the record: blanks and zeros
  ASSERT_FALSE(cd.empty());
  EXPECT_EQ(Str(cd, 9), "   ");
  EXPECT_EQ(Str(cd, 16), std::string(20, ' '));
  EXPECT_EQ(Real(cd, 49), 0.0);

  // A 300-character line is cut at 255; the next line is a record of its own.
  EXPECT_EQ(Str(FindBookingCode("LLLLLLLL"), 16), std::string(20, 'L'));
  EXPECT_FALSE(FindBookingCode("NEXT").empty());
  // AB, CD, LLLLLLLL and NEXT: the 45 characters cut from the long line must not turn up as a
  // fifth record.
  EXPECT_EQ(Dump("VB").size(), 4u);
  EXPECT_TRUE(CheckFindings().empty());
}

TEST_F(LoadersTest, BookingCodeKeysKeepLeadingBlanksAndPadTrailingOnes) {
  // The first two lines both become the key "K1" plus six blanks, so the second is reported as
  // existing. The leading blank of the third is part of its key, which makes two records in all.
  WriteChart("VB.3", Lines({"K1", "K1      ", " K1"}));
  charts::LoadBookingCodes(kChart);
  EXPECT_TRUE(ScreenShowsLine("Existiert :K1"));
  EXPECT_FALSE(FindBookingCode(" K1").empty());
  EXPECT_EQ(Dump("VB").size(), 2u);
}

// ---- The load loop --------------------------------------------------------------------

TEST_F(LoadersTest, FileEndsAndTheirProgress) {
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;  // stored booking codes, in key order
    std::string progress;           // row 15 afterwards
    const char* why;
  };
  // Each line counts as its length plus two for CR LF, whether or not they are there: "AA", "BB"
  // without a last line end gives 8 of 6 bytes, 133,3 %. With Ctrl-Z, 8 of 13 bytes are read, 61,5
  // %, which is 12 full steps of five. The literal is split after \x1a because C is a hex digit
  // and would otherwise be taken into the escape.
  const std::vector<Case> cases = {
      {"AA\r\nBB\r\n", {"AA      ", "BB      "}, Progress(20, "100,0"), "last line ended"},
      {"AA\r\nBB\r\n\r\n",
       {"        ", "AA      ", "BB      "},
       Progress(20, "100,0"),
       "a trailing empty line is a blank record"},
      {"AA\r\nBB", {"AA      ", "BB      "}, Progress(20, "133,3"), "no line end: above 100 %"},
      {"AA\r\nBB\r\n\x1a"
       "CC\r\n",
       {"AA      ", "BB      "},
       Progress(12, " 61,5"),
       "Ctrl-Z ends the data"},
      {"", {"        "}, Progress(20, "100,0"), "an empty file is one empty line, 100 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case needs a database of its own, or the keys dumped below would include those of the
    // cases before it. The result of the erase is fetched and ignored.
    dos::Erase("VOKFB");
    dos::IoResult();
    WriteChart("VB.3", c.bytes);
    charts::LoadBookingCodes(kChart);
    std::vector<std::string> keys;
    for (const db::DumpedRecord& r : Dump("VB")) keys.push_back(Str(r.bytes, 0));
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(Row(15), c.progress);
    EXPECT_EQ(Row(14), "           0...............100%");
  }
}

TEST_F(LoadersTest, ProgressBarGrowsByFullFivePercent) {
  // The bar rounds down, so 99.9 still shows 19 cells, and it stops at 20 cells while the number
  // goes on to 250,0.
  const std::vector<std::pair<double, std::string>> cases = {
      {4.9, Progress(0, "  4,9")},  {5, Progress(1, "  5,0")},    {99.9, Progress(19, " 99,9")},
      {100, Progress(20, "100,0")}, {250, Progress(20, "250,0")},
  };
  for (const auto& [percent, row] : cases) {
    // Blanking the row first keeps the text of the previous case from standing in for something
    // ShowProgress failed to write.
    screen::PutText(std::string(60, ' '), 12, 15, 0);
    // Scaled by ten against a total of 1000, so 4.9 is passed as 49 of 1000.
    charts::ShowProgress(percent * 10, 1000);
    EXPECT_EQ(Row(15), row) << percent;
    // Column 12 is the first bar cell, or the blank before the number when the bar is empty; the
    // attribute must be the same in both cases.
    EXPECT_EQ(headless::AttrAt(12, 15), 3);
  }
}

TEST_F(LoadersTest, NewKeysAreShownAfterTheTitle) {
  WriteChart("VB.3", Lines({"FIRST", "LAST"}));
  charts::LoadBookingCodes(kChart);
  // LAST is shorter than FIRST, so the row also shows that nothing of the previous key is left
  // behind it.
  EXPECT_EQ(Row(17), "           L\u00e4dt Buchungscode LAST");
}

TEST_F(LoadersTest, LoadingTwiceStoresNothingNew) {
  WriteChart("VB.3", Lines({"AA", "BB"}));
  charts::LoadBookingCodes(kChart);
  charts::LoadBookingCodes(kChart);
  EXPECT_TRUE(ScreenShowsLine("Existiert :AA"));
  EXPECT_TRUE(ScreenShowsLine("Existiert :BB"));
  EXPECT_EQ(Dump("VB").size(), 2u);
  EXPECT_TRUE(CheckFindings().empty());
}

TEST_F(LoadersTest, MissingFileLeavesOnlyTheScale) {
  charts::LoadBookingCodes(kChart);
  // The scale is drawn even though no file can be opened; the progress and key rows stay empty
  // because no line is read.
  EXPECT_EQ(Row(14), "           0...............100%");
  EXPECT_EQ(Row(15), "");
  EXPECT_EQ(Row(17), "");
  WriteChart("UP.3", Lines({"15 15,00"}));
  charts::LoadVatRates(kChart);  // the next loader runs as usual
  EXPECT_FALSE(FindVatRate(1, 5).empty());
}

TEST_F(LoadersTest, EngineErrorStopsTheLoadWithMessage42) {
  WriteChart("VB.3", Lines({"AA"}));
  charts::LoadBookingCodes(kChart);
  const std::vector<db::DumpedRecord> stored = Dump("VB");
  ASSERT_EQ(stored.size(), 1u);
  // Cut the stored record's slot short by two bytes, its record type number moved along,
  // so that the slot still belongs to the type: reading it back sets the engine's error.
  const std::filesystem::path file = dir_.path() / "VOKFB";
  std::string bytes = ReadHostFile(file);
  // A record address holds its block number, and blocks lie one after another in the file, so
  // number times block size is the block's byte position.
  const auto at = static_cast<std::size_t>(db::BlockOf(stored[0].address)) * db::kBlockSize;
  db::Block block{};
  // The block is a copy used only to locate the slot; the changes below go into the bytes of the
  // whole file.
  std::copy_n(bytes.begin() + std::ptrdiff_t(at), db::kBlockSize, block.begin());
  db::Slot slot;
  ASSERT_TRUE(db::SlotOffset(block, stored[0].address, slot));
  ASSERT_GT(slot.length, 4);
  const auto shorter = static_cast<std::uint16_t>(slot.length - 2);
  // A slot is a two-byte length followed by that many bytes, the last two being the record type
  // number. The type number has to move before the length is shortened, or the slot would end in
  // record data and no longer count as a VB record.
  const std::size_t end = at + slot.offset + 2 + std::size_t(slot.length);
  bytes[end - 4] = bytes[end - 2];
  bytes[end - 3] = bytes[end - 1];
  // The length word is stored low byte first.
  bytes[at + slot.offset] = static_cast<char>(shorter & 0xFF);
  bytes[at + slot.offset + 1] = static_cast<char>(shorter >> 8);
  testsupport::WriteFile(file, bytes);
  db::DbInit();  // forget the blocks the engine kept from before the change behind its back

  WriteChart("VB.3", Lines({"AA", "BB", "CC"}));
  charts::LoadBookingCodes(kChart);
  EXPECT_EQ(Row(17), "           L\u00e4dt Buchungscode AA") << "only the first line is read";
  EXPECT_EQ(Row(25), "                    *** FEHLER :   42 ***");
  // \b is the value 8, the length byte of a stored key, followed by its eight padded characters.
  // Searching the raw file finds such a key wherever it was written.
  const std::string after = ReadHostFile(file);
  EXPECT_EQ(after.find("\bBB      "), std::string::npos) << "the load stopped at the error";
  EXPECT_EQ(after.find("\bCC      "), std::string::npos);
}

// ---- Accounts -------------------------------------------------------------------------

TEST_F(LoadersTest, AccountFields) {
  // Column 1 goes to offset 20, columns 2-7 and 8-15 feed the two keys, 16 goes to 21, 17-41 to
  // the name, 42-52 to eleven single characters, 53-54 to a byte and 55-57 to a signed word.
  // Nothing is read from column 58 on.
  const std::string line = Columns({{1, "A"},
                                    {2, "  1000"},
                                    {8, "KASSE"},
                                    {16, "B"},
                                    {17, "Kasse  Hauptkasse"},
                                    {42, " JNJNabcdef"},
                                    {53, "12"},
                                    {55, "-45"},
                                    {58, "ignored text"}});
  WriteChart("KT.3", Lines({line}));
  std::uint8_t year = 93;
  charts::LoadAccounts(year, kChart);
  EXPECT_EQ(settings::state.CurrentYear, 93);

  const Rec r = FindAccount(93, 1000);
  ASSERT_EQ(r.size(), 268u);
  // Key 1 is the year in two characters and the number right-aligned in six; key 2 is the year and
  // the short name padded to eight.
  EXPECT_EQ(Str(r, 0), "93  1000");
  EXPECT_EQ(Str(r, 9), "93KASSE   ");
  EXPECT_EQ(Chr(r, 20), 'A');
  EXPECT_EQ(Chr(r, 21), 'B');
  EXPECT_EQ(Str(r, 22), "Kasse  Hauptkasse        ");
  EXPECT_EQ(std::string(r.begin() + 48, r.begin() + 59), " JNJNabcdef");
  EXPECT_EQ(r[59], 12);
  // A signed word, low byte first: -45 is stored as D3 FF.
  EXPECT_EQ(static_cast<std::int16_t>(r[60] | r[61] << 8), -45);
  EXPECT_TRUE(std::all_of(r.begin() + 62, r.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(Row(17), "           L\u00e4dt Konto 93  1000/93KASSE");
}

TEST_F(LoadersTest, AccountKeys) {
  struct Case {
    std::uint8_t year;
    std::string number;  // columns 2-7
    std::string key1;
  };
  // The number is rounded, so 1000,6 gives 1001, and empty or unreadable text gives 0. A year
  // below 10 gets a leading blank. 1e7 has eight digits, of which only the first six fit into the
  // key, hence 93100000.
  const std::vector<Case> cases = {
      {93, "  1000", "93  1000"}, {93, "1000,6", "93  1001"}, {93, "", "93     0"},
      {5, "12", " 5    12"},      {0, "12", " 0    12"},      {93, "-3", "93    -3"},
      {93, "abc", "93     0"},    {93, "1e7", "93100000"},
  };
  for (const Case& c : cases) {
    dos::Erase("VOKFB");
    dos::IoResult();
    WriteChart("KT.3", Lines({Columns({{2, c.number}, {8, "KURZ"}})}));
    std::uint8_t year = c.year;
    charts::LoadAccounts(year, kChart);
    const std::vector<db::DumpedRecord> stored = Dump("KT");
    ASSERT_EQ(stored.size(), 1u) << c.number;
    EXPECT_EQ(Str(stored[0].bytes, 0), c.key1) << c.number;
    EXPECT_EQ(Str(stored[0].bytes, 9), c.key1.substr(0, 2) + "KURZ    ") << c.number;
  }
}

TEST_F(LoadersTest, AccountsForTwoYearsAndTheSecondKey) {
  WriteChart("KT.3", Lines({Columns({{2, "1000"}}), Columns({{2, "1200"}})}));
  std::uint8_t year = 92;
  charts::LoadAccounts(year, kChart);
  year = 93;
  charts::LoadAccounts(year, kChart);
  // The year is part of key 1, so the same two lines give two further records for the second year;
  // loading 93 again below adds none.
  EXPECT_EQ(Dump("KT").size(), 4u);
  charts::LoadAccounts(year, kChart);
  EXPECT_TRUE(ScreenShowsLine("Existiert :93  1000"));
  EXPECT_EQ(Dump("KT").size(), 4u);

  // Blank short names: key 2 is the year alone; tree 2 chains both, newest first.
  dos::File f;
  ASSERT_TRUE(db::DbOpen(f, "VOKFB"));
  db::RecordTypeDesc desc;
  db::DbOpenType(f, desc, "KT", 268);
  ASSERT_TRUE(db::DbFind(f, desc, 2, "93        "));
  Rec rec(268);
  ASSERT_TRUE(db::DbRead(f, desc, rec));
  EXPECT_EQ(Str(rec, 0), "93  1200");
  db::DbCloseType(desc);
  db::DbClose(f);
  EXPECT_TRUE(CheckFindings().empty());
}

// ---- Balance structure ---------------------------------------------------------------

TEST_F(LoadersTest, BalanceStructureLines) {
  // The kind letter, here B, S or G, starts the record, and all columns count from it once the
  // text before it is dropped.
  const std::string record = Columns({{1, "B"},
                                      {2, "    120"},
                                      {9, "Umlaufverm\x94gen"},
                                      {34, "X"},
                                      {36, "3"},
                                      {37, " 12,5"},
                                      {43, "-1.5"}});
  // The S stands after 230 other characters, too late for a record: 255 - 230 leaves 25, the
  // number shown on the screen instead.
  const std::string late = std::string(230, '.') + "S" + std::string(3, ' ');
  WriteChart("BI.3", Lines({record,
                            "   S" + record.substr(1),         // leading blanks dropped
                            "s12G      7" + record.substr(8),  // lower case is no kind letter
                            "1e9" + std::string(5, ' ') + "B" + std::string("1e9"),
                            "no kind letter at all", late, record}));
  charts::LoadBalanceStructure(kChart);

  const Rec b = FindBalanceLine('B', 120);
  ASSERT_EQ(b.size(), 50u);
  EXPECT_EQ(Str(b, 0), "B    120");
  EXPECT_EQ(Str(b, 9), "Umlaufverm\x94gen           ");
  EXPECT_EQ(Chr(b, 35), 'X');
  EXPECT_EQ(Chr(b, 36), ' ') << "column 35 is copied, blank included";
  EXPECT_EQ(b[37], 3);
  EXPECT_EQ(Real(b, 38), 12.5);
  EXPECT_EQ(Real(b, 44), -1.5);
  EXPECT_FALSE(FindBalanceLine('S', 120).empty());
  EXPECT_EQ(Str(FindBalanceLine('G', 7), 9), "Umlaufverm\x94gen           ");
  EXPECT_FALSE(FindBalanceLine('B', 1e9).empty());
  // 1000000000 is cut to the seven characters the key has for the number. The lookup builds its
  // key the same way and so still finds the record.
  EXPECT_EQ(Str(FindBalanceLine('B', 1e9), 0), "B1000000");
  EXPECT_TRUE(ScreenShowsLine("0"));
  EXPECT_TRUE(ScreenShowsLine("25")) << "the drop leaves 25 of 255 characters";
  EXPECT_TRUE(ScreenShowsLine("Existiert :B    120"));
  // Seven lines, four records: one line has no kind letter, one has it too late and the last
  // repeats the first.
  EXPECT_EQ(Dump("BI").size(), 4u);
}

// ---- VAT rates and tax codes ---------------------------------------------------------

TEST_F(LoadersTest, VatRatesAndTheBlankFirstColumn) {
  WriteChart("UP.3", Lines({Columns({{1, "15"}, {3, "15,00"}, {9, "  7.0"}}),
                            Columns({{2, "7"}, {3, "7"}})}));
  charts::LoadVatRates(kChart);
  const Rec r = FindVatRate(1, 5);
  ASSERT_EQ(r.size(), 15u);
  // The character of column 2 comes first in the key, so "15" in the file is stored as "51".
  EXPECT_EQ(Str(r, 0), "51");
  EXPECT_EQ(Real(r, 3), 15.0);
  EXPECT_EQ(Real(r, 9), 7.0);
  EXPECT_TRUE(FindVatRate(0, 7).empty()) << "looked up as 70 but stored as \"7 \"";

  // The second load finds "51" but not the blank-column line, which is stored again.
  charts::LoadVatRates(kChart);
  EXPECT_TRUE(ScreenShowsLine("Existiert :51"));
  std::vector<std::string> keys;
  for (const db::DumpedRecord& d : Dump("UP")) keys.push_back(Str(d.bytes, 0));
  EXPECT_EQ(keys, (std::vector<std::string>{"51", "7 ", "7 "}));
  EXPECT_TRUE(CheckFindings().empty());
}

TEST_F(LoadersTest, TaxCodeLines) {
  // The three blanks in front only hold the place of kind and code; substr(3) removes them so that
  // the text lands in column 4 after "M01".
  const std::string tail = Columns({{4, "Umsatzsteuer 16 %"}, {24, "16,00"}, {30, " 0.5"}});
  WriteChart("ST.3", Lines({"M01" + tail.substr(3),
                            "12 V01" + tail.substr(3),  // a line number in front
                            "xxVorsteuer",              // the V of a word starts the record
                            "", "M01"}));
  charts::LoadTaxCodes(kChart);
  const Rec m = FindTaxCode('M', "01");
  ASSERT_EQ(m.size(), 37u);
  EXPECT_EQ(Str(m, 0), "M01");
  EXPECT_EQ(Str(m, 4), "Umsatzsteuer 16 %   ");
  EXPECT_EQ(Real(m, 25), 16.0);
  EXPECT_EQ(Real(m, 31), 0.5);
  EXPECT_FALSE(FindTaxCode('V', "01").empty());
  // Counted from the V, "or" fills the two code columns and "steuer" starts the text, padded to 20
  // characters.
  EXPECT_EQ(Str(FindTaxCode('V', "or"), 4), "steuer" + std::string(14, ' '));
  EXPECT_TRUE(ScreenShowsLine("0")) << "the empty line has no kind letter";
  EXPECT_TRUE(ScreenShowsLine("Existiert :M01"));
  EXPECT_EQ(Dump("ST").size(), 3u);
}

TEST_F(LoadersTest, TaxCodesEndWithTheFullBar) {
  // Counted as in the progress cases above, 257 of 300 bytes would leave the bar at 85,7 %, so a
  // full bar can only come from a step after the last line.
  WriteChart("ST.3", std::string(300, 'M'));  // one line, cut at 255: below 100 %
  charts::LoadTaxCodes(kChart);
  EXPECT_EQ(Row(15), Progress(20, "100,0"));
  charts::LoadTaxCodes(kChart);  // every line exists already
  EXPECT_EQ(Row(15), Progress(20, "100,0"));
}

// ---- Damaged input ---------------------------------------------------------------------

TEST_F(LoadersTest, BinaryChartFilesStoreWithoutDamage) {
  std::string bytes;
  // A fixed formula makes a failure repeatable, and adding i / 7 keeps the bytes from repeating
  // every 256.
  for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<char>((i * 37 + i / 7) % 256));
  for (const char* name : {"KT.3", "BI.3", "VB.3", "UP.3", "ST.3"}) WriteChart(name, bytes);
  testsupport::LoadWholeChart(93, kChart);
  // Comparing with an empty list, instead of testing for emptiness, prints the findings when the
  // test fails.
  EXPECT_EQ(CheckFindings(), std::vector<std::string>{});
}

TEST_F(LoadersTest, DatabaseThatIsNotADatabaseIsLeftAlone) {
  const std::string foreign(3000, 'x');
  testsupport::WriteFile(dir_.path() / "VOKFB", foreign);
  WriteChart("VB.3", Lines({"AA", "BB"}));
  // The load may return or halt the machine; either is accepted. The halt is caught here so that
  // the comparison of the file below still runs.
  try {
    charts::LoadBookingCodes(kChart);
  } catch (const headless::Halted& h) {
    EXPECT_EQ(h.exitCode, 0);  // the engine's own fatal-read stop
  }
  EXPECT_EQ(ReadHostFile(dir_.path() / "VOKFB"), foreign);
}

}  // namespace
}  // namespace chartstest
