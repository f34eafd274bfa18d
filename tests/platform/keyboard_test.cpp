// Key scripts: names, characters and scan codes, diskette swaps, the end of a script.
#include <utility>

#include "platform/dos.h"
#include "platform/internal/keyscript.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Flattens the parsed items into pairs that EXPECT_EQ can compare in one step. A refused script is
// reported here and yields an empty list, which then also differs from the expected keys, since no
// case expects none.
Pairs Parse(const std::string& script) {
  const host::Result<std::vector<keyscript::Item>> items = keyscript::Parse(script);
  EXPECT_TRUE(items) << script << ": " << items.Error();
  if (!items) return {};
  Pairs pairs;
  for (const auto& item : *items) {
    // A drive letter marks a swap, '\0' an ordinary key: "<swap back b>" becomes (-2, 'B').
    if (item.swapDrive != '\0') {
      pairs.emplace_back(item.swapBack ? -2 : -1, item.swapDrive);
    } else {
      pairs.emplace_back(item.key.character, item.key.scanCode);
    }
  }
  return pairs;
}

// Keys without a character give 0 and are told apart by scan code alone. Ctrl with a letter gives
// its place in the alphabet in either case, so <C-Y> is 25. UTF-8 umlauts become single PC bytes,
// a character with no such byte becomes '?', and line breaks in a script give no key.
TEST(KeyScript, NotationGivesPcKeys) {
  struct Case {
    const char* script;
    Pairs keys;  // (character, scan code); (-1, letter) for a diskette swap, -2 back
  };
  const Case cases[] = {
      {"aZ1", {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}}},
      {"<Enter><Esc><Tab><BS>", {{13, 0x1C}, {27, 0x01}, {9, 0x0F}, {8, 0x0E}}},
      {"<Up><Down><Left><Right>", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
      {"<Home><End><PgUp><PgDn><Ins><Del>",
       {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
      {"<F1><F10><F11><F12>", {{0, 0x3B}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
      {"<S-F1><C-F1><A-F1><A-F12>", {{0, 0x54}, {0, 0x5E}, {0, 0x68}, {0, 0x8C}}},
      {"<C-a><C-z><C-Y>", {{1, 0x1E}, {26, 0x2C}, {25, 0x15}}},
      {"<A-x><C-Left><C-PgUp>", {{0, 0x2D}, {0, 0x73}, {0, 0x84}}},
      {"<lt>x>", {{'<', 0x33}, {'x', 0x2D}, {'>', 0x34}}},
      {"ä\xC3\x9C\xC3\x9F", {{0x84, 0x28}, {0x9A, 0x1A}, {0xE1, 0x0C}}},
      {"J\n<Enter>\r\n", {{'J', 0x24}, {13, 0x1C}}},
      {"<Swap A><enter>", {{-1, 'A'}, {13, 0x1C}}},
      {"<swap back b><Swap C>", {{-2, 'B'}, {-1, 'C'}}},
      {"€", {{'?', 0x35}}},
  };
  for (const Case& test : cases) EXPECT_EQ(Parse(test.script), test.keys) << test.script;
}

TEST(KeyScript, RejectsUnknownNames) {
  // Valid keys before a bad name do not rescue a script: "abc<Enter" is refused whole.
  for (const char* bad :
       {"<Foo>", "<F13>", "abc<Enter", "<C-1>", "<Swap>", "<Swap back>", "<Swap backA>"}) {
    const host::Result<std::vector<keyscript::Item>> refused = keyscript::Parse(bad);
    EXPECT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.Error().empty()) << bad;
  }
}

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, QueueDeliversKeysAndSwapsWhenReached) {
  WriteHostFile(disk2() / "TEIL2.DAT", "2");
  headless::PushKeys("x<Swap A><F2>");
  ASSERT_TRUE(keyboard::KeyAvailable());
  EXPECT_EQ(keyboard::ReadKey().character, 'x');
  // The file exists only on the second diskette, so this call succeeds only once that diskette is
  // in A:.
  EXPECT_FALSE(dos::SetFileAttributes("A:TEIL2.DAT", 0)) << "not swapped before it is reached";
  // The swap yields no key of its own: this one read carries it out and goes on to F2.
  const keyboard::BiosKey f2 = keyboard::ReadKey();
  EXPECT_EQ(f2.character, 0);
  EXPECT_EQ(f2.scanCode, 0x3C);
  EXPECT_TRUE(dos::SetFileAttributes("A:TEIL2.DAT", 0));
}

TEST_F(KeyboardTest, ExhaustedScriptEndsTheProgram) {
  // A swap alone leaves ReadKey nothing to return, so the read must halt.
  headless::PushKeys("<Swap A>");
  try {
    keyboard::ReadKey();
    FAIL() << "ReadKey returned without a key";
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, runtime::kKeysExhausted);
  }
}

TEST_F(KeyboardTest, PollingAnExhaustedScriptEndsTheProgram) {
  try {
    // A program that only polls would otherwise loop forever. The halt may come after many calls,
    // and the bound turns a missing one into a failure instead of a hang.
    for (int i = 0; i < 100000; ++i) keyboard::KeyAvailable();
    FAIL() << "polling never ended";
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, runtime::kKeysExhausted);
  }
}

}  // namespace
}  // namespace platform_test
