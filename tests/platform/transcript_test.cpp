// The transcript: entry format, when an entry is written, the last screen at the end.

#include "platform/internal/transcript.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "tests/platform/fixture.h"
#include "tests/support/lines.h"

namespace platform_test {
namespace {

using testsupport::SplitLines;

// Keeps the header line of each entry, so that a test can compare number, event, cursor and beeps
// without the rows below it. rfind from position 0 matches only at the start of a line.
std::vector<std::string> Headers(const std::string& text) {
  std::vector<std::string> headers;
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind("--- screen ", 0) == 0) headers.push_back(line);
  }
  return headers;
}

TEST(Transcript, EntryFormat) {
  // 80 x 25 cells of two bytes, character first and attribute second. The cell at column c, row r
  // starts at ((r - 1) * 80 + c - 1) * 2, so 80,25 is at 3998.
  std::vector<std::uint8_t> screen(4000);
  for (std::size_t i = 0; i < screen.size(); i += 2) {
    screen[i] = ' ';
    screen[i + 1] = 0x07;
  }
  screen[0] = 0xC9;  // ╔ at 1,1
  screen[1] = 0x1E;
  screen[3998] = 0x84;  // ä at 80,25
  screen[3999] = 0x70;
  const auto lines = SplitLines(transcript::Entry(3, transcript::Event::kLine, 1, 24, 2, screen));
  // 52 lines are the header, 25 text rows, the attribute heading and 25 attribute rows.
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "--- screen 3: line; cursor 1,24; beeps 2 ---");
  EXPECT_EQ(lines[1], "\xE2\x95\x94" + std::string(79, ' ')) << "trailing blanks kept";
  EXPECT_EQ(lines[25], std::string(79, ' ') + "\xC3\xA4");
  EXPECT_EQ(lines[26], "--- attributes ---");
  // An attribute takes two hex digits, so 80 cells give 160 characters and the last two cells
  // start at 156.
  EXPECT_EQ(lines[27].size(), 160u);
  EXPECT_EQ(lines[27].substr(0, 4), "1E07");
  EXPECT_EQ(lines[51].substr(156), "0770");
}

class TranscriptTest : public MachineTest {
 protected:
  void SetUp() override {
    screenLog_ = (root_.path() / "screen.log").string();
    MachineTest::SetUp();
  }
  std::string Log() { return ReadHostFile(screenLog_); }
};

TEST_F(TranscriptTest, WrittenWhenScreenCursorOrBeepsChange) {
  headless::PushKeys("abcd");
  console::Write("Hallo");
  keyboard::ReadKey();
  keyboard::ReadKey();  // nothing changed: no entry
  console::GotoXY(1, 10);
  keyboard::ReadKey();  // the cursor moved
  console::Tone(880, 100);
  console::Delay(500);       // a tone sounded
  video::Poke(0x0000, 'x');  // into the absent monochrome area: no change
  // Three of the four keys are read, so "d" still waits; with the screen unchanged, this poll
  // writes no entry.
  EXPECT_TRUE(keyboard::KeyAvailable());
  const std::vector<std::string> expected = {
      "--- screen 1: key; cursor 6,1; beeps 0 ---",
      "--- screen 2: key; cursor 1,10; beeps 0 ---",
      "--- screen 3: delay; cursor 1,10; beeps 1 ---",
  };
  EXPECT_EQ(Headers(Log()), expected);
  EXPECT_EQ(SplitLines(Log())[1].substr(0, 6), "Hallo ");
}

TEST_F(TranscriptTest, EndsWithTheLastScreen) {
  console::Write("Ende");
  try {
    // Halt ends a headless program by throwing Halted, so the test goes on and can read the log.
    runtime::Halt(0);
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, 0);
  }
  EXPECT_EQ(Headers(Log()), std::vector<std::string>{"--- screen 1: end; cursor 5,1; beeps 0 ---"});
}

TEST_F(TranscriptTest, KeysRunningOutRecordTheWaitingScreen) {
  headless::PushKeys("J<Enter>");
  console::Write("Weiter? ");
  EXPECT_EQ(console::ReadLn(), "J");
  console::Write("Noch einmal? ");
  try {
    console::ReadLn();
    FAIL();
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, runtime::kKeysExhausted);
  }
  const auto headers = Headers(Log());
  ASSERT_EQ(headers.size(), 3u);
  // Enter took the cursor to row 2, where the 13 characters of "Noch einmal? " leave it at column
  // 14.
  EXPECT_EQ(headers.back(), "--- screen 3: line; cursor 14,2; beeps 0 ---");
}

}  // namespace
}  // namespace platform_test
