// install and update without a user: answers by name from an answer file (VOK_ANSWERS),
// the exit status of every way a run can end, and the record the run leaves in the
// target (INSTALL.LOG, and INSTALL.SHA that sha256sum checks). The sample distribution
// is installed with each chart and updated; small kits show the failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"
#include "tests/support/lines.h"

namespace {

namespace fs = std::filesystem;
using e2e::Kit, e2e::Result, e2e::RunResult, e2e::Status;

// Runs `program` with the answers (written to a file) and drives; `cwd` defaults to C.
RunResult RunAnswered(const std::string& program, const std::string& drives, const std::string& c,
                      const std::string& answers, const std::string& cwd = "") {
  // No keys go along with the file, so a question that the file leaves open cannot be answered by
  // a key instead. The answers lie in a directory of their own, apart from drive C, whose contents
  // the tests examine.
  const std::string file = e2e::MakeTempDir("answers") + "/answers.txt";
  e2e::WriteHostFile(file, answers);
  return e2e::RunProgram(program, {.drives = drives,
                                   .keys = "",
                                   .workingDirectory = cwd.empty() ? c : cwd,
                                   .environment = {{"VOK_ANSWERS", file}}});
}

using testsupport::SplitLines;

// Compares whole lines, where find() would also accept a part: "result: 0 (done)" does not match a
// line that carries more text before or after it.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : SplitLines(text)) {
    if (l == line) return true;
  }
  return false;
}

// The target's record files: every file listed checks with sha256sum, the installer's
// own files are not listed, and both databases pass the structural check.
void ExpectCheckedInstallation(const std::string& target) {
  // The names in INSTALL.SHA are relative, so sha256sum has to run inside the target. Without
  // --strict a malformed line would only bring a warning, and the status could still be 0.
  std::string output;
  EXPECT_EQ(e2e::Shell(target, "sha256sum -c --strict INSTALL.SHA", output), 0) << output;
  const std::string sums = e2e::ReadHostFile(target + "/INSTALL.SHA");
  // A line of the list ends in two spaces and the name. With the spaces and the line end in the
  // search text, "  VOKFB\n" finds the database alone and not VOKFB.EXE. INSTALL.SHA could not
  // list itself anyway, since writing its sum would change it.
  for (const char* own : {"  VOKFB\n", "  INSTALL.LOG\n", "  INSTALL.SHA\n"}) {
    EXPECT_EQ(sums.find(own), std::string::npos) << own;
  }
  // The findings are joined into one text, so a failure prints all of them for that database; an
  // empty text means that the check found nothing.
  for (const char* database : {"VOKFB", "VOKFM"}) {
    std::string shown;
    for (const std::string& f : e2e::CheckDatabaseFile(target + "/" + database)) shown += f + "\n";
    EXPECT_EQ(shown, "") << database;
  }
}

// Each line of a chart file stands for one record, so this is the number that the log has to
// report as stored.
int LineCount(const std::string& path) {
  return static_cast<int>(SplitLines(e2e::ReadHostFile(path)).size());
}

// Runs one full installation per chart, each on a drive C of its own. The log lines "a new record"
// and "0 already present" hold only for a fresh target, so the cases must not share a directory.
TEST(Unattended, InstallsTheSampleWithEachChart) {
  struct Case {
    const char* chart;
    int number;  // of its files; 0 for none
  };
  // The number is the extension of the chart's files: SKR04 has 4, so its files are KT.4, BI.4,
  // VB.4, UP.4 and ST.4.
  for (const Case& c : {Case{"SKR03", 3}, Case{"SKR04", 4}, Case{"IKR", 5}, Case{"none", 0}}) {
    SCOPED_TRACE(c.chart);
    const std::string name = std::string("sample-") + c.chart;
    const std::string c_drive = e2e::MakeTempDir(name + "/C"), target = c_drive + "/VOKFB";
    // The answer file mixes the forms that have to be accepted: a comment line, a name in lower
    // case, and one line that ends in CR LF. The log check below expects "= 93" with nothing after
    // it, so the CR must not become part of the value.
    const RunResult run = RunAnswered(
        VOK_INSTALL_PROGRAM, e2e::SampleDrive(VOK_SAMPLE_INSTALL, name) + ";C=" + c_drive, c_drive,
        "# workstation 3\n"
        "TARGET = C:\\VOKFB\n"
        "chart = " +
            std::string(c.chart) +
            "\n"
            "BALANCE = j\n"
            "YEAR = 93\r\n"
            "PRINTER = N\n");
    // An ASSERT leaves the whole test function, so after a failed run the remaining charts are not
    // tried either. The checks below would only fail again for want of a log.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(e2e::Find(run, "einwandfrei"), -1) << "every screen is shown, the last one too";

    const std::string log = e2e::ReadHostFile(target + "/INSTALL.LOG");
    // These lines must match to the last character. The date is a constant, so the run has to work
    // with a fixed clock and not with the host's. The target appears twice in its line, as the DOS
    // path and as the host directory behind it.
    for (const std::string& line :
         {std::string("date: 1992-01-31 10:20:30"), std::string("program: install"),
          std::string("target: C:\\VOKFB (") + target + ")",
          std::string("answer: TARGET (the installation directory) = C:\\VOKFB"),
          std::string("answer: YEAR (the first bookkeeping year) = 93"),
          std::string("copied: VOKFB.VER 128 bytes, byte sum 3148"),
          std::string("parameter record: year 93, VAT 15 % and 7 %, a new record"),
          std::string("run: vok.exe ended with status 0"), std::string("result: 0 (done)")}) {
      EXPECT_TRUE(HasLine(log, line)) << line << "\n" << log;
    }
    // The result has to be the last line as well, not merely present: nothing may be logged after
    // it.
    EXPECT_EQ(SplitLines(log).back(), "result: 0 (done)");
    if (c.number != 0) {
      const std::string n = std::to_string(c.number);
      // The expected count comes from the sample file itself and not from a constant, so the
      // sample can grow without a change here. For SKR03 the first line looked for begins "chart
      // SKR03: KT.3 ", followed by the line count of KT.3.
      for (const char* kind : {"KT", "BI", "VB", "UP", "ST"}) {
        const int lines = LineCount(std::string(VOK_SAMPLE_FILES) + "/" + kind + "." + n);
        EXPECT_TRUE(HasLine(log, "chart " + std::string(c.chart) + ": " + kind + "." + n + " " +
                                     std::to_string(lines) +
                                     " records stored, 0 already present (Existiert)"))
            << kind << "\n"
            << log;
      }
    } else {
      // Without a chart the log may not report any loading, and KT in the new database has to be
      // there with no records.
      EXPECT_EQ(log.find("chart "), std::string::npos) << log;
      EXPECT_TRUE(e2e::StoredRecords(target + "/VOKFB", "KT").empty());
    }
    const std::string sums = e2e::ReadHostFile(target + "/INSTALL.SHA");
    for (const char* placed : {"  VOKFB.EXE\n", "  VERTRIEB.EXE\n", "  VOKFM\n", "  VOKFB.VER\n"}) {
      EXPECT_NE(sums.find(placed), std::string::npos) << placed << sums;
    }
    // The chart files are needed only while the records are loaded. If they were still listed, the
    // sha256sum check that follows would fail on files that no longer exist.
    EXPECT_EQ(sums.find("KT."), std::string::npos) << "the chart files are gone: " << sums;
    ExpectCheckedInstallation(target);
  }
}

// Runs install and then update on the same drive C with one answer file. The file holds answers
// that only the install asks for, so the test also shows that surplus answers are logged and do
// not stop the run.
TEST(Unattended, AnUpdateFromTheSameAnswerFileAppendsToTheLog) {
  const std::string c_drive = e2e::MakeTempDir("again/C"), target = c_drive + "/VOKFB";
  const std::string answers = "TARGET=C:\\VOKFB\nCHART=SKR04\nBALANCE=N\nYEAR=94\nPRINTER=N\n";
  const RunResult installed = RunAnswered(
      VOK_INSTALL_PROGRAM, e2e::SampleDrive(VOK_SAMPLE_INSTALL, "again/install") + ";C=" + c_drive,
      c_drive, answers);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  // Log and records are read before the update starts, because it works on the same files;
  // afterwards the state left by the install could not be recovered for the comparison.
  const std::string first = e2e::ReadHostFile(target + "/INSTALL.LOG");
  const auto accounts = e2e::StoredRecords(target + "/VOKFB", "KT");

  const RunResult updated = RunAnswered(
      VOK_UPDATE_PROGRAM, e2e::SampleDrive(VOK_SAMPLE_UPDATE, "again/update") + ";C=" + c_drive,
      c_drive, answers);
  ASSERT_EQ(updated.exitCode, 0) << updated.output;
  const std::string log = e2e::ReadHostFile(target + "/INSTALL.LOG");
  // This has to be an ASSERT: if the log had become shorter than before, the substr() below would
  // throw. Here substr(0, n) just returns the shorter text, and the comparison fails in an orderly
  // way.
  ASSERT_EQ(log.substr(0, first.size()), first) << "the install's lines stay first";
  // Only the text after the install's part is searched from here on. The install also wrote
  // "result: 0 (done)", and its line would otherwise satisfy the check for the update.
  const std::string added = log.substr(first.size());
  for (const std::string& line :
       {std::string("program: update"),
        std::string("answer: YEAR (the first bookkeeping year) = 94"),
        std::string("parameter record: year 94, VAT 15 % and 7 %, the old record replaced"),
        std::string("result: 0 (done)")}) {
    EXPECT_TRUE(HasLine(added, line)) << line << "\n" << added;
  }
  EXPECT_EQ(added.find("answer: CHART"), std::string::npos) << "the update asks no chart question";
  EXPECT_NE(added.find("distribution: A:UPDATE.VFB ("), std::string::npos) << added;
  EXPECT_TRUE(
      HasLine(added, "answers not used: BALANCE (line 3), CHART (line 2) (the dialog did not ask)"))
      << added;
  // The new version file is checked under its new sum; the programs the update brought
  // again and the files of the install it left alone are all listed.
  EXPECT_NE(e2e::ReadHostFile(target + "/VOKFB.VER").find("FIBU 3.11"), std::string::npos);
  const std::string sums = e2e::ReadHostFile(target + "/INSTALL.SHA");
  for (const char* placed : {"  VOKFB.VER\n", "  VOKFB.EXE\n", "  VERTRIEB\n"}) {
    EXPECT_NE(sums.find(placed), std::string::npos) << placed << sums;
  }
  ExpectCheckedInstallation(target);
  // Only the number of records is compared, so this shows that the update neither dropped nor
  // added any, not that their contents are the same.
  EXPECT_EQ(e2e::StoredRecords(target + "/VOKFB", "KT").size(), accounts.size());
}

// Several workstations install into one target at once: while the first one stages
// (its decompression takes a while), three more start, an install and two updates.
// Each waits for the one before to finish its move into place and says so, each ends
// with 0, and the target holds the package whole and a sound database. A fifth one,
// stopped by a signal while it waits, ends at once.
TEST(Unattended, ConcurrentRunsIntoOneTargetTakeTurns) {
  // The order of the steps matters: a first install creates the database that an update needs, one
  // slow update then holds the target, and only after that do the others start. The years 90 to 95
  // tell the runs apart.
  Kit kit("concurrent");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("VERTRIEB.", "Muster Vertrieb\r\n");
  // The decompression is a shell script that sleeps three seconds only if VOK_TEST_SLOW is set, so
  // one kit serves both the slow run and the quick ones. DECOMP.TXT is the trace that shows later
  // that its output reached the target.
  kit.File("VOK.EXE",
           "#!/bin/sh\n[ -z \"$VOK_TEST_SLOW\" ] || sleep 3\necho unpacked > DECOMP.TXT\n");
  kit.File("VOKFB.VER", Kit::VersionRecord("000"));
  // The same files are offered under both distribution names, so install and update can run from
  // one kit.
  kit.Write("INSTALL.VFB");
  kit.Write("UPDATE.VFB");
  const std::string target = kit.c + "/VOKFB";
  // An update gets no OVERWRITE or CHART line. An install needs both once the target holds a
  // database; in the very first install OVERWRITE goes unasked, which is no error. The year is
  // part of the directory name, which keeps the answer files of runs that overlap apart.
  auto answers = [](int year, bool update) {
    const std::string file = e2e::MakeTempDir("answers" + std::to_string(year)) + "/answers.txt";
    e2e::WriteHostFile(file, std::string("TARGET = C:\\VOKFB\n") +
                                 (update ? "" : "OVERWRITE = J\nCHART = none\n") +
                                 "YEAR = " + std::to_string(year) + "\nPRINTER = N\n");
    return file;
  };
  auto options = [&](int year, bool update, bool slow) {
    std::map<std::string, std::string> environment = {{"VOK_ANSWERS", answers(year, update)}};
    if (slow) environment["VOK_TEST_SLOW"] = "1";
    return e2e::RunOptions{
        .drives = kit.Drives(), .keys = "", .workingDirectory = kit.c, .environment = environment};
  };
  // An update into a directory without a database ends with an error, so this install has to be
  // complete before the first update starts.
  const RunResult installed = e2e::RunProgram(VOK_INSTALL_PROGRAM, options(90, false, false));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;

  e2e::RunningProgram first(VOK_UPDATE_PROGRAM, options(91, true, true));
  // VOKNEU appears when the first run begins to stage. The others may start only then, or one of
  // them could take the first turn. The loop looks about once a millisecond and gives up after
  // 20000 rounds, some 20 seconds or more, so a run that never stages cannot hang the test.
  for (int n = 0; n < 20000 && !fs::exists(target + "/VOKNEU"); ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(fs::exists(target + "/VOKNEU")) << "the first run stages";
  std::vector<std::unique_ptr<e2e::RunningProgram>> others;
  // These start without waiting for each other, and the order in which they get their turn is left
  // open; the checks below hold for any order. They do have to reach the target within the three
  // seconds that the first run sleeps, or they would find nothing to wait for.
  for (const auto& [year, update] : {std::pair(92, false), {93, true}, {94, true}}) {
    others.push_back(std::make_unique<e2e::RunningProgram>(
        update ? VOK_UPDATE_PROGRAM : VOK_INSTALL_PROGRAM, options(year, update, false)));
  }
  // One more, stopped by a signal while it waits: it ends at once, the staging
  // untouched.
  e2e::RunningProgram stopped(VOK_UPDATE_PROGRAM, options(95, true, false));
  ASSERT_TRUE(stopped.WaitForFirstScreen());
  // The first screen shows only that the program is up. The pause gives it time to reach the wait
  // for the other run, which is where the signal is meant to arrive; the check for the waiting
  // message below confirms that it got there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stopped.Signal(SIGTERM);
  const RunResult stoppedRun = stopped.Wait();
  // 128 + SIGTERM is 143. Together with signalled being false this means that the program caught
  // the signal and ended by itself with that status, rather than being killed by it.
  EXPECT_EQ(stoppedRun.exitCode, 128 + SIGTERM) << stoppedRun.output;
  EXPECT_FALSE(stoppedRun.signalled) << "a clean end at the stop point";
  EXPECT_NE(stoppedRun.output.find("another workstation is installing"), std::string::npos)
      << stoppedRun.output;
  // This has to be checked before first.Wait(): once the first run is done, its staging directory
  // is gone, and an absent VOKNEU would say nothing about the stopped run.
  EXPECT_TRUE(fs::exists(target + "/VOKNEU")) << "the first run still stages";
  const RunResult firstRun = first.Wait();
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.output;
  for (const auto& other : others) {
    const RunResult run = other->Wait();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("another workstation is installing into C:\\VOKFB"),
              std::string::npos)
        << run.output;
  }
  // Looked at only after every run has ended, since each of them may create the staging directory
  // anew in its turn.
  EXPECT_FALSE(fs::exists(target + "/VOKNEU"));
  EXPECT_FALSE(fs::exists(target + "/VOKNEU.LST"));
  EXPECT_EQ(e2e::ReadHostFile(target + "/DECOMP.TXT"), "unpacked\n");
  // ExpectCheckedInstallation would also check VOKFM, which this kit does not carry, so the sums
  // and the one database are checked here directly.
  std::string output;
  EXPECT_EQ(e2e::Shell(target, "sha256sum -c --strict INSTALL.SHA", output), 0) << output;
  std::string findings;
  for (const std::string& f : e2e::CheckDatabaseFile(target + "/VOKFB")) findings += f + "\n";
  EXPECT_EQ(findings, "");
}

// The start command that install prints below its last screen, run as printed: the
// start batch file of the fresh installation shows the distributor text, runs the
// accounting program, shows the text again and leads back to C:\.
TEST(Unattended, TheStartCommandRunsTheStartBatchFileToItsEnd) {
  const std::string c_drive = e2e::MakeTempDir("start/C"), target = c_drive + "/VOKFB";
  const RunResult installed = RunAnswered(
      VOK_INSTALL_PROGRAM, e2e::SampleDrive(VOK_SAMPLE_INSTALL, "start/install") + ";C=" + c_drive,
      c_drive, "TARGET=C:\\VOKFB\nCHART=none\nYEAR=93\nPRINTER=N\n");
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::string intro = "So starten Sie die VOK Finanzbuchhaltung unter Linux:\n  ";
  const std::size_t at = installed.output.find(intro);
  ASSERT_NE(at, std::string::npos) << installed.output;
  // The intro text ends with the line break and the two spaces of indentation, so what follows it
  // up to the next line end is exactly the command to type.
  const std::string command = SplitLines(installed.output.substr(at + intro.size())).front();
  EXPECT_NE(command.find("vok-run 'C:\\VOKFB'"), std::string::npos) << command;

  // The viewer takes one key each time it shows the text.
  const std::string settings = e2e::MakeTempDir("start/settings");
  e2e::WriteHostFile(settings + "/keys", "x");
  std::string output;
  // Starting from / shows that the printed command does not depend on the current directory. The
  // settings stand in front of it as shell assignments, the way a user could set them.
  const int status = e2e::Shell(
      "/", "VOK_KEYS=" + settings + "/keys VOK_SCREEN_LOG=" + settings + "/screens " + command,
      output);
  EXPECT_EQ(status, 0) << output;
  // The whole output is compared, so any message from the batch file itself would fail the test
  // too.
  EXPECT_EQ(output, "VOK Finanzbuchhaltung: hier startet das Buchhaltungsprogramm.\n");
  const auto screens = e2e::ParseTranscript(e2e::ReadHostFile(settings + "/screens"));
  int shown = 0;
  // The prompt in row 25 marks a screen of the viewer; other screens in the transcript are passed
  // over.
  for (const e2e::Screen& screen : screens) {
    if (screen.Row(25).find("Bitte Taste dr\u00fccken") != std::string::npos) ++shown;
  }
  EXPECT_EQ(shown, 2) << "the distributor text before and after the accounting program";

  // The colour batch files switch the mask sets and back.
  output.clear();
  // The last word of the command names the batch file, so cutting at the last space and adding
  // another name starts that one in the same installation. MONO.BAT stops where its REN finds no
  // *.MON file: status 1, and a message with the batch file, the line and the command.
  EXPECT_EQ(e2e::Shell(c_drive, command.substr(0, command.rfind(' ')) + " MONO", output), 1)
      << output;
  EXPECT_NE(output.find("MONO.BAT line 4: REN *.MON: no such file"), std::string::npos) << output;

  // A program that Ctrl-C ended breaks off the batch file: the next line does not run.
  e2e::WriteHostFile(c_drive + "/STOP.EXE", "#!/bin/sh\nexit 130\n");
  e2e::WriteHostFile(c_drive + "/MARK.EXE", "#!/bin/sh\ntouch MARKED\n");
  // The two files are scripts that are started directly, so they need the execute permission.
  fs::permissions(c_drive + "/STOP.EXE", fs::perms::owner_all);
  fs::permissions(c_drive + "/MARK.EXE", fs::perms::owner_all);
  e2e::WriteHostFile(c_drive + "/BRK.BAT", "STOP\r\nMARK\r\n");
  output.clear();
  EXPECT_EQ(e2e::Shell(c_drive, command.substr(0, command.rfind(' ')) + " BRK", output), 130)
      << output;
  EXPECT_EQ(output, "vok-run: stopped by signal 2 (SIGINT, Ctrl-C or Ctrl-Break)\n");
  EXPECT_FALSE(fs::exists(c_drive + "/MARKED"));
}

// ---- Every way to fail, with its status --------------------------------------------------

// A kit of one diskette whose programs are shell scripts: the decompression and the
// printer set-up end with the given statuses.
Kit ProgramKit(const std::string& name, int unpack, int printer, bool badSum = false) {
  // With badSum the kit states 4711 for VOKFB.EXE, while the bytes of "the accounting program" add
  // up to 2212, so the copy has to fail. VOKFB.EXE is the first file of the kit, which is why the
  // failure is reported under its name.
  Kit kit(name);
  kit.File("VOKFB.EXE", "the accounting program", 1, badSum ? 4711 : -1);
  kit.File("VOK.EXE", "#!/bin/sh\nexit " + std::to_string(unpack) + "\n");
  kit.File("VOKFBPRT.EXE", "#!/bin/sh\nexit " + std::to_string(printer) + "\n");
  kit.File("VOKFB.VER", Kit::VersionRecord("000"));
  kit.Write();
  return kit;
}

// PRINTER = J matters: with N the printer set-up would not be asked for, and its failure could not
// show. BALANCE can be left out because the dialog does not ask for it without a chart.
constexpr const char* kNoChart = "TARGET = C:\\VOKFB\nCHART = none\nYEAR = 92\nPRINTER = J\n";

// Each row builds its kit through a function, so the kit comes into being only when its case runs
// and no case sees what another left on drive C.
TEST(Unattended, EachFailureEndsWithItsStatus) {
  struct Case {
    const char* why;
    std::function<Kit()> kit;
    const char* program;
    std::string answers;  // "" = the keys instead
    std::string keys;
    int status;
    std::string said;     // on standard error
    std::string logLine;  // the last line of INSTALL.LOG; "" = no log
  };
  // The rows fall into two groups. Runs that end with 11, 12, 18 or 19 leave a log whose last line
  // repeats that number; runs that end earlier, in the dialog or for want of a distribution or an
  // installation, leave no log at all.
  const std::vector<Case> cases = {
      {"the keys leave the dialog with Esc", [] { return ProgramKit("left", 0, 0); },
       VOK_INSTALL_PROGRAM, "", "<Esc>", Status(Result::kLeft), "the dialog was left", ""},
      {"the key script runs out", [] { return ProgramKit("out", 0, 0); }, VOK_INSTALL_PROGRAM, "",
       "<Enter>", 3, "the key script (VOK_KEYS) has no key left", ""},
      {"OVERWRITE = N keeps an installation",
       [] {
         // The database file alone makes the target count as an existing installation. Without it
         // the overwrite question would not come up, and OVERWRITE = N would have no effect.
         Kit kit = ProgramKit("declined", 0, 0);
         e2e::CreateDatabaseFile(kit.c + "/VOKFB/VOKFB");
         return kit;
       },
       VOK_INSTALL_PROGRAM, std::string(kNoChart) + "OVERWRITE = N\n", "",
       Status(Result::kDeclined), "kept",
       "result: 11 (the existing installation was kept (no overwrite))"},
      {"a file whose byte sum is wrong: the retry is declined",
       [] { return ProgramKit("copy", 0, 0, true); }, VOK_INSTALL_PROGRAM, kNoChart, "",
       Status(Result::kCopyGivenUp), "copying VOKFB.EXE failed",
       "result: 12 (the copy was given up after an error)"},
      {"no distribution anywhere", [] { return Kit("nothing"); }, VOK_INSTALL_PROGRAM, kNoChart, "",
       Status(Result::kNoDistribution), "VOK_DRIVES=A=DIR", ""},
      {"update into a directory without a database",
       [] {
         // The kit has a valid update distribution but puts nothing into the target, so the search
         // for a distribution succeeds and the run fails only at the database.
         Kit kit("noinstall");
         kit.File("VOKFB.EXE", "new");
         kit.Write("UPDATE.VFB");
         return kit;
       },
       VOK_UPDATE_PROGRAM, kNoChart, "", Status(Result::kNoInstallation),
       "no package database VOKFB in C:\\VOKFB", ""},
      {"a chart is chosen that the distribution does not ship",
       [] { return ProgramKit("nochart", 0, 0); }, VOK_INSTALL_PROGRAM,
       "TARGET=C:\\VOKFB\nCHART=IKR\nBALANCE=N\nYEAR=92\nPRINTER=N\n", "",
       Status(Result::kDatabaseFailed), "the chart of accounts could not be loaded",
       "result: 18 (the database set-up failed)"},
      {"the decompression ends with status 1", [] { return ProgramKit("unpack", 1, 0); },
       VOK_INSTALL_PROGRAM, kNoChart, "", Status(Result::kProgramFailed),
       "the decompression with VOK.EXE failed",
       "result: 19 (the decompression or the printer set-up failed)"},
      {"the printer set-up ends with status 3", [] { return ProgramKit("printer", 0, 3); },
       VOK_INSTALL_PROGRAM, kNoChart, "", Status(Result::kProgramFailed),
       "the printer set-up vokfbprt.exe failed",
       "result: 19 (the decompression or the printer set-up failed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Kit kit = c.kit();
    // Empty answers select the run by keys. The case without a distribution gets drive C alone,
    // with no drive to find one on. Its text is compared as a std::string, because == on two char
    // pointers would compare addresses.
    const RunResult run =
        c.answers.empty()
            ? e2e::RunInstall(kit, c.keys, "", c.program)
            : RunAnswered(
                  c.program,
                  c.why == std::string("no distribution anywhere") ? "C=" + kit.c : kit.Drives(),
                  kit.c, c.answers);
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    const std::string log = kit.c + "/VOKFB/INSTALL.LOG";
    if (c.logLine.empty()) {
      // The text after << is evaluated only when the check fails, so the log is read only if it
      // exists against expectation.
      EXPECT_FALSE(fs::exists(log)) << "the target is unchanged: " << e2e::ReadHostFile(log);
    } else {
      EXPECT_EQ(SplitLines(e2e::ReadHostFile(log)).back(), c.logLine);
    }
  }
}

// Goes beyond the status in the table above: the user has to learn what was looked for and how to
// name the drives, both in the output and on the last screen, and the disk has to stay as it was.
TEST(Unattended, NoDistributionSaysWhereItLookedAndCreatesNothing) {
  const Kit kit("empty");
  const RunResult run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM,
      {.drives = "C=" + kit.c, .keys = "", .workingDirectory = kit.c, .environment = {}});
  EXPECT_EQ(run.exitCode, Status(Result::kNoDistribution));
  for (const char* named : {"INSTALL.VFB", "VOK_DRIVES"}) {
    EXPECT_NE(run.output.find(named), std::string::npos) << run.output;
    EXPECT_NE(run.screens.back().Row(12).find("INSTALL.VFB"), std::string::npos);
    EXPECT_NE(run.screens.back().Row(14).find("VOK_DRIVES"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(kit.c)) << "no message database, no directory";

  // Without VOK_DRIVES the default drive C folder that this run made goes again.
  const std::string xdg = e2e::MakeTempDir("empty/xdg");
  // XDG_DATA_HOME sends the default drive C folder into a temporary directory. The run therefore
  // does not touch the real home directory of whoever runs the tests, and a leftover folder would
  // show up here.
  const RunResult plain =
      e2e::RunProgram(VOK_INSTALL_PROGRAM, {.drives = "",
                                            .keys = "",
                                            .workingDirectory = kit.c,
                                            .environment = {{"XDG_DATA_HOME", xdg}}});
  EXPECT_EQ(plain.exitCode, Status(Result::kNoDistribution)) << plain.output;
  EXPECT_TRUE(fs::is_empty(xdg)) << "no drive C folder is left behind";
}

// ---- A refused answer file, line by line --------------------------------------------------

TEST(Unattended, ARefusedAnswerFileNamesItsLineAndChangesNothing) {
  const std::string good = "TARGET = C:\\VOKFB\nCHART = none\nYEAR = 92\nPRINTER = N\n";
  struct Case {
    std::string answers;
    std::string said;
    bool database = false;  // the target holds one already
  };
  // Where several things are wrong, a bad line is reported before an absent answer: the case with
  // an empty PRINTER also lacks BALANCE. A CR inside a value is refused, though one before the
  // line end is accepted. The long TARGET has 3 + 70 = 73 characters, over the limit of 64. The
  // literal with \x1B is split because the F and B that follow would otherwise be read as part of
  // the hex escape.
  const std::vector<Case> cases = {
      {good + "VERSION = 3\n", "line 5: unknown name \"VERSION\""},
      {"TARGET C:\\VOKFB\n" + good, "line 1: \"TARGET C:\\VOKFB\" is no line NAME = VALUE"},
      {good + "YEAR = 93\n", "line 5: YEAR is given twice (first on line 3)"},
      {good + "OVERWRITE = vielleicht\n",
       "line 5: OVERWRITE = vielleicht: the dialog takes J or N"},
      {"CHART = SKR05\nTARGET = C:\\VOKFB\nYEAR = 92\nPRINTER = N\n",
       "line 1: CHART = SKR05: the dialog takes SKR03, SKR04, IKR or none"},
      {"TARGET = C:\\VOKFB\nCHART = none\nYEAR = 1992\nPRINTER = N\n",
       "line 3: YEAR = 1992: the dialog takes the last two digits"},
      {"TARGET = C:\\VOKFB\nCHART = none\nYEAR = 00\nPRINTER = N\n", "line 3: YEAR = 00"},
      {"TARGET = C:\\" + std::string(70, 'V') + "\nCHART = none\nYEAR = 92\nPRINTER = N\n",
       "line 1: TARGET = C:\\VVV"},
      {"TARGET = C:\\VOK\x1B"
       "FB\nCHART = none\nYEAR = 92\nPRINTER = N\n",
       "line 1: TARGET: a control character (1B hex) in the value"},
      {"TARGET = C:\\VOK\rFB\nCHART = none\nYEAR = 92\nPRINTER = N\n",
       "line 1: TARGET: a control character (0D hex) in the value"},
      {"TARGET = C:\\VOKFB\nCHART = none\nYEAR = 9\t2\nPRINTER = N\n",
       "line 3: YEAR: a control character (09 hex)"},
      {"TARGET = C:\\VOKFB\nCHART = SKR03\nYEAR = 92\nPRINTER =\n",
       "line 4: PRINTER has no value: the dialog takes J or N"},
      {"TARGET =\nCHART = none\nYEAR = 92\nPRINTER = N\n",
       "line 1: TARGET has no value: the dialog takes a directory of at most 64 characters"},
      {"TARGET = C:\\VOKFB\nCHART = SKR03\nYEAR = 92\nPRINTER = N\n",
       "no line BALANCE = J or N, and the dialog asks for it"},
      {"TARGET = C:\\VOKFB\nYEAR = 92\nPRINTER = N\n", "no line CHART ="},
      {"TARGET = C:\\FIBU\nCHART = none\nYEAR = 92\nPRINTER = N\n",
       "line 1: TARGET = C:\\FIBU: the dialog refuses the answer: Der Verzeichnisname mu\xC3\x9F "
       "mit "
       "VOKFB anfangen!"},
      {good,
       "the dialog asks whether to overwrite the existing installation (OVERWRITE = J or N), and "
       "the file does not answer",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // The programs in this kit both end with 0, so nothing but the answer file can make the run
    // fail.
    Kit kit = ProgramKit("refused", 0, 0);
    if (c.database) e2e::CreateDatabaseFile(kit.c + "/VOKFB/VOKFB");
    const RunResult run = RunAnswered(VOK_INSTALL_PROGRAM, kit.Drives(), kit.c, c.answers);
    EXPECT_EQ(run.exitCode, Status(Result::kAnswers)) << run.output;
    EXPECT_NE(run.output.find("VOK_ANSWERS "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE")) << "nothing was copied";
    EXPECT_FALSE(kit.ExistsOnC("VOKFB/INSTALL.LOG"));
    // Works in both directions: a database that was there is still there, and where there was none
    // the refused run has not created one.
    EXPECT_EQ(fs::exists(kit.c + "/VOKFB/VOKFB"), c.database);
  }
}

// Keys and answers together, or a key script or answer file that is missing, no plain
// file, or far larger than any real one: the start ends with 6 and a plain message,
// before anything waits for a writer or reads on without end.
TEST(Unattended, UnusableKeyAndAnswerSettingsEndTheStart) {
  // One kit serves all cases, because none of these runs may get as far as changing it; the last
  // check in the loop makes sure of that each time.
  Kit kit = ProgramKit("both", 0, 0);
  const std::string dir = e2e::MakeTempDir("both-answers");
  const std::string file = dir + "/answers.txt", fifo = dir + "/fifo", big = dir + "/big.txt";
  e2e::WriteHostFile(file, kNoChart);
  // Opening a FIFO for reading normally blocks until a writer comes, and here none ever does. A
  // program that opened it without a look at the file type first would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 2 << 20 is 2097152 bytes, twice the limit of 1 MiB. The file starts with valid answers and the
  // rest is one long comment line, so its size is the only ground for refusing it.
  e2e::WriteHostFile(big, std::string(kNoChart) + std::string(2 << 20, '#'));
  struct Case {
    std::map<std::string, std::string> environment;
    std::string said;
  };
  // The .keys field stays empty in these runs, and VOK_KEYS is set through the environment
  // instead, so that it can point to a path that is no usable key script.
  const Case cases[] = {
      {{{"VOK_ANSWERS", file}, {"VOK_KEYS", file}}, "VOK_KEYS and VOK_ANSWERS are both set"},
      {{{"VOK_ANSWERS", kit.root + "/missing.txt"}},
       "VOK_ANSWERS: cannot read " + kit.root + "/missing.txt: No such file"},
      {{{"VOK_ANSWERS", "/dev/zero"}},
       "VOK_ANSWERS: cannot read /dev/zero: not a plain file but a character device"},
      {{{"VOK_KEYS", "/dev/zero"}}, "VOK_KEYS: cannot read /dev/zero: not a plain file"},
      {{{"VOK_ANSWERS", fifo}},
       "VOK_ANSWERS: cannot read " + fifo + ": not a plain file but a FIFO"},
      {{{"VOK_KEYS", fifo}}, "VOK_KEYS: cannot read " + fifo + ": not a plain file but a FIFO"},
      {{{"VOK_ANSWERS", big}},
       "VOK_ANSWERS: cannot read " + big + ": File too large (more than 1 MiB)"},
      {{{"VOK_KEYS", big}}, "VOK_KEYS: cannot read " + big + ": File too large (more than 1 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const RunResult run = e2e::RunProgram(VOK_INSTALL_PROGRAM, {.drives = kit.Drives(),
                                                                .keys = "",
                                                                .workingDirectory = kit.c,
                                                                .environment = c.environment});
    EXPECT_EQ(run.exitCode, 6) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_FALSE(kit.ExistsOnC("VOKFB"));
  }
}

}  // namespace
