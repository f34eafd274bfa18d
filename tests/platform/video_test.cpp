// Video memory of one adapter, the BIOS word of the CRT controller, its status port.
#include "platform/video.h"

#include <algorithm>
#include <map>

#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

void StartAdapter(bool monochrome) {
  headless::Settings settings;
  settings.monochrome = monochrome;
  headless::Start(settings);
}

TEST(Video, OnlyTheRealAreaHoldsMemory) {
  struct Case {
    bool monochrome;
    std::uint16_t real, absent, port;
    int mode;
  };
  // Colour memory begins at 0x8000 and monochrome memory at 0x0000 of the same segment. Each
  // adapter is tested with the other's area absent.
  for (const Case& test :
       {Case{false, 0x8000, 0x0000, 0x3D4, 3}, Case{true, 0x0000, 0x8000, 0x3B4, 7}}) {
    StartAdapter(test.monochrome);
    EXPECT_EQ(video::RealArea(), test.real);
    EXPECT_EQ(video::BiosDataWord(0x63), test.port);
    EXPECT_EQ(video::VideoMode(), test.mode);
    // 0xF9E is 3998, the character byte of column 80 in row 25.
    video::Poke(test.real + 0xF9E, 'Z');
    video::Poke(test.absent + 0xF9E, 'Z');
    EXPECT_EQ(video::Peek(test.real + 0xF9E), 'Z');
    EXPECT_EQ(video::Peek(test.absent + 0xF9E), 0xFF) << "reads of absent memory";
    EXPECT_EQ(headless::CharAt(80, 25), 'Z');
    const std::uint8_t cell[] = {0xB1, 0x09};
    // Two bytes per cell put offset 2 at column 2 of row 1.
    video::Write(test.real + 2, cell);
    EXPECT_EQ(headless::CharAt(2, 1), 0xB1);
    EXPECT_EQ(headless::AttrAt(2, 1), 0x09);
  }
}

TEST(Video, BlockAccessWrapsAtTheSegmentEnd) {
  StartAdapter(false);
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  // The four bytes go to offsets 0xFFFE, 0xFFFF, 0 and 1. The first two lie in the colour area and
  // are kept, the wrapped two are lost.
  video::Write(0xFFFE, bytes);
  std::uint8_t back[4] = {};
  video::Read(0xFFFE, back);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 2);
  EXPECT_EQ(back[2], 0xFF) << "offset 0 lies in the absent area";
  EXPECT_EQ(headless::CharAt(1, 1), ' ');
}

TEST(Video, StatusPortHasRareRetraceValues) {
  StartAdapter(false);
  // For the colour adapter 0x3D4 + 6 gives 0x3DA.
  const std::uint16_t port = video::BiosDataWord(0x63) + 6;
  std::map<int, int> counts;
  for (int i = 0; i < 1000; ++i) ++counts[video::ReadPort(port)];
  ASSERT_GE(counts.size(), 2u);
  int rarest = 1000;
  for (const auto& [value, count] : counts) rarest = std::min(rarest, count);
  // Two values in equal shares would give 500 each, so less than that proves that one of them is
  // rarer.
  EXPECT_LT(rarest, 500);
  // A port that is not emulated reads as 0.
  EXPECT_EQ(video::ReadPort(0x60), 0);
}

}  // namespace
}  // namespace platform_test
