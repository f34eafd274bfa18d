// Stored records as named fields for the inspection tool.
#include "charts/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/accounts.h"
#include "charts/parameters.h"
#include "database/real48.h"

namespace {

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

  // A short buffer reads as zero-filled; a length byte beyond the field is cut.
  std::vector<std::uint8_t> tsfm = {4, ' ', ' ', '4', '2', 'J', 200, 'T', 'e', 'x', 't'};
  const auto message = charts::DescribeRecord("TSFM", tsfm);
  EXPECT_EQ(Value(message, "key"), "\"  42\"");
  EXPECT_EQ(Value(message, "kind"), "J");
  EXPECT_EQ(Value(message, "text").size(), 52u);
}

}  // namespace
