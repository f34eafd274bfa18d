// The viewer run headless over "Vertrieb" files of every shape: where the box lands,
// what the frame, ring and text cells hold, and when the viewer refuses a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/e2e/program_run.h"
#include "tests/support/lines.h"

namespace {

using e2e::Repeat;
using e2e::Screen;

// Screen columns and rows counted from 1, with both corners inside the box.
struct Box {
  int left, top, right, bottom;
};

// One row of background: 80 cells, each of three bytes in UTF-8, as Screen::Row returns them.
const std::string kPatternRow = Repeat("\xE2\x96\x92", 80);  // ▒
const std::string kKeyLine =
    " Bitte Taste dr\xC3\xBC"
    "cken ";

// The screen the viewer should show for `lines` (code page 437) in `box`, as rows of
// UTF-8 text and rows of attributes in hex.
struct Expected {
  // Blanks in attribute 7 are what stays where nothing is drawn, such as row 25 to the right of
  // the key line.
  std::vector<std::u32string> text = std::vector<std::u32string>(25, std::u32string(80, U' '));
  std::vector<std::vector<int>> attr = std::vector<std::vector<int>>(25, std::vector<int>(80, 7));
  // Takes screen positions from 1 and turns them into indexes from 0, without a range check; text
  // and attribute of a cell are set together.
  void Set(int column, int row, char32_t c, int a) {
    text[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = c;
    attr[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = a;
  }
};

// A position past the end of its line, or a line past the last, gives a blank, which pads short
// lines to the box's width. The byte goes through uint8_t because a plain char above 127 may be
// negative.
char32_t CellOf(const std::vector<std::string>& lines, std::size_t line, std::size_t position) {
  if (line >= lines.size() || position >= lines[line].size()) return U' ';
  return cp437::ToUnicode(static_cast<std::uint8_t>(lines[line][position]));
}

// Sorts each cell into frame, ring, text or background, and writes the key line last. It works
// from the given box and does not compute the centring, so the corners in the test cases stay an
// independent check.
Expected BoxScreen(const Box& b, const std::vector<std::string>& lines) {
  Expected e;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = column >= b.left && column <= b.right && row >= b.top && row <= b.bottom;
      const bool frame =
          inside && (column == b.left || column == b.right || row == b.top || row == b.bottom);
      // The blank band between frame and text. Frame and ring together add four columns and four
      // rows to the text.
      const bool ring = inside && !frame &&
                        (column == b.left + 1 || column == b.right - 1 || row == b.top + 1 ||
                         row == b.bottom - 1);
      if (frame) {
        e.Set(column, row, U'\u2593', 0x0B);
      } else if (ring) {
        e.Set(column, row, U' ', 0x70);
      } else if (inside) {
        // The text starts two cells inside the corner: in box {38, 9, 43, 16} the cell at column
        // 40, row 11 shows lines[0][0]. In the 4 x 4 box of an empty file the ring takes the whole
        // inside, and this branch is not reached.
        e.Set(column, row,
              CellOf(lines, static_cast<std::size_t>(row - b.top - 2),
                     static_cast<std::size_t>(column - b.left - 2)),
              0x70);
      } else if (row < 25) {
        // Row 25 has no background pattern; it belongs to the key line.
        e.Set(column, row, U'\u2592', 0x09);
      }
    }
  }
  const std::u32string key = U" Bitte Taste dr\u00FCcken ";
  // Written after the box, so that it covers the bottom frame when the box reaches row 25. It
  // fills columns 1 to 21, both outer blanks included.
  for (std::size_t i = 0; i < key.size(); ++i) e.Set(static_cast<int>(i) + 1, 25, key[i], 0x70);
  return e;
}

// Two digits per cell, so a mismatch prints the whole row of attributes in one string. The buffer
// has room for the two digits and the closing zero, which suffices for values up to 0xFF.
std::string Hex(const std::vector<int>& attributes) {
  std::string out;
  char buffer[3];
  for (int a : attributes) {
    std::snprintf(buffer, sizeof buffer, "%02X", a);
    out += buffer;
  }
  return out;
}

std::string HexOf(const Screen& s, int row) {
  std::vector<int> attributes;
  for (int column = 1; column <= 80; ++column) attributes.push_back(s.Attr(column, row));
  return Hex(attributes);
}

// Compares with EXPECT and a trace of the row, so one run reports each differing row and not just
// the first.
void ExpectScreen(const Screen& actual, const Expected& expected) {
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(actual.Row(row), e2e::ToUtf8(expected.text[static_cast<std::size_t>(row - 1)]));
    EXPECT_EQ(HexOf(actual, row), Hex(expected.attr[static_cast<std::size_t>(row - 1)]));
  }
}

// A null `vertrieb` leaves the file out, while an empty string creates an empty file; the tests
// need both. The new directory serves as drive C and as working directory.
e2e::RunResult RunViewer(const std::string& name, const std::string* vertrieb,
                         const std::string& keys) {
  const std::string drive = e2e::MakeTempDir(name);
  if (vertrieb != nullptr) e2e::WriteHostFile(drive + "/Vertrieb", *vertrieb);
  return e2e::RunProgram(
      VERTRIEB_PROGRAM,
      {.drives = "C=" + drive, .keys = keys, .workingDirectory = drive, .environment = {}});
}

using testsupport::CrlfText;

std::vector<std::string> NumberedLines(int count, int width) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line(static_cast<std::size_t>(width), static_cast<char>('A' + i % 26));
    if (width > 0) line.back() = static_cast<char>('0' + i % 10);
    lines.push_back(line);
  }
  return lines;
}

TEST(Vertrieb, ShowsTheBoxCentredAndClearsAfterAKey) {
  struct Case {
    const char* why;
    std::string file;
    std::vector<std::string> lines;
    Box box;
  };
  // The corners follow from the text size plus four. "AB" over four lines needs 6 x 8 cells,
  // leaving 37 columns on each side and 8 rows above, hence {38, 9, 43, 16}. With an odd remainder
  // the extra column goes to the right: a width of 9 leaves 35 and 36.
  const std::vector<Case> cases = {
      {"21 lines of 76: the box fills the screen, the key line covers the bottom frame",
       CrlfText(NumberedLines(21, 76)),
       NumberedLines(21, 76),
       {1, 1, 80, 25}},
      {"empty file: a 4 x 4 frame round a blank 2 x 2", "", {}, {39, 11, 42, 14}},
      {"one line of exactly 76 is still shown",
       CrlfText(NumberedLines(1, 76)),
       NumberedLines(1, 76),
       {1, 11, 80, 15}},
      {"short lines are padded; trailing blank lines are blank rows",
       "AB\r\nC\r\n\r\n\r\n",
       {"AB", "C", "", ""},
       {38, 9, 43, 16}},
      {"binary bytes are shown as glyphs; a lone CR ends a line, Ctrl-Z the file",
       "\x01\xDB\xFF\xE1\x84\r\nX\rY\x1AZZZ\r\n",
       {"\x01\xDB\xFF\xE1\x84", "X", "Y"},
       {36, 10, 44, 16}},
      {"a last line without CR LF counts", "ABCD", {"ABCD"}, {37, 11, 44, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto run = RunViewer("shown", &c.file, "x");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // One screen recorded at the wait for the key and one at the end; both are indexed below, so
    // another count must stop the test.
    ASSERT_EQ(run.screens.size(), 2u) << run.transcript;
    EXPECT_EQ(run.screens[0].event, "key");
    ExpectScreen(run.screens[0], BoxScreen(c.box, c.lines));
    EXPECT_EQ(run.screens[1].event, "end");
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.screens[1].Row(row), std::string(80, ' '));
  }
}

TEST(Vertrieb, RefusesAFileTheBoxCannotHoldWithoutWaiting) {
  struct Case {
    const char* why;
    std::string file;
  };
  // Each file breaks one limit: 22 lines would need 26 rows, and 77 characters 81 columns.
  const std::vector<Case> cases = {
      {"22 lines", CrlfText(NumberedLines(22, 3))},
      {"a line of 77", CrlfText(NumberedLines(1, 77))},
      {"a line beyond 255 characters", std::string(300, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto run = RunViewer("refused", &c.file, "");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The end is the only recorded screen, which shows that the viewer asked for no key; the
    // script it gets is empty.
    ASSERT_EQ(run.screens.size(), 1u) << run.transcript;
    EXPECT_EQ(run.screens[0].event, "end");
    // The background is already drawn when the file is refused and stays there, but neither box
    // nor key line follows.
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(run.screens[0].Row(row), kPatternRow);
    EXPECT_EQ(HexOf(run.screens[0], 12), Repeat("09", 80));
    EXPECT_EQ(run.screens[0].Row(25), std::string(80, ' '));
  }
}

TEST(Vertrieb, WithoutTheTextFileEndsAtOnceAndLeavesTheScreen) {
  const auto run = RunViewer("missing", nullptr, "");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Holds for any number of recorded screens: not one may show the background pattern.
  for (const auto& screen : run.screens) {
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(screen.Row(row).find("\xE2\x96\x92"), std::string::npos) << screen.Row(row);
    }
  }
}

// An answer file answers install and update only: the viewer, which waits for a key,
// says so rather than blaming a key script that was never given.
TEST(Vertrieb, AnAnswerFileIsNamedAsTheSettingItCannotUse) {
  const std::string drive = e2e::MakeTempDir("answers");
  e2e::WriteHostFile(drive + "/Vertrieb", "Muster Vertrieb\r\n");
  e2e::WriteHostFile(drive + "/answers.txt", "TARGET = C:\\VOKFB\n");
  // Calls the program directly because RunViewer passes no environment, and VOK_ANSWERS has to be
  // set here.
  const auto run =
      e2e::RunProgram(VERTRIEB_PROGRAM, {.drives = "C=" + drive,
                                         .keys = "",
                                         .workingDirectory = drive,
                                         .environment = {{"VOK_ANSWERS", drive + "/answers.txt"}}});
  EXPECT_EQ(run.exitCode, 6) << run.output;
  EXPECT_NE(run.output.find("VOK_ANSWERS answers the questions of install and update only"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("key script (VOK_KEYS)"), std::string::npos) << run.output;
}

}  // namespace
