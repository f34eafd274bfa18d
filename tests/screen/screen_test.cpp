/*
 * Checks drawing, mask loading and the screen stack by comparing characters and attributes on the
 * headless machine with expected values. The mask tests build a MaskFileContents, load it, choose
 * a record through MaskRecord and call ShowMask, then draw over the result with PutText. Saved
 * screens lie on a stack: RestoreTopScreen redraws the top one and leaves it there, PopScreen
 * drops it. Loading, drawing and the stack share screen::state, and the loaded file's screen type
 * sets the display mode, so loading comes before drawing.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/video.h"
#include "tests/screen/machine.h"

namespace {

using screentest::MachineTest;
using testsupport::Mask;
using testsupport::MaskFileContents;

class ScreenTest : public MachineTest {};

// A full-screen mask of one letter everywhere, with an attribute per row.
Mask FullMask(char letter, std::uint8_t attr, std::uint8_t messageAttr = 0) {
  Mask mask;
  mask.rows.assign(25, std::string(80, letter));
  mask.attr = attr;
  mask.messageAttr = messageAttr;
  return mask;
}

// Both edges count, so rows 5 to 7 and columns 10 to 20 make 3 rows of 11 cells, the size of the
// rows given here.
Mask WindowMask(char letter, std::uint8_t attr) {
  Mask mask;
  mask.fullScreen = false;
  mask.top = 5;
  mask.left = 10;
  mask.bottom = 7;
  mask.right = 20;
  mask.rows.assign(3, std::string(11, letter));
  mask.attr = attr;
  return mask;
}

TEST_F(ScreenTest, PutTextAttributes) {
  LoadMasks({});
  screen::PutText("ABC", 1, 2, 0x1F);
  screen::PutText("xy", 2, 2, 0);
  EXPECT_EQ(Cells(2, 1, 3), "Axy");
  EXPECT_EQ(headless::AttrAt(2, 2), 0x1F);  // attribute 0 keeps what is on screen
  EXPECT_EQ(headless::AttrAt(3, 2), 0x1F);

  screen::state.FrameAttr = 0x1F;
  screen::state.FrameSubstAttr = 0x1E;
  // 0xB3 is the vertical frame line of code page 437. Substitution needs a frame character and an
  // attribute equal to FrameAttr: the bars in columns 10 and 13 turn 0x1E, while the O in column
  // 11 keeps 0x1F.
  screen::PutText("\xb3OK\xb3", 10, 3, 0x1F);
  EXPECT_EQ(headless::AttrAt(10, 3), 0x1E);
  EXPECT_EQ(headless::AttrAt(11, 3), 0x1F);
  EXPECT_EQ(headless::AttrAt(13, 3), 0x1E);
  screen::PutText("\xb3", 10, 4, 0x07);  // another attribute: no substitution
  EXPECT_EQ(headless::AttrAt(10, 4), 0x07);

  // Only two characters fit from column 79, so the text goes on in column 1 of the next row.
  screen::PutText("WRAP", 79, 5, 0x07);
  EXPECT_EQ(Cells(5, 79, 80), "WR");
  EXPECT_EQ(Cells(6, 1, 2), "AP");

  screen::PutText("END", 79, 25, 0x07);  // runs off the screen: the rest is dropped
  EXPECT_EQ(Cells(25, 79, 80), "EN");
}

TEST_F(ScreenTest, FrameAttrZeroNeverSubstitutes) {
  LoadMasks({});
  screen::state.FrameAttr = 0;
  screen::state.FrameSubstAttr = 0x1E;
  screen::PutText("\xb3", 1, 1, 0x07);
  EXPECT_EQ(headless::AttrAt(1, 1), 0x07);
}

TEST_F(ScreenTest, ScreenTypeByte) {
  // Types 2 to 5 avoid snow, 2 and 3 also convert to grey, and 4 to 7 use reverse mode. Type 8
  // sets nothing, just like 0 and 1.
  struct Case {
    std::uint8_t type;
    bool snow, grey, reverse;
  } cases[] = {
      {0, false, false, false}, {1, false, false, false}, {2, true, true, false},
      {3, true, true, false},   {4, true, false, true},   {5, true, false, true},
      {6, false, false, true},  {7, false, false, true},  {8, false, false, false},
  };
  for (const Case& c : cases) {
    MaskFileContents contents;
    contents.screenType = c.type;
    LoadMasks(contents);
    EXPECT_EQ(screen::state.snowAvoiding, c.snow) << int{c.type};
    EXPECT_EQ(screen::state.greyConversion, c.grey) << int{c.type};
    EXPECT_EQ(screen::state.reverseMode, c.reverse) << int{c.type};
    screen::CloseMaskFile();
  }
}

TEST_F(ScreenTest, ReverseModeWritesReverseAttribute) {
  MaskFileContents contents;
  // Type 6 is reverse mode without snow avoidance, so the mask's 0x1E reaches the screen as 0x70.
  contents.screenType = 6;
  contents.masks = {FullMask('M', 0x1E, 0x4F)};
  LoadMasks(contents);
  screen::state.MaskRecord = 1;
  screen::ShowMask();
  EXPECT_EQ(headless::AttrAt(40, 12), 0x70);
  // The mask asks for 0x4F, but in this mode its message attribute is replaced as well.
  EXPECT_EQ(screen::state.MessageAttr, 0x0F);
  EXPECT_EQ(screen::state.HighlightAttr, 0x70);
  screen::PutText("A", 1, 1, 0);
  screen::PutText("B", 2, 1, 0x1F);
  EXPECT_EQ(headless::AttrAt(1, 1), 0x70);
  EXPECT_EQ(headless::AttrAt(2, 1), 0x70);
}

TEST_F(ScreenTest, GreyConversion) {
  Mask mask = FullMask('G', 0x07);
  // One attribute for each of the 25 x 80 cells, so entries 0 to 3 are columns 1 to 4 of row 1.
  mask.attrs.assign(2000, 0x07);
  mask.attrs[0] = 0x1E;
  mask.attrs[1] = 0x17;
  mask.attrs[2] = 0x70;
  mask.attrs[3] = 0x4F;
  MaskFileContents contents;
  contents.screenType = 3;
  contents.masks = {mask};
  LoadMasks(contents);
  screen::state.MaskRecord = 1;
  screen::ShowMask();
  // Only the intensity bit 0x08 of the foreground survives: 0x1E and 0x4F have it and become 0x0F,
  // while 0x17 and 0x70 lack it and become 0x07.
  EXPECT_EQ(headless::AttrAt(1, 1), 0x0F);
  EXPECT_EQ(headless::AttrAt(2, 1), 0x07);
  EXPECT_EQ(headless::AttrAt(3, 1), 0x07);
  EXPECT_EQ(headless::AttrAt(4, 1), 0x0F);
  EXPECT_EQ(screen::state.MessageAttr, 0x70);
  EXPECT_EQ(screen::state.HighlightAttr, 0x0F);
}

TEST_F(ScreenTest, MasksAndTheStack) {
  MaskFileContents contents;
  contents.masks = {FullMask('F', 0x17, 0x4E), WindowMask('W', 0x30)};
  LoadMasks(contents);
  screen::state.MaskRecord = 1;
  screen::state.WantedMask = 1;
  screen::ShowMask();
  EXPECT_EQ(Cells(1, 1, 3), "FFF");
  EXPECT_EQ(headless::AttrAt(80, 25), 0x17);
  EXPECT_EQ(screen::state.MessageAttr, 0x4E);
  EXPECT_EQ(screen::state.HighlightAttr, 0x4E);
  EXPECT_EQ(screen::state.ShownMask, 1);
  ASSERT_EQ(screen::state.stack.size(), 1u);

  screen::PutText("typed", 1, 10, 0x07);
  screen::RestoreTopScreen();  // wipes what was typed on the mask
  EXPECT_EQ(Cells(10, 1, 5), "FFFFF");

  screen::state.MaskRecord = 2;
  screen::state.WantedMask = 2;
  screen::ShowMask();
  EXPECT_EQ(screen::state.stack.size(), 3u);  // the screen under the window, then with it
  // The window fills columns 10 to 20, so columns 9 and 21 show the mask on either side; row 8 is
  // the first row below it.
  EXPECT_EQ(Cells(5, 9, 21), "FWWWWWWWWWWWF");
  EXPECT_EQ(Cells(8, 10, 10), "F");
  EXPECT_EQ(headless::AttrAt(10, 5), 0x30);
  EXPECT_EQ(headless::AttrAt(9, 5), 0x17);

  screen::PutText("XXXX", 10, 6, 0x07);
  screen::RestoreTopScreen();
  EXPECT_EQ(Cells(6, 10, 13), "WWWW");
  // Showing the window added two entries, so two pops are needed to get back to the entry of the
  // full-screen mask.
  screen::PopScreen();
  screen::PopScreen();
  screen::RestoreTopScreen();  // the full-screen mask again, without the window
  EXPECT_EQ(Cells(6, 10, 13), "FFFF");

  screen::state.MaskRecord = 1;
  screen::ShowMask();  // a full-screen mask replaces the top screen
  EXPECT_EQ(screen::state.stack.size(), 1u);
}

TEST_F(ScreenTest, EmptyStackIsHarmless) {
  LoadMasks({});
  screen::PutText("KEEP", 1, 1, 0x07);
  screen::PopScreen();
  screen::RestoreTopScreen();
  EXPECT_EQ(Cells(1, 1, 4), "KEEP");
}

TEST_F(ScreenTest, ScreenBaseFollowsTheAdapter) {
  for (const bool mono : {false, true}) {
    // Starts over the machine from SetUp, since the adapter is chosen in the machine's settings.
    StartMachine(mono);
    EXPECT_EQ(screen::state.ScreenBase, mono ? screen::kMonoBase : screen::kColourBase);
    LoadMasks({});  // plain display: screens are read from video memory
    screen::PutText("HALLO", 1, 1, 0x07);
    // The saved screen is read through ScreenBase, so a wrong base would bring back something
    // other than HALLO.
    screen::PushScreen();
    screen::PutText("XXXXX", 1, 1, 0x07);
    screen::RestoreTopScreen();
    EXPECT_EQ(Cells(1, 1, 5), "HALLO") << (mono ? "monochrome" : "colour");
    screen::CloseMaskFile();
  }
}

TEST_F(ScreenTest, StandardOutputColour) {
  for (const bool mono : {false, true}) {
    StartMachine(mono);
    // StartMachine calls ChooseTextColour, so the attribute is already set: 15 is bright white, 14
    // yellow.
    EXPECT_EQ(console::TextAttr(), mono ? 15 : 14);
  }
}

TEST_F(ScreenTest, MissingMaskFileEndsTheProgram) {
  // The directory is fresh and this test writes no mask file, so the name leads nowhere.
  screen::state.MaskFileName = "C:\\INSTALL.BLD";
  try {
    screen::LoadMaskFile();
    FAIL() << "LoadMaskFile returned without a mask file";
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, 0);
  }
  EXPECT_EQ(Cells(25, 21, 41), "*** FEHLER :   31 ***");
  // The file name has 14 characters and so takes columns 46 to 59, beside the message.
  EXPECT_EQ(Cells(25, 46, 59), "C:\\INSTALL.BLD");
  EXPECT_EQ(headless::AttrAt(46, 25), 0x70);
}

TEST_F(ScreenTest, ShortAndTruncatedMaskFiles) {
  MaskFileContents contents;
  contents.keys = testsupport::StandardKeys();
  contents.masks = {FullMask('F', 0x17), WindowMask('W', 0x30)};
  const std::vector<std::uint8_t> whole = testsupport::BuildMaskFile(contents);
  // Records are 4096 bytes, so the whole file has three. Sizes 0 and 100 cut it in record 0, 5000
  // and 6096 in record 1, and 8202 in record 2.
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{5000},
                                 std::size_t{4096 + 2000}, std::size_t{8192 + 10}}) {
    testsupport::WriteFile(dir_.path() / "INSTALL.BLD",
                           std::vector<std::uint8_t>(whole.begin(), whole.begin() + size));
    screen::state.MaskFileName = "C:\\INSTALL.BLD";
    screen::LoadMaskFile();
    // Record 3 lies past the end even of the uncut file, and showing it must still return.
    for (std::uint16_t record : {1, 2, 3}) {
      screen::state.MaskRecord = record;
      screen::ShowMask();
    }
    screen::CloseMaskFile();
  }
  EXPECT_EQ(headless::CharAt(1, 1), 'F');  // the part of record 1 that was there
}

TEST_F(ScreenTest, KeyTableFromRecordZero) {
  MaskFileContents contents;
  contents.keys[1] = testsupport::Extended(0x4B);
  // Stored with length byte 8 but only five characters, so the loader has to limit the length
  // itself.
  contents.keys[2] = "ABCDEFGH";  // longer than an entry
  contents.keys[3] = "Q W";       // a blank after the first character ends the entry
  contents.keys[4] = " X";        // a leading blank stays
  contents.keys[10] = "Z";
  contents.keys[45] = "LAST";  // read, but never counted
  LoadMasks(contents);
  const auto& keys = fields::state.keyTable;
  EXPECT_EQ(keys[1], testsupport::Extended(0x4B));
  EXPECT_EQ(keys[2], "ABCDE");
  EXPECT_EQ(keys[3], "Q");
  EXPECT_EQ(keys[4], " X");
  EXPECT_EQ(keys[5], "");
  EXPECT_EQ(keys[45], "LAST");
  // KeyCount is the highest filled entry, not how many are filled: 1 to 4 and 10 are set here,
  // which gives 10 and not 5.
  EXPECT_EQ(fields::state.KeyCount, 10);
}

TEST_F(ScreenTest, SnowAvoidingModeUsesTheShadowScreen) {
  MaskFileContents contents;
  contents.screenType = 2;
  contents.masks = {FullMask('S', 0x07)};
  LoadMasks(contents);
  screen::state.MaskRecord = 1;
  screen::ShowMask();
  // In this mode PushScreen saves from a copy of the screen, so PutText has to update that copy
  // too, or the mask would come back without the word.
  screen::PutText("SHADOW", 1, 1, 0x07);
  screen::PushScreen();
  screen::PutText("------", 1, 1, 0x07);
  screen::RestoreTopScreen();
  // The seventh character is the mask's own S behind the six that were written.
  EXPECT_EQ(Cells(1, 1, 7), "SHADOWS");
}

}  // namespace
