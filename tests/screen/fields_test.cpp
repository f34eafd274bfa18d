#include "screen/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "screen/screen.h"
#include "tests/screen/machine.h"

namespace {

using screentest::MachineTest;

// One edit of a field at row 10, column 5: the keys typed, the field, what it held
// before, and what InputField hands back. Messages are the numbers line 25 showed
// (no message database: the fallback texts).
// One edit of a field: what is typed into a field of `type` and `length` that holds
// `text` and `value`, and what the field editor gives back. Unnamed fields keep these
// defaults: an empty text field, no value, Enter (exit key 0), no message, no beep.
struct EditCase {
  const char* why = "";
  const char* keys = "";
  // The tables use 0 to 2 for text, 4 for a choice, 9 for a date and 8, 10 and 12 for numbers. In
  // numbers and dates, 100 more lets the field stay empty, and 1000 more allows a minus sign.
  std::uint16_t type = 0;
  std::uint8_t length = 0;
  std::string text{};
  double value = 0;
  std::string expectedText{};
  double expectedValue = 0;
  // The code of the key that ended the edit. A key with exit code 1, such as PgDn, is reported as
  // 0, just as Enter is.
  int exitKey = 0;
  std::vector<int> messages{};
  int beeps = 0;
};

class FieldsTest : public MachineTest {
 protected:
  // The base must start the machine first, since that puts drive C on the directory where
  // LoadMasks writes the mask file. Run calls this again for each case.
  void SetUp() override {
    MachineTest::SetUp();
    testsupport::MaskFileContents contents;
    contents.keys = testsupport::StandardKeys();
    LoadMasks(contents);
  }

  void Run(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
      SCOPED_TRACE(c.why);
      // The restart below writes and loads INSTALL.BLD again, so the file of the case before is
      // closed first.
      screen::CloseMaskFile();
      // The restart removes screen.log, so MessagesSeen finds only the messages of this case. It
      // also clears SkipInput, which a case ending with PgDn leaves set and which would let the
      // next field pass unedited.
      SetUp();
      // Taken after the restart, so that only the beeps of this edit are counted.
      const int beepsBefore = headless::BeepCount();
      headless::PushKeys(c.keys);
      // InputField changes text and value in place, so it gets copies and the case stays as the
      // table gives it.
      std::string text = c.text;
      double value = c.value;
      fields::InputField(text, value, 10, 5, c.length, c.type);
      EXPECT_EQ(text, c.expectedText);
      EXPECT_DOUBLE_EQ(value, c.expectedValue);
      EXPECT_EQ(fields::state.FieldExitKey, c.exitKey);
      EXPECT_EQ(MessagesSeen(), c.messages);
      EXPECT_EQ(headless::BeepCount() - beepsBefore, c.beeps);
      EXPECT_FALSE(keyboard::KeyAvailable()) << "keys left over";
      // The field covers columns 5 to 4 + length, with length 5 that is 5 to 9, and the screen
      // must show the same text as the one returned.
      EXPECT_EQ(Cells(10, 5, 4 + c.length), c.expectedText);
    }
  }
};

TEST_F(FieldsTest, TextFields) {
  // The cursor starts at position 1 and typing replaces what is there. With "ABCD", <Ins> makes "
  // ABC" and Z then fills the blank, so the result is "ZABC" and D is lost. <Right> four times
  // goes to 2, 3, 4 and back to 1. In a full field a letter beeps, while a digit or a blank is
  // dropped in silence.
  const std::vector<EditCase> cases = {
      {.why = "plain text", .keys = "Abc<Enter>", .length = 5, .expectedText = "Abc  "},
      {.why = "full field: a letter beeps",
       .keys = "ABCDEX<Enter>",
       .length = 5,
       .expectedText = "ABCDE",
       .beeps = 1},
      {.why = "full field: digits and blanks are ignored",
       .keys = "ABC1 <Enter>",
       .length = 3,
       .expectedText = "ABC"},
      {.why = "type 2 upper-cases, umlauts too",
       .keys = "ab\xc3\xa4\xc3\xb6\xc3\xbc<Enter>",
       .type = 2,
       .length = 6,
       .expectedText = "AB\x8e\x99\x9a "},
      {.why = "type 0 keeps small letters", .keys = "ab<Enter>", .length = 2, .expectedText = "ab"},
      {.why = "required text left empty",
       .keys = "<Enter>X<Enter>",
       .type = 1,
       .length = 3,
       .expectedText = "X  ",
       .messages = {12},
       .beeps = 1},
      {.why = "type 2 may stay empty",
       .keys = "<Enter>",
       .type = 2,
       .length = 3,
       .expectedText = "   "},
      {.why = "typing overwrites",
       .keys = "Z<Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "ZBCD"},
      {.why = "left from position 1 wraps to the end",
       .keys = "<Left>X<Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "ABCX"},
      {.why = "right from the end wraps to 1",
       .keys = "<Right><Right><Right><Right>Y<Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "YBCD"},
      {.why = "backspace at position 1 does nothing",
       .keys = "<BS>X<Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "XBCD"},
      {.why = "backspace after typing",
       .keys = "AB<BS>C<Enter>",
       .length = 4,
       .expectedText = "AC  "},
      {.why = "delete under the cursor",
       .keys = "<Del><Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "BCD "},
      {.why = "insert a blank loses the last",
       .keys = "<Ins>Z<Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "ZABC"},
      {.why = "clear the field",
       .keys = "<Right><F5>Q<Enter>",
       .length = 4,
       .text = "ABCD",
       .expectedText = "Q   "},
      {.why = "delete at the end of a full field",
       .keys = "ABCD<Del><Enter>",
       .length = 4,
       .expectedText = "ABCD"},
  };
  Run(cases);
}

// A field of the required type 1 comes back empty here without a message, which shows that these
// keys pass over the check that Enter makes.
TEST_F(FieldsTest, ExitKeys) {
  // A key that begins a sequence takes the next key with it: in "AB<C-j>X" the X completes exit
  // key 14 and is not typed into the field. A key without an exit code of its own, such as <F12>,
  // gives 243.
  const std::vector<EditCase> cases = {
      {.why = "Esc leaves without checks",
       .keys = "<Esc>",
       .type = 1,
       .length = 3,
       .expectedText = "   ",
       .exitKey = 2},
      {.why = "Up", .keys = "<Up>", .type = 1, .length = 3, .expectedText = "   ", .exitKey = 3},
      {.why = "PgUp",
       .keys = "<PgUp>",
       .type = 1,
       .length = 3,
       .expectedText = "   ",
       .exitKey = 4},
      {.why = "F10", .keys = "<F10>", .type = 1, .length = 3, .expectedText = "   ", .exitKey = 5},
      {.why = "Down accepts without the empty check",
       .keys = "<Down>",
       .type = 1,
       .length = 3,
       .expectedText = "   ",
       .exitKey = 6},
      {.why = "Tab", .keys = "A<Tab>", .type = 1, .length = 3, .expectedText = "A  ", .exitKey = 7},
      {.why = "F1", .keys = "<F1>", .type = 1, .length = 3, .expectedText = "   ", .exitKey = 11},
      {.why = "two-key sequence",
       .keys = "AB<C-j>X",
       .length = 3,
       .expectedText = "AB ",
       .exitKey = 14},
      {.why = "extended key that begins a sequence",
       .keys = "<F9>A",
       .length = 3,
       .expectedText = "   ",
       .exitKey = 15},
      {.why = "unknown scan code",
       .keys = "<F12>",
       .type = 1,
       .length = 3,
       .expectedText = "   ",
       .exitKey = 243},
      {.why = "unknown scan code after text",
       .keys = "AB<S-F3>",
       .length = 3,
       .expectedText = "AB ",
       .exitKey = 243},
      {.why = "exit code 1 accepts",
       .keys = "AB<PgDn>",
       .type = 1,
       .length = 3,
       .expectedText = "AB "},
  };
  Run(cases);
}

// Enter reads the value from the text, but leaving with Esc keeps the old one: 9 typed over "3,50"
// shows "9,50", while 3.5 is returned.
TEST_F(FieldsTest, NumberFields) {
  // A refused key beeps and leaves the text alone, so "1,2,3" gives "1,23". A comma typed left of
  // the old one replaces it: at position 2 of "12,50" it makes "1,50". <F5> clears what a failed
  // check left in the field, or a shorter second entry would keep old digits. A value is shown
  // with two decimals and read back, so Enter alone turns 1234.567 into 1234.57.
  const std::vector<EditCase> cases = {
      {.why = "decimal comma",
       .keys = "12,5<Enter>",
       .type = 12,
       .length = 8,
       .expectedText = "12,5    ",
       .expectedValue = 12.5},
      {.why = "point becomes comma",
       .keys = "12.5<Enter>",
       .type = 12,
       .length = 8,
       .expectedText = "12,5    ",
       .expectedValue = 12.5},
      {.why = "too many decimals",
       .keys = "12,345<Enter><F5>1<Enter>",
       .type = 12,
       .length = 8,
       .expectedText = "1       ",
       .expectedValue = 1,
       .messages = {21},
       .beeps = 1},
      {.why = "second comma right of the first",
       .keys = "1,2,3<Enter>",
       .type = 12,
       .length = 8,
       .expectedText = "1,23    ",
       .expectedValue = 1.23,
       .beeps = 1},
      {.why = "comma left of the comma moves it",
       .keys = "<Right>,<Enter>",
       .type = 12,
       .length = 8,
       .value = 12.5,
       .expectedText = "1,50    ",
       .expectedValue = 1.5},
      {.why = "zero not allowed",
       .keys = "0<Enter>5<Enter>",
       .type = 12,
       .length = 8,
       .expectedText = "5       ",
       .expectedValue = 5,
       .messages = {15},
       .beeps = 1},
      {.why = "zero allowed with hundreds digit 1",
       .keys = "0<Enter>",
       .type = 112,
       .length = 8,
       .expectedText = "0       "},
      {.why = "zero left with Down is accepted",
       .keys = "0<Down>",
       .type = 12,
       .length = 8,
       .expectedText = "0       ",
       .exitKey = 6},
      {.why = "required number left empty",
       .keys = "<Enter>7<Enter>",
       .type = 12,
       .length = 8,
       .expectedText = "7       ",
       .expectedValue = 7,
       .messages = {12},
       .beeps = 1},
      {.why = "optional number left empty",
       .keys = "<Enter>",
       .type = 112,
       .length = 8,
       .expectedText = "        "},
      {.why = "value shown for editing",
       .keys = "<Enter>",
       .type = 12,
       .length = 8,
       .value = 1234.567,
       .expectedText = "1234,57 ",
       .expectedValue = 1234.57},
      {.why = "letters are refused",
       .keys = "1a<Enter>",
       .type = 12,
       .length = 4,
       .expectedText = "1   ",
       .expectedValue = 1,
       .beeps = 1},
      {.why = "no decimals: a comma beeps",
       .keys = "1,5<Enter>",
       .type = 10,
       .length = 4,
       .expectedText = "15  ",
       .expectedValue = 15,
       .beeps = 1},
      {.why = "minus sign",
       .keys = "-1,5<Enter>",
       .type = 1012,
       .length = 6,
       .expectedText = "-1,5  ",
       .expectedValue = -1.5},
      {.why = "minus only at position 1",
       .keys = "1-5<Enter>",
       .type = 1012,
       .length = 6,
       .expectedText = "15    ",
       .expectedValue = 15,
       .beeps = 1},
      {.why = "too many digits",
       .keys = "123456<Enter><F5>1<Enter>",
       .type = 1012,
       .length = 6,
       .expectedText = "1     ",
       .expectedValue = 1,
       .messages = {16},
       .beeps = 1},
      {.why = "no room for the sign",
       .keys = "1234<Enter><F5>-1234<Enter>",
       .type = 1010,
       .length = 4,
       .expectedText = "-123",
       .expectedValue = -123,
       .messages = {16},
       .beeps = 1},
      {.why = "no minus below 1000",
       .keys = "-5<Enter>",
       .type = 12,
       .length = 4,
       .expectedText = "5   ",
       .expectedValue = 5,
       .beeps = 1},
      {.why = "whole number typed as text",
       .keys = "042<Enter>",
       .type = 8,
       .length = 4,
       .expectedText = "042 ",
       .expectedValue = 42},
      {.why = "exit key keeps the value",
       .keys = "9<Esc>",
       .type = 12,
       .length = 8,
       .value = 3.5,
       .expectedText = "9,50    ",
       .expectedValue = 3.5,
       .exitKey = 2},
  };
  Run(cases);
}

// Dates are typed and shown as day, month, year but held in the value as the number YYMMDD: 290292
// gives 920229. The display drops a leading zero, so 920101 shows as "10192 ", and Enter still
// reads it back as 920101.
TEST_F(FieldsTest, DateAndChoiceFields) {
  // The year 85 is refused and 86 taken, so 311285 brings message 13 where 311286 gives 861231. A
  // choice takes j, y or n and returns the capital; x brings message 13, a blank message 12.
  const std::vector<EditCase> cases = {
      {.why = "29 February in a common year",
       .keys = "290291<Enter><F5>290292<Enter>",
       .type = 9,
       .length = 6,
       .expectedText = "290292",
       .expectedValue = 920229,
       .messages = {13},
       .beeps = 1},
      {.why = "year below 86",
       .keys = "311285<Enter><F5>311286<Enter>",
       .type = 9,
       .length = 6,
       .expectedText = "311286",
       .expectedValue = 861231,
       .messages = {13},
       .beeps = 1},
      {.why = "31 April",
       .keys = "310491<Enter><F5>300491<Enter>",
       .type = 9,
       .length = 6,
       .expectedText = "300491",
       .expectedValue = 910430,
       .messages = {13},
       .beeps = 1},
      {.why = "month 13",
       .keys = "011391<Enter><F5>011291<Enter>",
       .type = 9,
       .length = 6,
       .expectedText = "011291",
       .expectedValue = 911201,
       .messages = {13},
       .beeps = 1},
      {.why = "shown without a leading zero",
       .keys = "<Enter>",
       .type = 9,
       .length = 6,
       .value = 920101,
       .expectedText = "10192 ",
       .expectedValue = 920101},
      {.why = "required date empty",
       .keys = "<Enter>010192<Enter>",
       .type = 9,
       .length = 6,
       .expectedText = "010192",
       .expectedValue = 920101,
       .messages = {12},
       .beeps = 1},
      {.why = "optional date empty",
       .keys = "<Enter>",
       .type = 109,
       .length = 6,
       .expectedText = "      "},
      {.why = "exit key keeps YYMMDD",
       .keys = "<Esc>",
       .type = 9,
       .length = 6,
       .value = 920131,
       .expectedText = "310192",
       .expectedValue = 920131,
       .exitKey = 2},
      {.why = "choice upper-cased",
       .keys = "j<Enter>",
       .type = 4,
       .length = 1,
       .expectedText = "J"},
      {.why = "choice Y", .keys = "y<Enter>", .type = 4, .length = 1, .expectedText = "Y"},
      {.why = "invalid choice",
       .keys = "x<Enter>n<Enter>",
       .type = 4,
       .length = 1,
       .expectedText = "N",
       .messages = {13},
       .beeps = 1},
      {.why = "empty choice",
       .keys = "<Enter>j<Enter>",
       .type = 4,
       .length = 1,
       .text = " ",
       .expectedText = "J",
       .messages = {12},
       .beeps = 1},
  };
  Run(cases);
}

// PgDn ends its field and sets SkipInput, so that the fields after it pass without editing as long
// as their checks hold. A failing check ends the skipping and puts the user into that field.
TEST_F(FieldsTest, ExitCode1SkipsThroughTheForm) {
  headless::PushKeys("x<PgDn>Q<Enter>");
  std::string first;
  std::string second;
  double value = 0;
  fields::InputField(first, value, 10, 5, 3, 0);
  EXPECT_TRUE(fields::state.SkipInput);
  EXPECT_EQ(fields::state.FieldExitKey, 0);
  // The required second field is checked without editing, fails, and is edited.
  fields::InputField(second, value, 11, 5, 3, 1);
  EXPECT_FALSE(fields::state.SkipInput);
  EXPECT_EQ(first, "x  ");
  EXPECT_EQ(second, "Q  ");
  EXPECT_EQ(MessagesSeen(), std::vector<int>{12});
  // With text already there, a skipped field passes unedited.
  headless::PushKeys("<PgDn>");
  std::string third = "ok";
  fields::InputField(first, value, 10, 5, 3, 0);
  // No key is left for this field: had it been edited, the keys would have run out and the machine
  // would have halted with an exception.
  fields::InputField(third, value, 12, 5, 3, 1);
  EXPECT_EQ(third, "ok ");
  EXPECT_EQ(fields::state.FieldExitKey, 0);
}

TEST_F(FieldsTest, MessageLineRestoredAfterTheNextEdit) {
  screen::PutText("status line", 1, 25, 0x07);
  // The check fails and the message shows while the field waits for the next edit.
  std::string text{};
  double value = 0;
  headless::PushKeys("<Enter>A<Enter>");
  fields::InputField(text, value, 10, 5, 3, 1);
  EXPECT_EQ(Cells(25, 1, 11), "status line");
  // The columns behind the status text must be blank again too, or the tail of a longer message
  // would stay.
  EXPECT_EQ(Cells(25, 21, 24), "    ");
  EXPECT_FALSE(fields::state.MessageShown);
}

TEST(FieldTableTest, DefineAndSelect) {
  fields::DefineField(2, 10, 71, 1, 4);
  fields::DefineField(0, 1, 1, 1, 1);    // ignored
  fields::DefineField(300, 1, 1, 1, 1);  // ignored
  EXPECT_EQ(fields::state.table[2].column, 71);
  EXPECT_EQ(fields::state.table[2].fieldType, 4);
  fields::state.FieldBase = 1;
  fields::state.FieldOffset = 1;
  fields::SelectCurrentField();
  // The selected number is the base plus the offset: 1 + 1 gives 2, the field defined above.
  EXPECT_EQ(fields::state.CurrentField, 2);
}

TEST(UpCaseTest, GermanLetters) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'},
      {132, 142}, {148, 153}, {129, 154}, {225, 225},  // sharp s has no capital
  };
  // int{in} prints the code as a number; a std::uint8_t would be streamed as a character.
  for (const auto& [in, out] : cases) EXPECT_EQ(fields::UpCaseGerman(in), out) << int{in};
}

}  // namespace
