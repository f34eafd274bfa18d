// The mask compiler: key notation, refused sources, exact round trips between the
// mask file and its text, and a compiled mask as the screen library loads it.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/headless.h"
#include "platform/keynames.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "tests/support/machine.h"
#include "tests/support/mask_file.h"
#include "tools/maskc/keys.h"
#include "tools/maskc/mask_file.h"
#include "tools/maskc/mask_text.h"
#include "tools/maskc/maskc.h"

namespace {

using maskc::KeySlot;
using maskc::KeyTable;

// Lays out an entry by hand, length first and then up to five characters, so that the parser's
// result is compared with something the parser did not make. Places behind the characters stay 0,
// which matters because slots are compared whole.
KeySlot Slot(std::string bytes) {
  KeySlot slot{};
  slot[0] = static_cast<std::uint8_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size() && i < 5; ++i) slot[i + 1] = std::uint8_t(bytes[i]);
  return slot;
}

TEST(KeyNames, EveryNamedExtendedKeyReadsBack) {
  for (int scan = 0; scan < 256; ++scan) {
    const keyboard::BiosKey key{0, static_cast<std::uint8_t>(scan)};
    const std::string name = keynames::NameOfKey(key);
    // Scan codes without a name are passed over; the test asks that a name, where there is one,
    // leads back to the same code with character 0, the mark of an extended key.
    if (name.empty()) continue;
    const auto back = keynames::KeyOfName(name);
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(back->scanCode, scan) << name;
    EXPECT_EQ(back->character, 0) << name;
  }
  // A letter has no name here, while control characters do. Character 8 shows which name wins
  // where two would fit: it is BS, not C-h.
  EXPECT_EQ(keynames::NameOfKey(keynames::KeyOfCharacter('a')), "");
  EXPECT_EQ(keynames::NameOfKey(keynames::KeyOfCharacter(1)), "C-a");
  EXPECT_EQ(keynames::NameOfKey(keynames::KeyOfCharacter(8)), "BS");
  EXPECT_EQ(keynames::NameOfKey({0, 0x85}), "F11");
  EXPECT_EQ(keynames::NameOfKey({0, 0x54}), "S-F1");
}

TEST(KeyNotation, SequencesAndTheirBytes) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"<Left>", "\x1b\x4b"},  // extended key: 27, scan code
      {"<Esc>", "\x1b\x1b"},   // Esc: 27, 27
      {"<BS>", "\x08"},        // a control key: its character
      {"<C-j>X", "\x0aX"},     // later keys add their character
      {"<F9>A",
       "\x1b\x43"
       "A"},
      {"<F1><F11>", "\x1b\x3b\x85"},  // or a later extended key its scan code
      {"<F9><lt>", "\x1b\x43<"},
      {"<F9>\xc3\xa4", "\x1b\x43\x84"},  // ä in code page 437
      {"<Esc><Esc>x", "\x1b\x1b\x1bx"},
  };
  // The text shown for a slot need not be the text it was parsed from, so the second half compares
  // bytes, not notation.
  for (const Case& c : cases) {
    const host::Result<KeySlot> slot = maskc::ParseKeySequence(c.text);
    ASSERT_TRUE(slot) << c.text << ": " << slot.Error();
    EXPECT_EQ(*slot, Slot(c.bytes)) << c.text;
    // The text written back is read to the same bytes.
    const std::string shown = maskc::KeySequenceText(*slot);
    const host::Result<KeySlot> back = maskc::ParseKeySequence(shown);
    ASSERT_TRUE(back) << shown;
    EXPECT_EQ(*back, *slot) << c.text << " shown as " << shown;
  }
  // An unknown name, a bracket left open, a sequence too long and a character outside code page
  // 437 (the euro sign). The five extended keys need 6 bytes, 27 and a scan code for the first and
  // one scan code for each of the other four, and a slot holds 5.
  for (const char* bad : {"<Nope>", "<F1", "<F1><F2><F3><F4><F5>", "\xe2\x82\xac"}) {
    const host::Result<KeySlot> refused = maskc::ParseKeySequence(bad);
    EXPECT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.Error().empty());
  }
  // Bytes behind the length, or a length above 5, have no notation.
  KeySlot tail = Slot("\x1b\x4b");
  // The length is 2, so this byte lies behind the entry. A notation that left it out would compile
  // to a different slot, hence the empty answer.
  tail[5] = 1;
  EXPECT_EQ(maskc::KeySequenceText(tail), "");
  EXPECT_EQ(maskc::KeySequenceText(KeySlot{7, 27, 0x4b, 0, 0, 0}), "");
}

TEST(KeyNotation, EntriesTheEditorNeverRecognises) {
  struct Case {
    int entry;
    std::string bytes;
    const char* problem;  // "" = recognised
  } cases[] = {
      {1, "\x1b\x4b", ""},
      {2, "x", "typed into the field"},
      {3, "\x1b\x20", "cuts the entry"},  // Alt-D: its scan code reads as a blank
      {4, "\x1b\x43 ", "cuts the entry"},
      {8, "\x1b\x3b\x0d", "value 13"},
      {5, "\x0d", "value 13"},  // Enter
      {6, "\x1b", "27 alone"},
      {7, "\x1b\x44", "entry 11 is the same sequence"},  // F10 twice: the later wins
      {11, "\x1b\x44", ""},
      {12, "\x1b\x3b", ""},
      {13,
       "\x1b\x3b"
       "A",
       "entry 12"},  // F1 matches before F1 A is complete
  };
  KeyTable keys{};
  // The whole table is filled before an entry is judged, because some problems lie between two
  // entries: 7 and 11 hold the same bytes, and 12 is the beginning of 13.
  for (const Case& c : cases) keys[c.entry] = Slot(c.bytes);
  keys[4][0] = 3;  // declared length 3: the blank is inside the entry
  for (const Case& c : cases) {
    const std::string problem = maskc::KeyEntryProblem(keys, c.entry);
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "") << "entry " << c.entry;
    } else {
      // Just a part of the message is looked for, the part that names the cause.
      EXPECT_NE(problem.find(c.problem), std::string::npos)
          << "entry " << c.entry << ": " << problem;
    }
  }
}

// A file with every kind of record: full screen, windows, a raw record, bytes the
// loader does not read, many attributes.
std::vector<std::uint8_t> RichMaskFile() {
  testsupport::MaskFileContents contents;
  contents.keys = testsupport::StandardKeys();
  contents.screenType = 3;
  testsupport::Mask full;
  // The second row contains a 0 byte, so its length of 9 is given; without it the text would end
  // after three characters. The third and fourth hold the marks that the text form uses itself,
  // the bar around a row and the # of a comment.
  full.rows = {"\xc9\xcd\xcd\xbb  Titel \x84\x94\x81", std::string("\xba  \0 Null", 9),
               "|pipe|#hash"};
  full.messageAttr = 0x4E;
  // 25 rows of 80 cells make 2000. The remainder gives seven attributes, 10 to 16 hex, against a
  // hundred in the window below.
  for (int i = 0; i < 2000; ++i) full.attrs.push_back(static_cast<std::uint8_t>(i % 7 + 0x10));
  testsupport::Mask window;
  window.fullScreen = false;
  window.frameSubstAttr = 0x1E;
  window.frameAttr = 0x1F;
  window.top = 12, window.left = 5, window.bottom = 18, window.right = 75;
  window.rows = {" Frage? (J/N): "};
  // Rows 12 to 18 and columns 5 to 75 make 7 rows of 71 cells.
  for (int i = 0; i < 7 * 71; ++i) window.attrs.push_back(static_cast<std::uint8_t>(i % 100));
  contents.masks = {full, window};
  std::vector<std::uint8_t> bytes = testsupport::BuildMaskFile(contents);
  // MaskFileContents has no place for the following bytes, so they are set in the finished file.
  // Record n begins at n * 4096.
  bytes[3700] = 0x55;          // settings record, not read
  bytes[4096 + 4090] = 0xAA;   // behind a full-screen mask
  bytes[2 * 4096 + 4008] = 1;  // window 2 of the window mask: row 1, columns 1..2
  bytes[2 * 4096 + 4009] = 1;
  bytes[2 * 4096 + 4010] = 1;
  bytes[2 * 4096 + 4011] = 2;
  // Cells begin at offset 5 of the record, and the first window takes 2 * 7 * 71 = 994 bytes, so
  // the first character of the second window is at offset 999.
  bytes[2 * 4096 + 5 + 2 * 7 * 71] = 'W';
  std::vector<std::uint8_t> raw(4096, 0);  // a window mask drawn off the screen
  // Offset 4004 is the top row of the first window. Row 30 is below the last screen row, 25, so
  // the record cannot be shown as windows and appears as raw bytes in the text.
  raw[0] = 2, raw[5] = 'x', raw[4004] = 30;
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  return bytes;
}

TEST(MaskText, FileToTextAndBackIsExact) {
  // A fixed seed, so that a failure comes back with the same bytes.
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(3 * 4096);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  // A key entry whose notation is wider than the column before its comment.
  std::vector<std::uint8_t> longKey(4096, 0);
  const std::uint8_t entry[] = {5, 0x09, 0x91, 0x91, 0x91, 0x91};
  std::copy(std::begin(entry), std::end(entry), longKey.begin() + 6);
  for (const std::vector<std::uint8_t>& bytes : {RichMaskFile(), noise, longKey}) {
    maskc::MaskFile file;
    std::vector<std::string> findings;
    // The findings are not looked at: even noise has to survive the way through the text byte for
    // byte, whatever the decoder says about it.
    maskc::DecodeMaskFile(bytes, file, findings);
    const std::string text = maskc::WriteMaskText(file);
    maskc::MaskFile again;
    std::vector<std::string> errors;
    ASSERT_TRUE(maskc::ParseMaskText(text, again, errors)) << errors[0] << "\n" << text;
    EXPECT_EQ(maskc::EncodeMaskFile(again), bytes);
    // Writing the text a second time must change nothing either, so that a mask source does not
    // drift when it is taken apart and compiled repeatedly.
    EXPECT_EQ(maskc::WriteMaskText(again), text);
  }
}

TEST(MaskText, ShowsWhatTheLoaderReads) {
  maskc::MaskFile file;
  std::vector<std::string> findings;
  maskc::DecodeMaskFile(RichMaskFile(), file, findings);
  const std::string text = maskc::WriteMaskText(file);
  for (const char* expected : {
           "screen-type 3\nbytes 3700 55\n",
           "  8  <Esc>                     # exit 2: leave the form\n",
           " 20  <C-j>X",
           " 21  <F9>A",
           "|\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97  Titel \xc3\xa4\xc3\xb6\xc3\xbc   ",
           "|\xe2\x95\x91  \xe2\x90\x80 Null",  // byte 0 as U+2400
           "||pipe|#hash",
           "mask 2 window\nframe-subst 1E\nframe 1F\nmessage 00\nwindow 12 5 18 75\n",
           "window 1 1 1 2\npicture\n|W\xe2\x90\x80|\n",
           "attributes hex\n",  // 100 attributes do not fit a legend
           "mask 3 raw\nbytes 0 02\nbytes 5 78\nbytes 4004 1E\nend\n",
       }) {
    // The pieces are looked for one by one anywhere in the text; their order among each other is
    // not checked.
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The window off the screen is the one finding. The stray bytes in the other records are carried
  // along without a word.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_NE(findings[0].find("record 3: window 1"), std::string::npos);
}

// The smallest complete source: rows 2 to 3 and columns 3 to 6 give two rows of four cells.
// RefusedSources expects messages that count the lines of this text, so a line added or removed
// here shifts those numbers.
const char* const kSource = R"(screen-type 0
keys
  1 <Left>
  8 <Esc>      # leave
 11 <F10>
end
mask 1 window
frame-subst 00
frame 00
message 4E
window 2 3 3 6
picture
|╔══╗|
|║ä?║|
attributes
legend a=1F b=70
|aaaa|
|abba|
end
)";

// Replaces the first place where `from` occurs; `from` and `to` may span several lines. When
// `from` is missing, the expectation names it and replace then throws std::out_of_range, which
// ends the test.
std::string WithLine(std::string source, const std::string& from, const std::string& to) {
  const std::size_t at = source.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return source.replace(at, from.size(), to);
}

TEST(MaskText, RefusedSources) {
  struct Case {
    std::string source;
    const char* error;
  } cases[] = {
      {WithLine(kSource, "|abba|", "|abbx|"),
       "line 18: column 4: symbol \"x\" is not in the legend"},
      {WithLine(kSource, "|║ä?║|", "|║ä║|"), "line 14: row has 3 cells, expected 4"},
      {WithLine(kSource, "|║ä?║|", "|║€?║|"), "line 14: column 2: no code page 437"},
      {WithLine(kSource, "window 2 3 3 6", "window 2 3 3 81"), "line 11: expected \"window"},
      {WithLine(kSource, "window 2 3 3 6", "window 1 1 25 80"), "more than the 3999 bytes"},
      {WithLine(kSource, "mask 1 window", "mask 2 window"), "line 7: expected \"mask 1"},
      {WithLine(kSource, "mask 1 window", "mask 1 window 1"), "line 7: expected \"full\""},
      {WithLine(kSource, " 11 <F10>", " 11 <F10>\n  8 <F1>"), "line 6: entry 8 is given twice"},
      {WithLine(kSource, " 11 <F10>", " 11 <Esc>x"),
       "line 5: entry 11 is never recognised: entry 8"},
      {WithLine(kSource, " 11 <F10>", " 11 <F10"), "line 5: \"<\" without \">\""},
      {WithLine(kSource, "message 4E", "message 4G"), "line 10: \"message\" takes one hex byte"},
      {WithLine(kSource, "|abba|\nend", "|abba|\nbytes 4004 01\nend"),
       "offset 4004 belongs to the record"},
      {WithLine(kSource, "|abba|\nend", "|abba|\ncolour red\nend"),
       "line 19: \"colour\" does not belong"},
      {WithLine(kSource, "window 2 3 3 6", "picture"), "line 11: \"picture\" does not belong"},
      {WithLine(kSource, "|abba|\nend", "|abba|"), "mask 1 has no \"end\""},
  };
  // Each source breaks one rule of kSource. The full-size window shows the limit on cells: 25 * 80
  // cells of two bytes are 4000, one more than the 3999 bytes between offsets 5 and 4003. Columns
  // in the messages count cells from 1, so the euro sign, in the second cell, is reported at
  // column 2.
  for (const Case& c : cases) {
    maskc::MaskFile file;
    std::vector<std::string> errors;
    EXPECT_FALSE(maskc::ParseMaskText(c.source, file, errors)) << c.error;
    ASSERT_FALSE(errors.empty()) << c.error;
    // Later errors may follow from the first one, so the first is the one compared.
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.error << " | " << errors[0];
  }
}

// The compiled file as the installer's screen library loads and shows it.
TEST(MaskText, CompiledMaskLoadsInTheScreenLibrary) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() / "source.txt", std::string(kSource));
  const std::string target = (dir.path() / "INSTALL.BLD").string();
  std::ostringstream out, err;
  ASSERT_EQ(maskc::Run({"compile", (dir.path() / "source.txt").string(), target}, out, err),
            maskc::kExitOk)
      << err.str();

  // Drive C is the directory that the compiler wrote to, so the screen library finds the file as
  // C:\INSTALL.BLD.
  headless::Start(testsupport::MachineOn(dir.path()));
  screen::StartUp();
  screen::state.MaskFileName = "C:\\INSTALL.BLD";
  screen::LoadMaskFile();
  EXPECT_EQ(fields::state.keyTable[1], testsupport::Extended(0x4B));
  EXPECT_EQ(fields::state.keyTable[8], "\x1b\x1b");
  EXPECT_EQ(fields::state.keyTable[11], testsupport::Extended(0x44));
  // The count is the number of the highest entry in use, 11, not the three entries that are
  // filled.
  EXPECT_EQ(fields::state.KeyCount, 11);
  // Record 0 holds the key table, so the first mask is record 1.
  screen::state.MaskRecord = 1;
  screen::ShowMask();
  // The window starts in column 3: two blanks and four frame characters of three UTF-8 bytes each
  // make 14 bytes.
  EXPECT_EQ(headless::ScreenRow(2).substr(0, 14),
            "  \xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97");
  // Column first, then row. The second cell of the window's second row holds the umlaut, 84 hex in
  // code page 437, and legend symbol b, 70 hex; the cell before it has symbol a, 1F hex.
  EXPECT_EQ(headless::CharAt(4, 3), 0x84);
  EXPECT_EQ(headless::AttrAt(3, 3), 0x1F);
  EXPECT_EQ(headless::AttrAt(4, 3), 0x70);
  EXPECT_EQ(screen::state.MessageAttr, 0x4E);
  screen::CloseMaskFile();
}

TEST(Maskc, CommandLine) {
  testsupport::TempDir dir;
  const std::string source = (dir.path() / "bad.txt").string();
  const std::string shortFile = (dir.path() / "SHORT.BLD").string();
  testsupport::WriteFile(source, std::string("screen-type 0\nkeys\n 1 <Left>\n"));
  testsupport::WriteFile(shortFile, std::string(100, '\0'));
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{"--help"}, maskc::kExitOk, ""},
      {{"--version"}, maskc::kExitOk, ""},
      {{}, maskc::kExitUsage, "maskc: no command given (compile or show)\nTry 'maskc --help'"},
      {{"compile", source}, maskc::kExitUsage, "maskc: compile takes SOURCE and MASKFILE"},
      {{"compile", "-x", source, source}, maskc::kExitUsage, "maskc: unknown option -x"},
      {{"decompile", source}, maskc::kExitUsage, "maskc: unknown command decompile"},
      {{"compile", source, (dir.path() / "x.bld").string()},
       maskc::kExitFindings,
       "bad.txt, line 2: the key table has no \"end\""},
      {{"show", shortFile}, maskc::kExitFindings, "record 0: only 100 of 4096 bytes"},
      {{"show", (dir.path() / "missing").string()},
       maskc::kExitUsage,
       "cannot read " + (dir.path() / "missing").string() + ": No such file or directory"},
      {{"show", dir.path().string()}, maskc::kExitUsage, ": not a plain file but a directory"},
  };
  // A file that cannot be opened counts as a usage error, a file with bad contents as findings. An
  // empty expected text is found in whatever was printed, so --help and --version are tested by
  // their exit status alone.
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(maskc::Run(c.args, out, err), c.exit) << err.str();
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
}

}  // namespace
