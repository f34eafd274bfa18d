// The command interpreter's batch files: the lines the installer writes, carried out
// on a headless machine.
#include "platform/command.h"

#include <sys/stat.h>

#include <vector>

#include "platform/dos.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using CommandTest = MachineTest;

// The two functions are checked independently, so a name that fails its pattern still has a new
// name: VOKFB2.MON does not match *.BLD, yet the target *.BLD makes it VOKFB2.BLD.
TEST(CommandNames, WildCardsMatchAndRenameAsDosDoes) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
    const char* target;
    const char* renamed;
  };
  const Case cases[] = {
      {"VOKFB.BLD", "*.BLD", true, "*.COL", "VOKFB.COL"},
      {"vokad.bld", "*.BLD", true, "*.MON", "VOKAD.MON"},
      {"VOKFB2.MON", "*.BLD", false, "*.BLD", "VOKFB2.BLD"},
      {"VOKFB", "*.BLD", false, "*.COL", "VOKFB.COL"},
      {"VOKFB.BLD", "VOK??.*", true, "X?Y*.?", "XOYFB.B"},
      {"VOK.BLD", "VOK??.BLD", true, "????????.OLD", "VOK.OLD"},
      {"VOKFB.BLD", "VOK?.BLD", false, "NEU", "NEU"},
      {"README", "*.*", true, "*.TXT", "README.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(command::Matches(c.name, c.pattern), c.matches) << c.pattern;
    EXPECT_EQ(command::RenamedName(c.name, c.target), c.renamed) << c.target;
  }
}

// A host program that notes where it ran and with what.
void Program(const fs::path& path, const std::string& mark) {
  // RAN.TXT is written two levels above the program, so the program must lie in a folder directly
  // below c(). Appending keeps the order of several runs; without arguments $1 is empty, which
  // leaves two blanks in the line.
  WriteHostFile(path, "#!/bin/sh\necho \"" + mark + " $# $1 $(pwd)\" >> \"" +
                          path.parent_path().parent_path().string() + "/RAN.TXT\"\n");
  chmod(path.c_str(), 0755);
}

TEST_F(CommandTest, CarriesOutTheBatchFilesOfAnInstallation) {
  fs::create_directories(c() / "VOKFB");
  Program(c() / "VOKFB" / "VOKFB.EXE", "fb");
  Program(c() / "VOKFB" / "VOKEDIT.EXE", "edit");
  Program(c() / "VOKFB" / "VERTRIEB.EXE", "vertrieb");
  WriteHostFile(c() / "VOKFB" / "VERTRIEB", "Text");  // no extension: never a command
  WriteHostFile(c() / "VOKFB" / "VOKFB.BLD", "colour");
  WriteHostFile(c() / "VOKFB" / "VOKFB.MON", "mono");
  // After CD \VOKFB the line VOKFB has to find VOKFB.EXE in that folder, not this batch file of
  // the same name in the root.
  WriteHostFile(c() / "VOKFB.BAT",
                "C:\r\nCD \\VOKFB\r\nVertrieb\r\nVOKFB\r\nVertrieb\r\nC:\r\nCD \\\r\n");
  WriteHostFile(c() / "VOKED.BAT", "C:\r\nCD \\VOKFB\r\nVOKEDIT %1\r\nC:\r\nCD \\\r\n");
  // The order of the two renames matters: the first frees the name VOKFB.BLD, which the second
  // then gives to VOKFB.MON.
  WriteHostFile(c() / "MONO.BAT",
                "C:\r\nCD \\VOKFB\r\nren *.BLD *.COL\r\nren *.MON *.BLD\r\nC:\r\nCD \\\r\n");
  std::vector<std::string> reports;
  const auto report = [&](const std::string& line) { reports.push_back(line); };
  // Starting on drive A makes the batch file's own C: line necessary for the programs to be found.
  ASSERT_TRUE(dos::ChDir("A:\\"));

  command::Outcome outcome = command::Run("C:\\VOKFB", {}, report);
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(outcome.failedLines, 0);
  const std::string dir = fs::canonical(c() / "VOKFB").string();
  EXPECT_EQ(ReadHostFile(c() / "RAN.TXT"),
            "vertrieb 0  " + dir + "\nfb 0  " + dir + "\nvertrieb 0  " + dir + "\n");
  EXPECT_EQ(dos::GetDir(), "C:\\") << "the batch file's last lines lead back";

  // VOKED is given without a path and is found because the run before ended in C:\.
  const std::vector<std::string> arguments = {"BRIEF.TXT"};
  outcome = command::Run("VOKED", arguments, report);
  EXPECT_EQ(outcome.failedLines, 0);
  EXPECT_NE(ReadHostFile(c() / "RAN.TXT").find("edit 1 BRIEF.TXT " + dir), std::string::npos);

  outcome = command::Run("mono.bat", {}, report);
  EXPECT_EQ(outcome.failedLines, 0);
  EXPECT_EQ(ReadHostFile(c() / "VOKFB" / "VOKFB.COL"), "colour");
  EXPECT_EQ(ReadHostFile(c() / "VOKFB" / "VOKFB.BLD"), "mono");
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(reports.empty()) << reports.front();

  // Run again: the colour set is stored already, so the first rename is refused, the
  // second finds nothing; both are reported and the rest still runs.
  WriteHostFile(c() / "VOKFB" / "VOKAD.MON", "x");
  // VOKFB.COL is left from the run before and blocks the first rename. With VOKFB.MON gone,
  // VOKAD.MON is the only file for the second, which succeeds and makes VOKAD.BLD, so one line
  // counts as failed.
  fs::remove(c() / "VOKFB" / "VOKFB.MON");
  outcome = command::Run("MONO", {}, report);
  EXPECT_EQ(outcome.failedLines, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "MONO.BAT line 3: REN VOKFB.BLD VOKFB.COL: the new name exists or cannot be given");
  EXPECT_EQ(ReadHostFile(c() / "VOKFB" / "VOKAD.BLD"), "x");
  EXPECT_EQ(dos::GetDir(), "C:\\");
}

TEST_F(CommandTest, ReportsWhatCannotBeCarriedOutAndChainsBatchFiles) {
  Program(c() / "BIN" / "TOOL.EXE", "tool");
  WriteHostFile(c() / "FIRST.BAT",
                "@echo off\r\nREM nothing\r\nUNBEKANNT\r\nCD \\FEHLT\r\nX:\r\n"
                "SECOND %1 %%\r\nTOOL\r\n");
  WriteHostFile(c() / "SECOND.BAT", "C:\\BIN\\TOOL %1 %2\r\n");
  std::vector<std::string> reports;
  const command::Outcome outcome =
      command::Run("FIRST", std::vector<std::string>{"eins"},
                   [&](const std::string& line) { reports.push_back(line); });
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(outcome.failedLines, 3);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "FIRST.BAT line 3: UNBEKANNT: no such command, program or batch file",
                         "FIRST.BAT line 4: CD \\FEHLT: no such directory",
                         "FIRST.BAT line 5: X: no such drive",
                     }));
  // SECOND takes over and never comes back: the TOOL line of FIRST does not run.
  EXPECT_EQ(ReadHostFile(c() / "RAN.TXT"), "tool 2 eins " + fs::canonical(c()).string() + "\n");

  reports.clear();
  // Without a batch file around it, the report has no file name and line number in front.
  EXPECT_FALSE(command::Run("NIRGENDS", {}, [&](const std::string& line) {
                 reports.push_back(line);
               }).found);
  EXPECT_EQ(reports, std::vector<std::string>{"NIRGENDS: no such command, program or batch file"});
}

}  // namespace
}  // namespace platform_test
