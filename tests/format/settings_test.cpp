/*
 * Checks that settings::StartUp fills the global settings::state from the printer settings file
 * VOKFBPRT.0, or with defaults when there is none. Each test gets a fixture and directory of its
 * own, writes the file if it needs one, then calls StartUp. Only after that call does it compare
 * the state.
 */
#include "format/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/runtime.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::StartMachine(testsupport::MachineOn(dir_.path())); }

  // A settings file: the fixed part from `head` (offsets 4..12), then the six control
  // strings, padded to `size` bytes.
  void WriteSettings(const std::string& head, const std::vector<std::string>& controls,
                     std::size_t size = 2000) {
    // Four filler bytes put `head` at offset 4; its nine characters end at 12, so the first length
    // byte lands at 13.
    std::string bytes = "xxxx" + head;
    for (const std::string& c : controls) bytes += static_cast<char>(c.size()) + c;
    bytes.resize(size, '\0');
    testsupport::WriteFile(dir_.path() / "VOKFBPRT.0", bytes);
  }

  testsupport::TempDir dir_;
};

TEST_F(SettingsTest, DefaultsWithoutFile) {
  settings::StartUp();
  const auto& ps = settings::state.PrinterSettings;
  EXPECT_EQ(ps.number1, 72);
  EXPECT_EQ(ps.number2, 8);
  // The literal is split because a hex escape takes every hex digit after it, so the 6 would join
  // the escape.
  EXPECT_EQ(ps.controls[0],
            "\x1b"
            "6");
  EXPECT_EQ(ps.controls[1], "\x1bP");
  EXPECT_EQ(ps.controls[2], "\x1bM");
  EXPECT_EQ(ps.controls[3], "\x0f");
  EXPECT_EQ(ps.controls[4], std::string("\x1bW\x01", 3));
  EXPECT_EQ(ps.controls[5], std::string("\x1bW\x00", 3));
  EXPECT_EQ(settings::state.DatabaseName, "VOKFB");
  EXPECT_EQ(settings::state.CurrentYear, 92);  // the machine's date is in 1992
}

TEST_F(SettingsTest, ReadsTheFile) {
  WriteSettings("37x 66   ", {"AB", "", "C", "", "", "Z"});
  settings::StartUp();
  const auto& ps = settings::state.PrinterSettings;
  EXPECT_EQ(ps.digit1, 3);
  EXPECT_EQ(ps.digit2, 0);  // always reset after reading
  EXPECT_EQ(ps.digit3, 0);  // not a digit
  EXPECT_EQ(ps.number1, 66);
  EXPECT_EQ(ps.number2, 0);  // blanks
  // An empty fifth string comes back as one zero byte, while empty strings 2 and 4 stay empty.
  const std::vector<std::string> expected = {"AB", "", "C", "", std::string(1, '\0'), "Z"};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(ps.controls[k], expected[k]) << "control string " << k + 1;
  }
}

TEST_F(SettingsTest, OverlongStringIsCutAndTheNextFound) {
  const std::string long1(200, 'L');
  const std::string long2(60, 'M');
  WriteSettings("000 72  8", {long1, long2, "N", "O", "P", "Q"});
  settings::StartUp();
  const auto& ps = settings::state.PrinterSettings;
  EXPECT_EQ(ps.controls[0], long1);  // string 1 holds up to 255
  // Of 60 bytes 40 are kept, but the reader must pass all 60 to find "N" next.
  EXPECT_EQ(ps.controls[1], std::string(40, 'M'));
  EXPECT_EQ(ps.controls[2], "N");
  EXPECT_EQ(ps.controls[5], "Q");
}

TEST_F(SettingsTest, FileOfFFBytes) {
  testsupport::WriteFile(dir_.path() / "VOKFBPRT.0", std::string(2000, '\xff'));
  settings::StartUp();
  const auto& ps = settings::state.PrinterSettings;
  EXPECT_EQ(ps.digit1, 0);
  EXPECT_EQ(ps.number1, 0);
  // Each length byte is 255 here, so the strings end at 13 + 6 * 256 = 1549, within the 2000
  // bytes.
  EXPECT_EQ(ps.controls[0], std::string(255, '\xff'));
  for (std::size_t k = 1; k < 6; ++k) EXPECT_EQ(ps.controls[k], std::string(40, '\xff'));
}

TEST_F(SettingsTest, ShortFileStopsWithIoError) {
  // The strings end at byte 25, so the one missing byte is padding: size alone causes the stop.
  WriteSettings("000 72  8", {"A", "B", "C", "D", "E", "F"}, 1999);
  try {
    settings::StartUp();
    FAIL() << "start-up went on after a short settings file";
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, runtime::kRunError);
  }
}

}  // namespace
