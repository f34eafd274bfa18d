// Run-time error stops and the checks of the I/O result.
#include "platform/runtime.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using RuntimeTest = MachineTest;

TEST_F(RuntimeTest, CheckIoStopsOnAPendingError) {
  // Without a pending error the call simply returns; a halt here would throw and fail the test.
  runtime::CheckIo("nothing pending");
  dos::File file;
  // The file is missing, so Reset returns false and leaves error 2 pending. CheckIo below picks it
  // up and adds the name it is given to the report.
  EXPECT_FALSE(file.Reset("VOKFBPRT.0", 2000));
  testing::internal::CaptureStderr();
  try {
    runtime::CheckIo("VOKFBPRT.0");
    FAIL() << "no stop";
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, runtime::kRunError);
  }
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Runtime error 2: file not found (VOKFBPRT.0)"), std::string::npos)
      << report;
  bool onScreen = false;
  for (const std::string& row : headless::ScreenRows()) {
    // rfind with position 0 asks whether the row begins with the text; what follows it in the row
    // does not matter.
    onScreen = onScreen || row.rfind("Runtime error 2: file not found", 0) == 0;
  }
  EXPECT_TRUE(onScreen) << "the report shows on the screen as well";
}

TEST(IoErrorText, NamesEveryNumber) {
  EXPECT_EQ(dos::IoErrorText(100), "disk read error");
  EXPECT_EQ(dos::IoErrorText(101), "disk write error");
  EXPECT_EQ(dos::IoErrorText(15), "invalid drive number");
  // Numbers without a text of their own get a general one instead of an empty string.
  EXPECT_EQ(dos::IoErrorText(999), "unknown error");
}

TEST(Clock, FixedMomentAndDayOfWeek) {
  headless::Settings settings;
  settings.date = "2024-02-29T23:59:58";
  headless::Start(settings);
  const dos::Date date = dos::GetDate();
  const dos::Time time = dos::GetTime();
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  // Days count from Sunday as 0, which makes Thursday 4 and Friday 5.
  EXPECT_EQ(date.dayOfWeek, 4) << "a Thursday";
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.second, 58);
  settings.date = "1992-01-31T10:20:30";
  // A new start replaces the fixed moment of the first.
  headless::Start(settings);
  EXPECT_EQ(dos::GetDate().dayOfWeek, 5) << "a Friday";
}

}  // namespace
}  // namespace platform_test
