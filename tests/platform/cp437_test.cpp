// Code page 437 and UTF-8.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

// The table pins single pairs in both directions; the loop below then shows that no two codes from
// 1 to 255 share a glyph, since each comes back as itself.
TEST(Cp437, GlyphsAndBack) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {{0x84, U'ä'}, {0x8E, U'Ä'}, {0x94, U'ö'}, {0x99, U'Ö'}, {0x81, U'ü'},
                        {0x9A, U'Ü'}, {0xE1, U'ß'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xBA, U'║'},
                        {0xC9, U'╔'}, {0x01, U'☺'}, {0x7F, U'⌂'}, {0xFF, 0xA0}, {'A', U'A'}};
  for (const Case& test : cases) {
    EXPECT_EQ(cp437::ToUnicode(test.byte), test.glyph) << int{test.byte};
    EXPECT_EQ(cp437::FromUnicode(test.glyph), test.byte) << int{test.byte};
  }
  // Code 0 is left out because it shows as a blank, and a blank goes back to code 32.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(static_cast<std::uint8_t>(byte))), byte);
  }
  EXPECT_EQ(cp437::ToUnicode(0), U' ') << "code 0 shows as a blank";
  EXPECT_EQ(cp437::FromUnicode(U'€'), '?');
  EXPECT_EQ(cp437::FromUnicode(9), 9) << "a typed Tab";
}

TEST(Cp437, Strings) {
  // The literal is split because the c after \x94 would otherwise be read as a further hex digit.
  EXPECT_EQ(cp437::ToUtf8("m\x94"
                          "chten"),
            "möchten");
  EXPECT_EQ(cp437::FromUtf8("enthält"), "enth\x84lt");
  // 0xFF cannot occur in UTF-8, and the closing 0xC3 lacks its second byte; each becomes one
  // question mark.
  EXPECT_EQ(cp437::FromUtf8("a\xFF"
                            "b\xC3"),
            "a?b?")
      << "invalid bytes";
  EXPECT_EQ(cp437::FromUtf8("\xC0\xAF"), "??") << "overlong form";
  // These four bytes are one valid character outside the code page, so they give one question
  // mark, not four.
  EXPECT_EQ(cp437::FromUtf8("\xF0\x9F\x98\x80"), "?") << "no such character";
}

TEST(Cp437, AsciiUpperLeavesTheCodePagesOwnLetters) {
  EXPECT_EQ(cp437::AsciiUpper("vokfb.exe"), "VOKFB.EXE");
  EXPECT_EQ(cp437::AsciiUpper("C:\\vok\\Daten-1_z"), "C:\\VOK\\DATEN-1_Z");
  EXPECT_EQ(cp437::AsciiUpper("m\x84rz gr\x81n \x94l"), "M\x84RZ GR\x81N \x94L") << "ä ü ö stay";
  // A range too wide by one would turn ` (0x60) into @ (0x40) and { (0x7B) into [ (0x5B).
  EXPECT_EQ(cp437::AsciiUpper("`{@["), "`{@[") << "the neighbours of a..z and A..Z";
}

}  // namespace
