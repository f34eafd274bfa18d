#include "text/text.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/headless.h"

namespace {

TEST(TextTest, TrimAndFields) {
  const std::string line = "A  12   B";
  struct Case {
    int from, to;
    std::string text;
    std::int16_t number;
  } cases[] = {
      {2, 8, "12", 12},        // blanks on both sides
      {5, 4, "", 0},           // to before from
      {1, 9, "A  12   B", 0},  // not a number
      {4, 4, "1", 1},          // one column
      {8, 20, "B", 0},         // range runs past the line
      {20, 30, "", 0},         // range beyond the line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::FieldText(line, c.from, c.to), c.text) << c.from << ".." << c.to;
    EXPECT_EQ(text::FieldInt(line, c.from, c.to), c.number) << c.from << ".." << c.to;
  }
  EXPECT_EQ(text::TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(text::FieldInt("-32768", 1, 6), -32768);
  EXPECT_EQ(text::FieldInt("32768", 1, 5), 0);  // outside 16 bits
}

TEST(TextTest, FieldReal) {
  struct Case {
    std::string line;
    double value;
  } cases[] = {
      {"1234,50", 1234.5}, {"", 0},    {"  -3,25 ", -3.25}, {"12.5", 12.5},
      {"1,2,3", 0},        {"abc", 0}, {"1e2", 100},        {"inf", 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(text::FieldReal(c.line, 1, 20), c.value) << c.line;
  }
}

TEST(TextTest, AmountText) {
  struct Case {
    double value;
    std::uint16_t type;
    std::string text;
  } cases[] = {
      {1234.567, 12, "1234,57"},  // rounded at two decimals
      {12.5, 10, "12"},           // no decimals: cut, not rounded
      {-0.005, 12, "-0,01"},      // half away from zero
      {0, 12, ""},                // zero is empty
      {311291, 9, "311291"},      // date type
      {311291, 109, "311291"},
      {7, 13, "7,000"},
      {-12.9, 0, "-12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::AmountText(c.value, c.type), c.text) << c.value << " type " << c.type;
  }
}

TEST(TextTest, PadAndDates) {
  EXPECT_EQ(text::PadText("ABC", 5), "ABC  ");
  EXPECT_EQ(text::PadText("ABC", 2), "AB");
  EXPECT_EQ(text::SwapDateOrder(920131), 310192);
  EXPECT_EQ(text::SwapDateOrder(310192), 920131);
  EXPECT_EQ(text::SwapDateOrder(10203), 30201);
}

TEST(TextTest, TodayFromTheDosDate) {
  headless::Start(headless::Settings{});
  EXPECT_EQ(text::TodayNumber(), 920131);  // the headless machine's date 1992-01-31
}

}  // namespace
