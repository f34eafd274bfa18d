// Console output: wrap at column 80, scrolling at row 25, control characters, ReadLn.
#include "platform/console.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using ConsoleTest = MachineTest;

TEST_F(ConsoleTest, WrapsAndScrolls) {
  console::SetTextAttr(0x1E);
  console::ClrScr();
  console::GotoXY(79, 1);
  // From column 79, a and b fill the row and c wraps to column 1 of row 2.
  console::Write("abc");
  EXPECT_EQ(headless::ScreenRow(1).substr(78), "ab");
  EXPECT_EQ(headless::CharAt(1, 2), 'c');
  EXPECT_EQ(console::WhereX(), 2);
  EXPECT_EQ(console::WhereY(), 2);

  console::GotoXY(1, 25);
  console::Write("unten");
  // Changed between the text and the line feed, so that the new row can be told from the 0x1E that
  // ClrScr used.
  console::SetTextAttr(0x07);
  console::WriteLn();
  EXPECT_EQ(headless::ScreenRow(24).substr(0, 5), "unten") << "the screen moved up a row";
  EXPECT_EQ(headless::CharAt(1, 1), 'c') << "row 2 became row 1";
  EXPECT_EQ(headless::CharAt(1, 25), ' ');
  EXPECT_EQ(headless::AttrAt(1, 25), 0x07) << "the new row in the text attribute";
  EXPECT_EQ(console::WhereY(), 25);

  console::GotoXY(1, 25);
  console::Write(std::string(80, '#'));
  EXPECT_EQ(headless::ScreenRow(24), std::string(80, '#')) << "a full bottom row scrolls";
  EXPECT_EQ(console::WhereX(), 1);
}

TEST_F(ConsoleTest, ControlCharacters) {
  console::ClrScr();
  // CR returns to column 1, where X covers the a; LF drops to row 2 in column 2, BS steps back and
  // Y lands in column 1.
  console::Write("abc\rX\n\bY\a");
  EXPECT_EQ(headless::ScreenRow(1).substr(0, 3), "Xbc");
  EXPECT_EQ(headless::CharAt(1, 2), 'Y') << "LF keeps the column, BS moves left";
  EXPECT_EQ(headless::BeepCount(), 1);
  console::GotoXY(0, 5);
  console::GotoXY(81, 5);
  EXPECT_EQ(console::WhereY(), 2) << "positions off the screen are ignored";
  console::GotoXY(5, 3);
  console::Write("12345");
  console::GotoXY(7, 3);
  console::ClrEol();
  EXPECT_EQ(headless::ScreenRow(3).substr(4, 5), "12   ");
}

TEST_F(ConsoleTest, ReadLnEchoesAndEdits) {
  Start("abx<BS>c<Left>\xC3\xA4<Enter>");
  console::GotoXY(1, 24);
  // Left has no effect, so the ä is added at the end. It comes back as one byte, 0x84 in code page
  // 437, while the screen row is UTF-8: its six bytes are abc, two for ä and a blank.
  EXPECT_EQ(console::ReadLn(), "abc\x84");
  EXPECT_EQ(headless::ScreenRow(24).substr(0, 6), "abcä ");
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 25);
}

}  // namespace
}  // namespace platform_test
