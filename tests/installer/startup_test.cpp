// The installer's start: which drive is the distribution, which target directory is
// offered, when the start-drive message ends the program, and how INSTALL.VFB is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configuration/line.h"
#include "installer/installer.h"
#include "installer/record.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "tests/e2e/program_run.h"

namespace {

using installer::state;

// A headless machine whose drives (letters in `drives`) are host directories under a
// fresh root, with `current` the current drive and `directory` its current directory.
std::string StartMachine(const std::string& name, const std::string& drives, char current,
                         const std::string& directory,
                         const std::vector<std::string>& configurations = {}) {
  // Host files all live under this one root, a folder for each drive letter, so drive C of machine
  // "find" is the folder find/C.
  const std::string root = e2e::MakeTempDir(name);
  headless::Settings settings;
  for (char letter : drives) {
    const std::string host = root + "/" + letter;
    e2e::MakeTempDir(name + "/" + letter);
    settings.drives.push_back({letter, {host}});
  }
  // The DOS directory becomes a host path by turning its backslashes: with C current, \DIST gives
  // /DIST and the folder made below is C/DIST under the root. A bare "\" has size 1 and is
  // skipped, since the drive's own folder already stands for it.
  std::string hostDirectory = directory;
  for (char& ch : hostDirectory) {
    if (ch == '\\') ch = '/';
  }
  if (directory.size() > 1) e2e::MakeTempDir(name + "/" + current + hostDirectory);
  // A place is a host path below the root, so "C/DIST" puts the file into the folder \DIST of
  // drive C.
  for (const auto& place : configurations) {
    e2e::WriteHostFile(root + "/" + place + "/INSTALL.VFB", "VOKFB.EXE (1) <1>\r\n");
  }
  settings.currentDrive = current;
  settings.currentDirectory = directory;
  headless::Start(settings);
  // A halt of the program now arrives as a headless::Halted exception, which the start-drive test
  // catches to read the exit code.
  headless::ThrowOnHalt();
  screen::StartUp();
  // Both states are globals that outlive a machine. Tests call this once for each table row, so
  // without the reset a row would start with the drives, target or refused line of the row before.
  state = installer::State{};
  fields::state = fields::FieldsState{};
  return root;
}

// Each row builds its own machine, runs FindSource once and compares the four fields it leaves in
// installer::state; the row's reason labels a failure.
TEST(FindSource, PicksTheSourceDriveAndTheDefaultTarget) {
  struct Case {
    const char* why;
    std::string drives;
    char current;
    std::string directory;
    std::vector<std::string> configurations;  // host places: "A", "C/DIST"
    std::string source;
    // It ends in a backslash where the source is the current directory ("A:\", "C:\DIST\") and is
    // the bare drive where the source is another drive.
    std::string sourcePath;  // where the copy reads the files
    // Go by the rows here: true is also expected with C current and the file only on B, and false
    // whenever no configuration is found.
    bool startedFromSource;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"started from A with C:\\DATEN current",
       "AC",
       'C',
       "\\DATEN",
       {"A"},
       "A:",
       "A:",
       false,
       "C:\\DATEN\\VOKFB"},
      {"started from the diskette itself", "AC", 'A', "\\", {"A"}, "A:", "A:\\", true, "C:\\VOKFB"},
      {"started from the root of C: no doubled backslash",
       "AC",
       'C',
       "\\",
       {"A"},
       "A:",
       "A:",
       false,
       "C:\\VOKFB"},
      {"the distribution copied to the hard disk: its folder is the source, not C's "
       "current directory at copying time",
       "AC",
       'C',
       "\\DIST",
       {"A", "C/DIST"},
       "C:",
       "C:\\DIST\\",
       true,
       "C:\\VOKFB"},
      {"configuration only on B", "ABC", 'C', "\\", {"B"}, "B:", "B:", true, "C:\\VOKFB"},
      {"no drive A at all", "BC", 'C', "\\DATEN", {"B"}, "B:", "B:", true, "C:\\VOKFB"},
      {"current A without configuration, found on B",
       "ABC",
       'A',
       "\\",
       {"B"},
       "B:",
       "B:",
       true,
       "C:\\VOKFB"},
      {"nothing found from drive A: no start-drive message, none was found",
       "AC",
       'A',
       "\\",
       {},
       "B:",
       "B:",
       false,
       "A:\\VOKFB"},
      {"nothing found: B stays, the read fails later",
       "AC",
       'C',
       "\\DATEN",
       {},
       "B:",
       "B:",
       false,
       "C:\\DATEN\\VOKFB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StartMachine("find", c.drives, c.current, c.directory, c.configurations);
    installer::FindSource();
    EXPECT_EQ(state.SourceDrive, c.source);
    EXPECT_EQ(state.SourcePath, c.sourcePath);
    EXPECT_EQ(state.StartedFromSource, c.startedFromSource);
    EXPECT_EQ(state.TargetDirectory, c.target);
    // The source drive becomes current, when it exists.
    if (c.drives.find(c.source[0]) != std::string::npos) {
      // Rows that find nothing name B: on a machine without a drive B, so the condition above
      // leaves them out.
      EXPECT_EQ(dos::CurrentDrive(), c.source[0]);
    }
  }
}

TEST(FindSource, OnADisketteDriveNotHoldingTheSourceShowsTheStartDriveMessage) {
  struct Case {
    const char* why;
    std::string drives;
    char current;
    std::vector<std::string> configurations;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"current drive B, configuration only on A", "ABC", 'B', {"A"}, "A:INSTALL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StartMachine("message", c.drives, c.current, "\\", c.configurations);
    try {
      // The call must not return. If it does, the next line records the failure; if it halts, that
      // line is jumped over and the exit code is compared in the handler.
      installer::FindSource();
      ADD_FAILURE() << "the program went on";
    } catch (const headless::Halted& halted) {
      EXPECT_EQ(halted.exitCode, installer::record::Code(installer::record::Result::kStartDrive));
    }
    // The text is UTF-8, with the two bytes C3 B6 for the o umlaut. The literal is split after
    // them because a hex escape takes in every hex digit that follows, and the "c" of "chten" is
    // one.
    const std::vector<std::string> expected = {
        " Bitte wechseln Sie auf das Plattenlaufwerk und das Verzeichnis,",
        " von dem aus Sie die VOK Finanzbuchhaltung starten m\xC3\xB6"
        "chten (z.B.: C:)",
        " Starten Sie dann die Installation erneut mit " + c.command,
    };
    // The message fills screen rows 12 to 14, indented by five blanks. Only as many bytes as the
    // expected text has are compared, so the rest of a row is not looked at.
    for (int i = 0; i < 3; ++i) {
      const std::string row = headless::ScreenRow(12 + i);
      EXPECT_EQ(row.substr(0, 5), "     ");
      EXPECT_EQ(row.substr(5, expected[static_cast<std::size_t>(i)].size()),
                expected[static_cast<std::size_t>(i)]);
    }
  }
}

// ---- INSTALL.VFB --------------------------------------------------------------------

struct Read {
  bool ok;
  std::string root;
};

// Starts a fresh machine, writes the text as A's INSTALL.VFB and reads it. SourceDrive is set by
// hand because FindSource does not run here. What was read stays in installer::state until the
// next call resets it.
Read ReadConfig(const std::string& text) {
  const std::string root = StartMachine("config", "AC", 'C', "\\");
  e2e::WriteHostFile(root + "/A/INSTALL.VFB", text);
  state.SourceDrive = "A:";
  return {installer::ReadConfiguration(), root};
}

// Gives files plus diskettes lines, as long as diskettes is not above files: a diskette line
// follows each of the first files. Lines(45, 5) is 50 lines, starting FILE1.EXE, ": 2", FILE2.EXE,
// ": 3".
std::string Lines(int files, int diskettes) {
  std::string text;
  for (int i = 1; i <= files; ++i) {
    text += "FILE" + std::to_string(i) + ".EXE (10) <" + std::to_string(i) + ">\r\n";
    if (i <= diskettes) text += ": " + std::to_string(i + 1) + "\r\n";
  }
  return text;
}

TEST(ReadConfiguration, TakesEveryLineIntoItsSlot) {
  struct Entry {
    // Slots count from 1, and a blank or diskette line takes one too.
    int slot;
    std::string entry;
    std::int32_t checksum;
  };
  struct Case {
    const char* why;
    std::string text;
    int count;
    // A size may have a decimal comma. The entry ending in "/" adds nothing: in the first row 1200
    // + 1000,5 + 1 gives 2201.5, without the 500.
    double totalSize;
    std::vector<Entry> entries;
  };
  // Unreadable parts become an empty name or a zero, and the line still keeps its slot. In the
  // second row only 3, 1 and 2 are readable sizes, hence 6. In the third the "(" stands after 308
  // characters, so the cut removes it and the name is empty.
  const std::vector<Case> cases = {
      {"files, a diskette line, a file split over two diskettes",
       "VOKFB.EXE   (1200) <4711>\r\nVOKFB.HLP/  (500)\r\n  : 2  \r\n: 2  \r\n"
       "VOKFB.HLP   (1000,5) <99>\r\nSUB\\VOKAD.BLD (1) <-3>\r\n",
       6,
       2201.5,
       {{1, "VOKFB.EXE", 4711},
        {2, "VOKFB.HLP/", 0},
        {3, "", 0},
        {4, ": 2", 0},
        {5, "VOKFB.HLP", 99},
        {6, "SUB\\VOKAD.BLD", -3}}},
      {"odd lines: blank, no \"(\", parentheses reversed, blanks inside, not numbers",
       "\r\nNOPAREN.EXE <12>\r\nX.EXE ) (7 <1\r\nY.EXE (  3 ) < 42 >\r\n"
       "Z.EXE (abc) <x1>\r\nBIG.EXE (1) <99999999999>\r\nLAST.EXE (2) <5>",
       7,
       6,
       {{1, "", 0},
        {2, "", 12},
        {3, "X.EXE )", 0},
        {4, "Y.EXE", 42},
        {5, "Z.EXE", 0},
        {6, "BIG.EXE", 0},
        {7, "LAST.EXE", 5}}},
      {"a line beyond 255 characters is cut; its rest is no line of its own",
       "LONG.EXE" + std::string(300, ' ') + "(5) <6>\r\nNEXT.EXE (1) <2>\r\n",
       2,
       1,
       {{1, "", 0}, {2, "NEXT.EXE", 2}}},
      {"exactly 50 lines, diskette lines among them",
       Lines(45, 5),
       50,
       450,
       {{1, "FILE1.EXE", 1}, {2, ": 2", 0}, {50, "FILE45.EXE", 45}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(ReadConfig(c.text).ok);
    EXPECT_EQ(state.FileCount, c.count);
    EXPECT_DOUBLE_EQ(state.TotalSize, c.totalSize);
    for (const auto& e : c.entries) {
      EXPECT_EQ(state.FileTable[static_cast<std::size_t>(e.slot)], e.entry) << "slot " << e.slot;
      EXPECT_EQ(state.FileChecksum[static_cast<std::size_t>(e.slot)], e.checksum)
          << "slot " << e.slot;
    }
  }
}

// A byte sum above 2^31 - 1 may be written as the bytes add up or signed: both are
// the same 32 bits; anything beyond 32 bits is no sum.
TEST(ReadConfiguration, TakesAByteSumSignedOrAsTheBytesAddUp) {
  // An unsigned value above 2147483647 has 2^32 taken off: 2147483775 - 4294967296 = -2147483521.
  // Zero stands both for a value out of range and for text that is no number.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"123", 123},
      {" -1 ", -1},
      {"4294967295", -1},
      {"2147483775", -2147483521},
      {"-2147483648", INT32_MIN},
      {"4294967296", 0},
      {"-2147483649", 0},
      {"+7", 7},
      {"7x", 0},
  };
  for (const auto& [text, sum] : cases) {
    EXPECT_EQ(configuration::ChecksumValue(text), sum) << text;
  }
}

// The limit of 50 counts lines and not files: 46 + 5 and 50 + 1 both make 51, one more than the
// longest list accepted above.
TEST(ReadConfiguration, FailsForAMissingOrTooLongFile) {
  StartMachine("missing", "AC", 'C', "\\");
  state.SourceDrive = "A:";
  EXPECT_FALSE(installer::ReadConfiguration());
  EXPECT_FALSE(ReadConfig(Lines(46, 5)).ok) << "51 lines";
  EXPECT_FALSE(ReadConfig(Lines(50, 1)).ok) << "51 lines, one of them a diskette line";
}

TEST(ReadConfiguration, RefusesFileNamesThatLeaveTheTargetDirectory) {
  const std::vector<std::string> refused = {
      "..\\AUTOEXEC.BAT",
      "SUB\\..\\..\\X.EXE",
      "C:\\COMMAND.COM",
      "A:X.EXE",
      "\\X.EXE",
      "SUB/X.EXE",
      "..",
      "...\\X.EXE",
      ".\\..\\X",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadConfig("VOKFB.EXE (1) <1>\r\n" + path + " (1) <1>\r\nNEXT.EXE (1)\r\n").ok);
    EXPECT_EQ(state.RefusedLine, 2);
    EXPECT_EQ(state.RefusedPath, path);
  }
  // Dots within or at the end of a name are fine, and so is a "/" as the last character, which
  // marks a split file.
  const std::vector<std::string> accepted = {"SUB\\X.EXE", "X..EXE", "VOKFB.", "VOKFB.HLP/"};
  for (const auto& path : accepted) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(ReadConfig(path + " (1) <1>\r\n").ok);
    EXPECT_EQ(state.RefusedLine, 0);
  }
}

}  // namespace
