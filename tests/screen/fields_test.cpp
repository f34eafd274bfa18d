/*
 * Plays scripted keys into single input fields and compares what an edit leaves behind: text,
 * number, exit key, messages, beeps and the cells on the screen. Most tests are tables of EditCase
 * that Run works through, setting the machine and the masks up anew for each case because the
 * state of the fields module is global. The test of skipping makes several InputField calls in a
 * row instead, since what one field hands on to the next is its subject. The tests of the field
 * table and of upper-casing need no keys and no fixture.
 */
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
struct EditCase {
  const char* why;
  const char* keys;
  // The cases show how the number is built. 0 is text, 1 required text, 2 upper-cased text, 4 a
  // choice, 8 a whole number, 9 a date, 10 a number without decimals and 12 one with two. On
  // numbers and dates, 100 more lets the field stay empty and 1000 more admits a minus sign: 1012
  // is a signed number with two decimals.
  std::uint16_t type;
  std::uint8_t length;
  std::string text;
  double value;
  // Padded with blanks to the full length, and in code page bytes: "\x8e" is Ä.
  std::string expectedText;
  double expectedValue;
  // 0 after Enter or PgDn, which accept the field; otherwise the code of the key that left it.
  int exitKey;
  std::vector<int> messages;
  int beeps;
};

class FieldsTest : public MachineTest {
 protected:
  // Without the standard keys loaded here, the exit codes the cases expect would not be defined.
  void SetUp() override {
    MachineTest::SetUp();
    testsupport::MaskFileContents contents;
    contents.keys = testsupport::StandardKeys();
    LoadMasks(contents);
  }

  // The test framework has already run SetUp once. Running it again for each case drops the field
  // state, the screen and the messages of the case before; the mask file is closed first because
  // SetUp loads it anew.
  void Run(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
      SCOPED_TRACE(c.why);
      screen::CloseMaskFile();
      SetUp();
      const int beepsBefore = headless::BeepCount();
      headless::PushKeys(c.keys);
      std::string text = c.text;
      double value = c.value;
      // Both text and value are passed and compared whatever the type, so a text field that
      // touched the number would be noticed.
      fields::InputField(text, value, 10, 5, c.length, c.type);
      EXPECT_EQ(text, c.expectedText);
      EXPECT_DOUBLE_EQ(value, c.expectedValue);
      EXPECT_EQ(fields::state.FieldExitKey, c.exitKey);
      EXPECT_EQ(MessagesSeen(), c.messages);
      EXPECT_EQ(headless::BeepCount() - beepsBefore, c.beeps);
      // Keys left over mean that the field ended earlier than the case intends, for instance at
      // the first Enter of two.
      EXPECT_FALSE(keyboard::KeyAvailable()) << "keys left over";
      // The last argument is a column, not a width: a field of length 5 at column 5 ends at column
      // 9, which is 4 + 5.
      EXPECT_EQ(Cells(10, 5, 4 + c.length), c.expectedText);
    }
  }
};

TEST_F(FieldsTest, TextFields) {
  // Typing into the last position does not wrap the cursor to the start. A further letter beeps, a
  // digit or blank is dropped silently, and Del removes nothing. The arrow keys do wrap: in ABCD,
  // four times Right leads back to position 1, so Y gives YBCD. Where a case holds two Enters, the
  // first is refused with the listed message and one beep, and the edit goes on.
  const std::vector<EditCase> cases = {
      {"plain text", "Abc<Enter>", 0, 5, "", 0, "Abc  ", 0, 0, {}, 0},
      {"full field: a letter beeps", "ABCDEX<Enter>", 0, 5, "", 0, "ABCDE", 0, 0, {}, 1},
      {"full field: digits and blanks are ignored",
       "ABC1 <Enter>",
       0,
       3,
       "",
       0,
       "ABC",
       0,
       0,
       {},
       0},
      {"type 2 upper-cases, umlauts too",
       "ab\xc3\xa4\xc3\xb6\xc3\xbc<Enter>",
       2,
       6,
       "",
       0,
       "AB\x8e\x99\x9a ",
       0,
       0,
       {},
       0},
      {"type 0 keeps small letters", "ab<Enter>", 0, 2, "", 0, "ab", 0, 0, {}, 0},
      {"required text left empty", "<Enter>X<Enter>", 1, 3, "", 0, "X  ", 0, 0, {12}, 1},
      {"type 2 may stay empty", "<Enter>", 2, 3, "", 0, "   ", 0, 0, {}, 0},
      {"typing overwrites", "Z<Enter>", 0, 4, "ABCD", 0, "ZBCD", 0, 0, {}, 0},
      {"left from position 1 wraps to the end",
       "<Left>X<Enter>",
       0,
       4,
       "ABCD",
       0,
       "ABCX",
       0,
       0,
       {},
       0},
      {"right from the end wraps to 1",
       "<Right><Right><Right><Right>Y<Enter>",
       0,
       4,
       "ABCD",
       0,
       "YBCD",
       0,
       0,
       {},
       0},
      {"backspace at position 1 does nothing",
       "<BS>X<Enter>",
       0,
       4,
       "ABCD",
       0,
       "XBCD",
       0,
       0,
       {},
       0},
      {"backspace after typing", "AB<BS>C<Enter>", 0, 4, "", 0, "AC  ", 0, 0, {}, 0},
      {"delete under the cursor", "<Del><Enter>", 0, 4, "ABCD", 0, "BCD ", 0, 0, {}, 0},
      {"insert a blank loses the last", "<Ins>Z<Enter>", 0, 4, "ABCD", 0, "ZABC", 0, 0, {}, 0},
      {"clear the field", "<Right><F5>Q<Enter>", 0, 4, "ABCD", 0, "Q   ", 0, 0, {}, 0},
      {"delete at the end of a full field", "ABCD<Del><Enter>", 0, 4, "", 0, "ABCD", 0, 0, {}, 0},
  };
  Run(cases);
}

TEST_F(FieldsTest, ExitKeys) {
  // Most cases use required text and leave it empty, so the absence of message 12 shows that the
  // check was skipped. In the sequences the second key belongs to the code: C-j with X gives 14,
  // and the X neither lands in the field nor stays in the queue. A scan code without an entry
  // gives 243.
  const std::vector<EditCase> cases = {
      {"Esc leaves without checks", "<Esc>", 1, 3, "", 0, "   ", 0, 2, {}, 0},
      {"Up", "<Up>", 1, 3, "", 0, "   ", 0, 3, {}, 0},
      {"PgUp", "<PgUp>", 1, 3, "", 0, "   ", 0, 4, {}, 0},
      {"F10", "<F10>", 1, 3, "", 0, "   ", 0, 5, {}, 0},
      {"Down accepts without the empty check", "<Down>", 1, 3, "", 0, "   ", 0, 6, {}, 0},
      {"Tab", "A<Tab>", 1, 3, "", 0, "A  ", 0, 7, {}, 0},
      {"F1", "<F1>", 1, 3, "", 0, "   ", 0, 11, {}, 0},
      {"two-key sequence", "AB<C-j>X", 0, 3, "", 0, "AB ", 0, 14, {}, 0},
      {"extended key that begins a sequence", "<F9>A", 0, 3, "", 0, "   ", 0, 15, {}, 0},
      {"unknown scan code", "<F12>", 1, 3, "", 0, "   ", 0, 243, {}, 0},
      {"unknown scan code after text", "AB<S-F3>", 0, 3, "", 0, "AB ", 0, 243, {}, 0},
      {"exit code 1 accepts", "AB<PgDn>", 1, 3, "", 0, "AB ", 0, 0, {}, 0},
  };
  Run(cases);
}

TEST_F(FieldsTest, NumberFields) {
  // A value is shown with two decimals before editing: 3.5 stands as "3,50", and typing 9 over it
  // gives "9,50". Leaving with Esc keeps 3.5 all the same. In "12,50" a comma typed at position 2
  // replaces the one further right, which gives "1,50". A signed field keeps one place free for
  // the sign, so 1234 in four places is refused with message 16, while "-1234" loses its last
  // digit and gives -123. F5 clears a refused entry before the next try.
  const std::vector<EditCase> cases = {
      {"decimal comma", "12,5<Enter>", 12, 8, "", 0, "12,5    ", 12.5, 0, {}, 0},
      {"point becomes comma", "12.5<Enter>", 12, 8, "", 0, "12,5    ", 12.5, 0, {}, 0},
      {"too many decimals", "12,345<Enter><F5>1<Enter>", 12, 8, "", 0, "1       ", 1, 0, {21}, 1},
      {"second comma right of the first", "1,2,3<Enter>", 12, 8, "", 0, "1,23    ", 1.23, 0, {}, 1},
      {"comma left of the comma moves it",
       "<Right>,<Enter>",
       12,
       8,
       "",
       12.5,
       "1,50    ",
       1.5,
       0,
       {},
       0},
      {"zero not allowed", "0<Enter>5<Enter>", 12, 8, "", 0, "5       ", 5, 0, {15}, 1},
      {"zero allowed with hundreds digit 1", "0<Enter>", 112, 8, "", 0, "0       ", 0, 0, {}, 0},
      {"zero left with Down is accepted", "0<Down>", 12, 8, "", 0, "0       ", 0, 6, {}, 0},
      {"required number left empty", "<Enter>7<Enter>", 12, 8, "", 0, "7       ", 7, 0, {12}, 1},
      {"optional number left empty", "<Enter>", 112, 8, "", 0, "        ", 0, 0, {}, 0},
      {"value shown for editing", "<Enter>", 12, 8, "", 1234.567, "1234,57 ", 1234.57, 0, {}, 0},
      {"letters are refused", "1a<Enter>", 12, 4, "", 0, "1   ", 1, 0, {}, 1},
      {"no decimals: a comma beeps", "1,5<Enter>", 10, 4, "", 0, "15  ", 15, 0, {}, 1},
      {"minus sign", "-1,5<Enter>", 1012, 6, "", 0, "-1,5  ", -1.5, 0, {}, 0},
      {"minus only at position 1", "1-5<Enter>", 1012, 6, "", 0, "15    ", 15, 0, {}, 1},
      {"too many digits", "123456<Enter><F5>1<Enter>", 1012, 6, "", 0, "1     ", 1, 0, {16}, 1},
      {"no room for the sign",
       "1234<Enter><F5>-1234<Enter>",
       1010,
       4,
       "",
       0,
       "-123",
       -123,
       0,
       {16},
       1},
      {"no minus below 1000", "-5<Enter>", 12, 4, "", 0, "5   ", 5, 0, {}, 1},
      {"whole number typed as text", "042<Enter>", 8, 4, "", 0, "042 ", 42, 0, {}, 0},
      {"exit key keeps the value", "9<Esc>", 12, 8, "", 3.5, "9,50    ", 3.5, 2, {}, 0},
  };
  Run(cases);
}

TEST_F(FieldsTest, DateAndChoiceFields) {
  // Dates are typed as day, month, year but handed back as a number in the order year, month, day:
  // 290292 becomes 920229. A day below 10 loses its zero when a value is shown, so 920101 appears
  // as "10192 ". Years start at 86, which is why 311285 is refused and 311286 accepted. The choice
  // field takes J, Y and N.
  const std::vector<EditCase> cases = {
      {"29 February in a common year",
       "290291<Enter><F5>290292<Enter>",
       9,
       6,
       "",
       0,
       "290292",
       920229,
       0,
       {13},
       1},
      {"year below 86",
       "311285<Enter><F5>311286<Enter>",
       9,
       6,
       "",
       0,
       "311286",
       861231,
       0,
       {13},
       1},
      {"31 April", "310491<Enter><F5>300491<Enter>", 9, 6, "", 0, "300491", 910430, 0, {13}, 1},
      {"month 13", "011391<Enter><F5>011291<Enter>", 9, 6, "", 0, "011291", 911201, 0, {13}, 1},
      {"shown without a leading zero", "<Enter>", 9, 6, "", 920101, "10192 ", 920101, 0, {}, 0},
      {"required date empty", "<Enter>010192<Enter>", 9, 6, "", 0, "010192", 920101, 0, {12}, 1},
      {"optional date empty", "<Enter>", 109, 6, "", 0, "      ", 0, 0, {}, 0},
      {"exit key keeps YYMMDD", "<Esc>", 9, 6, "", 920131, "310192", 920131, 2, {}, 0},
      {"choice upper-cased", "j<Enter>", 4, 1, "", 0, "J", 0, 0, {}, 0},
      {"choice Y", "y<Enter>", 4, 1, "", 0, "Y", 0, 0, {}, 0},
      {"invalid choice", "x<Enter>n<Enter>", 4, 1, "", 0, "N", 0, 0, {13}, 1},
      {"empty choice", "<Enter>j<Enter>", 4, 1, " ", 0, "J", 0, 0, {12}, 1},
  };
  Run(cases);
}

TEST_F(FieldsTest, ExitCode1SkipsThroughTheForm) {
  // PgDn leaves the first field and starts the skipping; Q and Enter remain for the second field,
  // which has to stop it.
  headless::PushKeys("x<PgDn>Q<Enter>");
  std::string first;
  std::string second;
  double value = 0;
  fields::InputField(first, value, 10, 5, 3, 0);
  EXPECT_TRUE(fields::state.SkipInput);
  EXPECT_EQ(fields::state.FieldExitKey, 0);
  // The required second field is checked without editing, fails, and is edited.
  fields::InputField(second, value, 11, 5, 3, 1);
  // The failed check ends the skipping for the fields that follow too, not just for this one.
  EXPECT_FALSE(fields::state.SkipInput);
  EXPECT_EQ(first, "x  ");
  EXPECT_EQ(second, "Q  ");
  EXPECT_EQ(MessagesSeen(), std::vector<int>{12});
  // With text already there, a skipped field passes unedited.
  headless::PushKeys("<PgDn>");
  // Text is present, so the required field passes its check. Had it asked for a key, the empty
  // script would have ended the program; it is still padded to its length of 3.
  std::string third = "ok";
  fields::InputField(first, value, 10, 5, 3, 0);
  fields::InputField(third, value, 12, 5, 3, 1);
  EXPECT_EQ(third, "ok ");
  EXPECT_EQ(fields::state.FieldExitKey, 0);
}

TEST_F(FieldsTest, MessageLineRestoredAfterTheNextEdit) {
  screen::PutText("status line", 1, 25, 0x07);
  // The check fails and the message shows while the field waits for the next edit.
  std::string text;
  double value = 0;
  // The first Enter fails on the empty field and brings up the message, A is the edit that takes
  // it away, and the second Enter accepts.
  headless::PushKeys("<Enter>A<Enter>");
  fields::InputField(text, value, 10, 5, 3, 1);
  EXPECT_EQ(Cells(25, 1, 11), "status line");
  EXPECT_EQ(Cells(25, 21, 24), "    ");
  EXPECT_FALSE(fields::state.MessageShown);
}

TEST(FieldTableTest, DefineAndSelect) {
  // Field 2 gets column 71 and type 4. The numbers 0 and 300 lie outside the table and must not
  // write to it.
  fields::DefineField(2, 10, 71, 1, 4);
  fields::DefineField(0, 1, 1, 1, 1);    // ignored
  fields::DefineField(300, 1, 1, 1, 1);  // ignored
  EXPECT_EQ(fields::state.table[2].column, 71);
  EXPECT_EQ(fields::state.table[2].fieldType, 4);
  // The current field is found from base and offset together: 1 and 1 select field 2.
  fields::state.FieldBase = 1;
  fields::state.FieldOffset = 1;
  fields::SelectCurrentField();
  EXPECT_EQ(fields::state.CurrentField, 2);
}

TEST(UpCaseTest, GermanLetters) {
  // The umlauts lie at irregular distances from their capitals (132 to 142, 148 to 153, 129 to
  // 154), so the fixed step of 32 between a and A does not work for them. Capitals and digits pass
  // unchanged.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'},
      {132, 142}, {148, 153}, {129, 154}, {225, 225},  // sharp s has no capital
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fields::UpCaseGerman(in), out) << int{in};
}

}  // namespace
