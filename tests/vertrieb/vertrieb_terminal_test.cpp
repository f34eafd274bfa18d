// The viewer in a real terminal: a tmux pane of 80 x 26 shows the box and the key
// line, and one key ends the program with exit status 0.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/program_run.h"

namespace {

TEST(VertriebTerminal, ShowsTheBoxInATmuxPaneAndEndsOnAKey) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string dir = e2e::MakeTempDir("terminal");
  e2e::WriteHostFile(dir + "/Vertrieb", "Muster Software\r\nPostfach 12\r\n");
  e2e::Tmux pane(
      dir, 80, 26,
      "env -u VOK_KEYS -u VOK_SCREEN_LOG VOK_DRIVES=C=. '" + std::string(VERTRIEB_PROGRAM) + "'");
  // tmux leaves out the trailing blanks of a row.
  const auto rows = pane.WaitForText(
      " Bitte Taste dr\xC3\xBC"
      "cken");
  ASSERT_GE(rows.size(), 25u);
  const std::string shade = "\xE2\x96\x92", frame = "\xE2\x96\x93";
  EXPECT_EQ(rows[0], e2e::Repeat(shade, 80));
  // Two lines, the longest of 15: the box spans columns 31 to 49 and rows 10 to 15.
  const std::string left = e2e::Repeat(shade, 30), right = e2e::Repeat(shade, 31);
  EXPECT_EQ(rows[9], left + e2e::Repeat(frame, 19) + right);
  EXPECT_EQ(rows[10], left + frame + std::string(17, ' ') + frame + right);
  EXPECT_EQ(rows[11], left + frame + " Muster Software " + frame + right);
  EXPECT_EQ(rows[12], left + frame + " Postfach 12     " + frame + right);
  EXPECT_EQ(rows[14], left + e2e::Repeat(frame, 19) + right);
  EXPECT_EQ(rows[24],
            " Bitte Taste dr\xC3\xBC"
            "cken");
  pane.Send("x");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

}  // namespace
