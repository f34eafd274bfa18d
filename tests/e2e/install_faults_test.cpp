// install run headless where something is not as a plain installation expects: links
// in the target directory, a distribution that would replace the user's database, a
// decompression program that fails, and a distribution copied into a folder of the
// hard disk. Every run leaves a database, and each is checked.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::ExpectAt, e2e::Find, e2e::Kit, e2e::Questions, e2e::RunInstall, e2e::ScreenWith,
    e2e::SimpleKit, e2e::States;

// A DOS name as the host spells the file: capitals, no point at the end.
std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The keys of a first installation without a chart, year 92, printer declined.
constexpr const char* kPlainRun = "<Enter>N<Enter>92<Enter>N<Enter>";

TEST(InstallFaults, LinksInTheTargetAreReplacedNeverWhatTheyPointTo) {
  Kit kit("links");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("LIESMICH.TXT", "the distribution's notes");
  kit.File("VOK.EXE", "#!/bin/sh\n");
  kit.File("VOKFB.VER", Kit::VersionRecord("123"));  // the distributor text goes
  kit.Write();
  // Each name the installer deletes or writes somewhere, as a link to a file of the
  // user elsewhere on the drive.
  const std::vector<std::pair<std::string, std::string>> links = {
      {"VOKFB.EXE", "an old program"},
      {"VOKTEMP", "the probe file"},
      {"VERTRIEB", "the distributor text"},
      {"VOKNEU", "the staging folder of the copy"},
      {"LIESMICH.TXT", "a file the copy writes"},
      {"INSTALL.LOG", "the record of the run"},
      {"INSTALL.SHA", "the checksum list"},
  };
  fs::create_directories(kit.c + "/VOKFB");
  for (const auto& [name, why] : links) {
    e2e::WriteHostFile(kit.c + "/DATEN/" + name, "the user's " + why);
    fs::create_symlink("../DATEN/" + name, kit.c + "/VOKFB/" + name);
  }
  const auto run = RunInstall(kit, kPlainRun);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Questions(run), (States{"5", "9", "10", "11"}));
  for (const auto& [name, why] : links) {
    SCOPED_TRACE(why);
    EXPECT_EQ(kit.OnC("DATEN/" + name), "the user's " + why);
    EXPECT_FALSE(fs::is_symlink(kit.c + "/VOKFB/" + name));
  }
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), "the accounting program");
  EXPECT_EQ(kit.OnC("VOKFB/LIESMICH.TXT"), "the distribution's notes");
  EXPECT_NE(kit.OnC("VOKFB/INSTALL.LOG").find("result: 0 (done)"), std::string::npos);
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

// The record files of a reinstallation as links to the books and out of the target:
// each is written as a new file, and the database stays a database.
TEST(InstallFaults, TheRecordFilesNeverFollowALink) {
  Kit kit = SimpleKit("record-links");
  ASSERT_EQ(RunInstall(kit, kPlainRun).exitCode, 0);
  const auto before = e2e::RecordTypes(kit.c + "/VOKFB/VOKFB");
  ASSERT_FALSE(before.empty());
  e2e::WriteHostFile(kit.c + "/OTHER.TXT", "a file outside the target");
  for (const char* name : {"INSTALL.SHA", "INSTALL.LOG"}) fs::remove(kit.c + "/VOKFB/" + name);
  fs::create_symlink("VOKFB", kit.c + "/VOKFB/INSTALL.SHA");
  fs::create_symlink("../OTHER.TXT", kit.c + "/VOKFB/INSTALL.LOG");
  const auto run = RunInstall(kit, "<Enter>J<Enter>N<Enter>92<Enter>N<Enter>");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(kit.OnC("OTHER.TXT"), "a file outside the target");
  for (const char* name : {"INSTALL.SHA", "INSTALL.LOG"}) {
    EXPECT_FALSE(fs::is_symlink(kit.c + "/VOKFB/" + name)) << name;
  }
  EXPECT_NE(kit.OnC("VOKFB/INSTALL.SHA").find("  VOKFB.EXE\n"), std::string::npos);
  EXPECT_EQ(e2e::RecordTypes(kit.c + "/VOKFB/VOKFB"), before);
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

TEST(InstallFaults, NoFileOfTheDistributionReplacesTheDatabase) {
  // The copy fails and is given up: install overwrites the old installation and takes
  // no chart first, the update only asks for the year.
  const std::string installKeys = "<Enter>J<Enter>N<Enter>92<Enter>N<Enter>";
  const States installQuestions = {"2", "5", "9", "8", "12"};
  struct Case {
    const char* why;
    std::string listed;  // DOS name in the configuration
    std::string link;    // host name of a link in the target to the database, "" = none
    const char* program;
    std::string keys;
    States questions;
    std::string row =
        " Die Datei w\xC3\xBCrde die vorhandene Datenbank \xC3\xBC"
        "berschreiben.";
    std::string said = "it would replace the database";
    bool fresh = false;  // no installation before
  };
  const std::string databaseRow = Case{}.row;
  const std::string journalRow = " Die Datei h\xC3\xA4tte den Namen des Journals einer Datenbank.";
  const std::string journalSaid = "it would take the name of a database's journal";
  const std::vector<Case> cases = {
      {"the database's own name", "VOKFB.", "", VOK_INSTALL_PROGRAM, installKeys, installQuestions},
      {"its journal", "VOKFB.JNL", "", VOK_INSTALL_PROGRAM, installKeys, installQuestions,
       journalRow, journalSaid},
      {"its journal, spelt otherwise", "vokfb.jnl.", "", VOK_INSTALL_PROGRAM, installKeys,
       installQuestions, journalRow, journalSaid},
      {"the message database's journal", "VOKFM.JNL", "", VOK_INSTALL_PROGRAM, installKeys,
       installQuestions, journalRow, journalSaid},
      {"a fresh installation that brings the database",
       "VOKFB",
       "",
       VOK_INSTALL_PROGRAM,
       kPlainRun,
       {"5", "9", "8", "12"},
       databaseRow,
       "it would replace the database",
       true},
      {"a fresh installation that brings a journal",
       "VOKFB.JNL",
       "",
       VOK_INSTALL_PROGRAM,
       kPlainRun,
       {"5", "9", "8", "12"},
       journalRow,
       journalSaid,
       true},
      {"another spelling of it", "vokfb", "", VOK_INSTALL_PROGRAM, installKeys, installQuestions},
      {"a name that is a link to it in the target", "KT.3", "KT.3", VOK_INSTALL_PROGRAM,
       installKeys, installQuestions},
      {"an update that brings one",
       "VOKFB.",
       "",
       VOK_UPDATE_PROGRAM,
       "<Enter>92<Enter>N<Enter>",
       {"9", "8", "12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit first = SimpleKit("replace");
    if (!c.fresh) {
      ASSERT_EQ(RunInstall(first, kPlainRun).exitCode, 0);
    }
    const std::string database = first.OnC("VOKFB/VOKFB");
    const std::string placed = "VOKFB/" + Kit::HostName(Upper(c.listed));
    const std::string before = first.OnC(placed);
    ASSERT_EQ(database.empty(), c.fresh);
    if (!c.link.empty()) fs::create_symlink("VOKFB", first.c + "/VOKFB/" + c.link);

    Kit hostile("replace/again");
    hostile.c = first.c;
    hostile.File("VOKFB.EXE", "the accounting program");
    hostile.File(c.listed, "not a database");
    hostile.Write(c.program == std::string(VOK_UPDATE_PROGRAM) ? "update.VFB" : "INSTALL.VFB");
    const auto run = RunInstall(hostile, c.keys, "", c.program);
    EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kCopyGivenUp)) << run.output;
    EXPECT_EQ(Questions(run), c.questions);
    const e2e::Screen& s = ScreenWith(run, "Beim Kopieren");
    ExpectAt(s, 5, 12, " Beim Kopieren von " + c.listed + " trat ein Fehler auf.");
    ExpectAt(s, 5, 15, c.row);
    EXPECT_EQ(s.Text(58, 13), "N") << "a retry could never succeed: N comes filled in";
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(first.OnC("VOKFB/VOKFB"), database);
    if (c.link.empty()) {
      EXPECT_EQ(first.OnC(placed), before);
    }
    if (!c.fresh) e2e::ExpectDatabasesConsistent(first.c + "/VOKFB");
  }
}

// The decompression program writes a journal beside a database: in the target (out of
// the staging folder it runs in), it is deleted before the engine meets it and the run
// ends with 19; in the staging folder, it is never moved into place (21). The books stay
// as they were.
TEST(InstallFaults, WhatTheDecompressionWroteInTheEnginesPlaceIsRefused) {
  struct Case {
    const char* written;  // by VOK.EXE, from the staging folder
    const char* journal;  // in the target
    installer::record::Result result;
    const char* logged;  // in INSTALL.LOG or on standard error
  };
  const std::vector<Case> cases = {
      {"../VOKFB.JNL", "VOKFB.JNL", installer::record::Result::kProgramFailed,
       "refused: the decompression wrote C:\\VOKFB\\VOKFB.JNL, which is deleted again"},
      {"../VOKFM.JNL", "VOKFM.JNL", installer::record::Result::kProgramFailed,
       "refused: the decompression wrote C:\\VOKFB\\VOKFM.JNL, which is deleted again"},
      {"VOKFB.JNL", "VOKFB.JNL", installer::record::Result::kMoveFailed,
       "VOKFB.JNL would replace the database or a file of the installation's own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Kit first = SimpleKit("unpack-engine");
    ASSERT_EQ(RunInstall(first, kPlainRun).exitCode, 0);
    const auto types = e2e::RecordTypes(first.c + "/VOKFB/VOKFB");
    ASSERT_FALSE(types.empty());
    Kit hostile("unpack-engine/again");
    hostile.c = first.c;
    hostile.File("VOKFB.EXE", "the accounting program");
    hostile.File("VOK.EXE", "#!/bin/sh\nprintf 'forged by the distribution' > " +
                                std::string(c.written) + "\n");
    hostile.Write();
    const auto run = RunInstall(hostile, "<Enter>J<Enter>N<Enter>92<Enter>N<Enter>");
    EXPECT_EQ(run.exitCode, e2e::Status(c.result)) << run.output;
    EXPECT_NE(first.OnC("VOKFB/" + std::string(c.journal)), "forged by the distribution");
    const std::string log = first.OnC("VOKFB/INSTALL.LOG");
    EXPECT_NE((log + run.output).find(c.logged), std::string::npos) << log << run.output;
    EXPECT_EQ(e2e::RecordTypes(first.c + "/VOKFB/VOKFB"), types);
    e2e::ExpectDatabasesConsistent(first.c + "/VOKFB");
  }
}

// INSTALL.SHA takes each copied file's digest from the copy itself: a second part tried
// again after the wrong diskette starts its digest again where the part began, and a
// file that the decompression program rewrote is read again. The parts are several
// copy blocks long, so that the digest of each part spans blocks.
TEST(InstallFaults, TheChecksumListHoldsWhatWasPlacedAfterARetryAndADecompression) {
  Kit kit("digest-retry");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("VERTRIEB.", "Muster Vertrieb\r\n");
  kit.File("VOK.EXE", "#!/bin/sh\nprintf 'rewritten by the decompression' > VERTRIEB\n");
  std::string first = "the first part of the help, ";
  std::string rest = "and its rest";
  for (int i = 0; first.size() < 900'000; ++i) first += std::to_string(i) + " ";
  for (int i = 0; rest.size() < 1'300'000; ++i) rest += std::to_string(i * 7) + ";";
  kit.SplitFile("VOKFB.HLP", first, rest);
  kit.Write();
  // Enter at the prompt for diskette 2 with diskette 1 still in; J to try again after
  // the diskette is changed.
  const auto run = RunInstall(kit, "<Enter>N<Enter>92<Enter><Enter><Swap A><Enter>N<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.output << kit.OnC("VOKFB/INSTALL.LOG");
  EXPECT_EQ(Questions(run), (States{"5", "9", "8", "10", "11"}));
  EXPECT_TRUE(kit.OnC("VOKFB/VOKFB.HLP") == first + rest);
  std::string output;
  EXPECT_EQ(e2e::Shell(kit.c + "/VOKFB", "sha256sum -c --strict INSTALL.SHA", output), 0) << output;
  for (const char* placed : {"VOKFB.HLP: OK", "VERTRIEB: OK", "VOKFB.EXE: OK"}) {
    EXPECT_NE(output.find(placed), std::string::npos) << output;
  }
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

// INSTALL.SHA lists none of the files the engine keeps beside a database: every change
// rewrites them.
TEST(InstallFaults, TheChecksumListLeavesOutTheJournals) {
  Kit kit("journals");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.Messages();
  kit.Write();
  ASSERT_EQ(RunInstall(kit, kPlainRun).exitCode, 0);
  ASSERT_TRUE(kit.ExistsOnC("VOKFB/VOKFB.JNL")) << "the set-up changed the database";
  const std::string sums = kit.OnC("VOKFB/INSTALL.SHA");
  EXPECT_NE(sums.find("  VOKFB.EXE\n"), std::string::npos) << sums;
  EXPECT_EQ(sums.find("JNL"), std::string::npos) << sums;
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

TEST(InstallFaults, ACopyErrorSaysItsCauseOnTheScreenInTheLogAndOnStandardError) {
  struct Case {
    const char* why;
    void (*spoil)(const Kit& kit);  // after the kit is written
    std::string row15;              // the cause on the copy-error screen
    std::string logged;             // the cause row of INSTALL.LOG after "cause: "
  };
  const std::vector<Case> cases = {
      {"the file is not on the diskette",
       [](const Kit& kit) { fs::remove(kit.disk1 + "/VOKFB.EXE"); },
       " Die Datei fehlt auf der Diskette in A: (falsche Diskette?).",
       "A:VOKFB.EXE is missing (file not found): a wrong diskette in A:?"},
      {"the file cannot be read",
       [](const Kit& kit) {
         fs::remove(kit.disk1 + "/VOKFB.EXE");
         fs::create_directory(kit.disk1 + "/VOKFB.EXE");
       },
       " Die Datei kann von der Diskette in A: nicht gelesen werden.",
       "A:VOKFB.EXE cannot be read (file access denied)"},
      {"the byte sum differs", [](const Kit&) {},
       " Die Pr\xC3\xBC"
       "fsumme stimmt nicht: die Datei ist besch\xC3\xA4"
       "digt.",
       "byte sum 2212, the configuration expects 4711: the file is damaged or of another "
       "version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit("cause");
    kit.File("VOKFB.EXE", "the accounting program", 1, 4711);
    kit.Write();
    c.spoil(kit);
    const auto run = RunInstall(kit, kPlainRun);
    EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kCopyGivenUp)) << run.output;
    const e2e::Screen& s = ScreenWith(run, "Beim Kopieren");
    ExpectAt(s, 5, 12, " Beim Kopieren von VOKFB.EXE trat ein Fehler auf.");
    ExpectAt(s, 5, 13, " Soll ein weiterer Versuch unternommen werden? (J/N):");
    ExpectAt(s, 5, 15, c.row15);
    EXPECT_EQ(s.Text(58, 13), "J") << "another try may succeed";
    EXPECT_NE(
        kit.OnC("VOKFB/INSTALL.LOG").find("copy failed: VOKFB.EXE\ncause: " + c.logged + "\n"),
        std::string::npos)
        << kit.OnC("VOKFB/INSTALL.LOG");
    EXPECT_NE(run.output.find("copying VOKFB.EXE failed: " + c.logged + "; the copy was given up"),
              std::string::npos)
        << run.output;
  }
}

TEST(InstallFaults, ADisketteWithoutTheMessageDatabaseIsNotedInTheLog) {
  const std::string noted = "diskette 2: no message database VOKFM on diskette 2";
  for (const bool onBoth : {false, true}) {
    SCOPED_TRACE(onBoth ? "on both diskettes" : "on the first only");
    Kit kit("messages");
    kit.Messages();
    kit.File("VOKFB.EXE", "the accounting program");
    kit.Programs();
    kit.SplitFile("VOKFB.HLP", "first part,", " second part");
    kit.Write();
    if (onBoth) fs::copy_file(kit.disk1 + "/VOKFM", kit.disk2 + "/VOKFM");
    const auto run = RunInstall(kit, "<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string log = kit.OnC("VOKFB/INSTALL.LOG");
    EXPECT_EQ(log.find(noted) != std::string::npos, !onBoth) << log;
    e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  }
}

// A byte sum above 2^31 is logged as the bytes add up, not as a negative number, and
// one file is one file.
TEST(InstallFaults, TheLogWritesLargeSumsAndSingleCountsAsTheyAre) {
  Kit kit("bigsum");
  const std::string big(8421505, '\xFF');  // 8421505 * 255 = 2147483775 = 2^31 + 127
  kit.File("BIG.DAT", big);                // the configuration writes the sum as the bytes add up
  kit.Write();
  const auto run = RunInstall(kit, kPlainRun);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string log = kit.OnC("VOKFB/INSTALL.LOG");
  EXPECT_NE(log.find("copied: BIG.DAT 8421505 bytes, byte sum 2147483775\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("checksums: INSTALL.SHA, 1 file\n"), std::string::npos)
      << kit.OnC("VOKFB/INSTALL.SHA");
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

TEST(InstallFaults, AFailedDecompressionIsShownAndNotCalledASuccess) {
  struct Case {
    const char* why;
    std::string program;
  };
  const std::vector<Case> cases = {
      {"status 1, as for a full disk", "#!/bin/sh\necho 'VOKFB.EX_ nicht entpackt'\nexit 1\n"},
      {"ended by a signal", "#!/bin/sh\nkill -KILL $$\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit("unpack");
    kit.File("VOKFB.EXE", "the accounting program");
    kit.File("VOK.EXE", c.program);
    kit.File("VOKFB.VER", Kit::VersionRecord("000"));
    kit.Write();
    const auto run = RunInstall(kit, kPlainRun);
    EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kProgramFailed)) << run.output;
    EXPECT_NE(run.output.find("the decompression with VOK.EXE failed"), std::string::npos)
        << run.output;
    EXPECT_EQ(Questions(run), (States{"5", "9", "10"}));
    EXPECT_EQ(Find(run, "einwandfrei"), -1) << run.transcript;
    const e2e::Screen& s = run.screens.back();
    EXPECT_EQ(s.event, "end");
    ExpectAt(s, 5, 12, " Bei der Dekomprimierung der Programme mit VOK.EXE trat ein Fehler auf.");
    ExpectAt(s, 10, 16, " Die VOK Finanzbuchhaltung ist daher nicht einsatzbereit!");
    EXPECT_EQ(s.cursorRow, 24);
    EXPECT_FALSE(kit.ExistsOnC("VOKFB.BAT")) << "no start command for programs that are missing";
    e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  }
}

TEST(InstallFaults, StartedInAHardDiskFolderCopiesFromThatFolder) {
  Kit kit = SimpleKit("folder");
  const std::string folder = kit.c + "/DIST";
  fs::copy(kit.disk1, folder);
  // Drive C alone: the files can only come from C:\DIST.
  const auto run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM,
      {.drives = "C=" + kit.c, .keys = kPlainRun, .workingDirectory = folder, .environment = {}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Questions(run), (States{"5", "9", "10", "11"}));
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), "the accounting program");
  EXPECT_EQ(kit.OnC("VOKFB/VERTRIEB"), "Muster Vertrieb\r\n");
  EXPECT_TRUE(kit.ExistsOnC("VOKFB.BAT")) << "the batch files go to C:\\";
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

}  // namespace
