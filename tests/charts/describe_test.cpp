// Stored records as named fields for the inspection tool, and the record buffer as
// each module's Clear leaves it.
#include "charts/describe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/parameters.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/real48.h"

namespace {

// Returns the first field with that name. A missing field gives a marker text holding the name, so
// the failing comparison itself tells which field is absent.
std::string Value(const std::vector<charts::NamedField>& fields, const std::string& name) {
  for (const charts::NamedField& f : fields) {
    if (f.name == name) return f.value;
  }
  return "<missing " + name + ">";
}

TEST(DescribeRecord, NamesTheFieldsOfEveryType) {
  struct Case {
    std::string type;
    std::size_t length;
    std::size_t fields;
  };
  // Each case pairs a type's full record length with its number of fields; TSFM is the one type
  // passed padded to eight characters.
  for (const Case& c : std::vector<Case>{{"KT", 268, 53},
                                         {"BI", 50, 7},
                                         {"VB", 79, 14},
                                         {"UP", 15, 3},
                                         {"ST", 37, 4},
                                         {"SS", 62, 7},
                                         {"TSFM    ", 57, 3}}) {
    const std::vector<std::uint8_t> zeros(c.length, 0);
    EXPECT_EQ(charts::DescribeRecord(c.type, zeros).size(), c.fields) << c.type;
  }
  // An unknown type yields an empty list, not an error.
  EXPECT_TRUE(charts::DescribeRecord("XX", std::vector<std::uint8_t>(10)).empty());
}

TEST(DescribeRecord, ValuesOfAStoredRecord) {
  std::vector<std::uint8_t> ss(62, 0);
  ss[0] = 1, ss[1] = ' ';
  ss[2] = 2, ss[3] = '1', ss[4] = '5';
  db::PutReal(ss, 8, 9001);
  ss[61] = 93;
  const auto fields = charts::DescribeRecord("SS", ss);
  EXPECT_EQ(Value(fields, "key"), "\" \"");
  EXPECT_EQ(Value(fields, "standard VAT rate"), "15") << "a number kept as text is a number";
  EXPECT_EQ(Value(fields, "reduced VAT rate"), "") << "none is kept there";
  EXPECT_EQ(Value(fields, "number A"), "9001");
  EXPECT_EQ(Value(fields, "year"), "93");

  // Runs of fields of one kind are numbered from 1, each at its own offset; words are
  // signed.
  std::vector<std::uint8_t> kt(268, 0);
  kt[58] = 'X';                        // flag 11
  kt[60] = 0xFE, kt[61] = 0xFF;        // number B
  db::PutReal(kt, 178 + 6 * 11, 4.5);  // array 2, the 12th
  db::PutReal(kt, 250 + 6 * 2, 7);     // the last of the last reals
  const auto account = charts::DescribeRecord("KT", kt);
  EXPECT_EQ(account[5].name, "flag 1");
  EXPECT_EQ(Value(account, "flag 11"), "X");
  EXPECT_EQ(Value(account, "number B"), "-2");
  EXPECT_EQ(Value(account, "array 2 12"), "4.5");
  EXPECT_EQ(Value(account, "array 1 12"), "0");
  EXPECT_EQ(Value(account, "last real 3"), "7");
  EXPECT_EQ(account.back().name, "last real 3");

  // A short buffer reads as zero-filled; a length byte beyond the field is cut.
  std::vector<std::uint8_t> tsfm = {4, ' ', ' ', '4', '2', 'J', 200, 'T', 'e', 'x', 't'};
  const auto message = charts::DescribeRecord("TSFM", tsfm);
  EXPECT_EQ(Value(message, "key"), "\"  42\"");
  EXPECT_EQ(Value(message, "kind"), "J");
  EXPECT_EQ(Value(message, "text").size(), 52u);
}

// A module's Clear over a buffer full of other bytes: the record it leaves, after
// checking that the previous image was taken from it.
template <typename State>
std::function<std::vector<std::uint8_t>()> Clearing(State& s, void (*clear)(State&)) {
  return [&s, clear] {
    s.record.fill(0xAA);
    s.previous.fill(0x55);
    clear(s);
    EXPECT_EQ(s.previous, s.record) << s.typeName;
    return std::vector<std::uint8_t>(s.record.begin(), s.record.end());
  };
}

// A string field of `n` blanks as stored: its length byte, then the blanks.
std::string Blanks(std::size_t n) {
  return std::string(1, static_cast<char>(n)) + std::string(n, ' ');
}

TEST(Clear, LeavesBlankStringsSetCharactersAndZeros) {
  struct Case {
    std::string type;
    std::function<std::vector<std::uint8_t>()> clear;
    std::vector<std::pair<std::size_t, std::string>> bytes;  // at offsets; all else 0
  };
  const std::vector<Case> cases = {
      {"KT",
       Clearing(accounts::state, accounts::Clear),
       {{0, Blanks(8)}, {9, Blanks(10)}, {20, "  "}, {22, Blanks(25)}, {48, " NNNN      "}}},
      {"BI",
       Clearing(balance_structure::state, balance_structure::Clear),
       {{0, Blanks(8)}, {9, Blanks(25)}, {35, " N"}}},
      {"VB",
       Clearing(booking_codes::state, booking_codes::Clear),
       {{0, Blanks(8)},
        {9, Blanks(3)},
        {16, Blanks(20)},
        {37, Blanks(3)},
        {41, Blanks(3)},
        {45, Blanks(3)}}},
      {"UP", Clearing(vat_rates::state, vat_rates::Clear), {{0, Blanks(2)}}},
      {"ST", Clearing(tax_codes::state, tax_codes::Clear), {{0, Blanks(3)}, {4, Blanks(20)}}},
      {"SS",
       Clearing(parameters::state, parameters::Clear),
       {{0, Blanks(1)}, {2, Blanks(2)}, {5, Blanks(2)}, {14, Blanks(40)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<std::uint8_t> record = c.clear();
    std::vector<std::uint8_t> expected(record.size(), 0);
    for (const auto& [offset, text] : c.bytes)
      std::copy(text.begin(), text.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(record, expected);
  }
}

}  // namespace
