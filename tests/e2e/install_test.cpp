// install run headless over small distributions that the tests build: the start, every
// question screen of the dialog at its rows and columns, the transitions between them,
// the wrong directories, copying with byte sums, retries and a diskette change, and
// the files the installation leaves on the hard disk.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"
#include "tests/support/lines.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunResult;
using e2e::Screen;

using e2e::CellCount, e2e::ExpectAt, e2e::Find, e2e::Kit, e2e::Questions, e2e::RunInstall,
    e2e::ScreenWith, e2e::SimpleKit, e2e::States, e2e::Status, e2e::Result;

// ---- Start ----------------------------------------------------------------------------

TEST(Install, ShowsMaskOneWithTheSourceDriveAndTheDefaultTarget) {
  // The run starts in C:\DATEN, a folder of the hard disk, so the suggested target must be VOKFB
  // below the current directory and not below the root of C. The source must still be shown as A:,
  // the drive that holds the distribution.
  Kit kit = SimpleKit("start");
  e2e::MakeTempDir("start/C/DATEN");
  const auto run = RunInstall(kit, "<Esc>", kit.c + "/DATEN");
  EXPECT_EQ(run.exitCode, Status(Result::kLeft)) << run.output;
  ASSERT_FALSE(run.screens.empty());
  const Screen& s = run.screens.front();
  EXPECT_EQ(s.event, "key");
  EXPECT_EQ(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
  ExpectAt(s, 57, 6, "A:", 0x07);
  // The path has 14 characters and 16 cells are read, so the two blanks behind it are checked as
  // well. Text left over from a longer entry would show there.
  EXPECT_EQ(s.Text(5, 10, 16), "C:\\DATEN\\VOKFB  ");
  EXPECT_EQ(s.cursorColumn, 5);
  EXPECT_EQ(s.cursorRow, 10);
  EXPECT_EQ(run.screens.back().cursorRow, 24);
  EXPECT_FALSE(kit.ExistsOnC("DATEN/VOKFB")) << "Esc on field 1 creates nothing";
}

// Three distributions that are refused at the start, each for one reason. The run gets no keys,
// because no field may ask for any, and the last screen must not carry the heading of the mask.
TEST(Install, EndsWithoutTheDialogWhenTheStartCannotGoOn) {
  struct Case {
    const char* why;
    std::string config;
    bool withMask;
    int row;
    std::string text;
  };
  // The loop writes F0.EXE to F50.EXE, which makes 51 lines. Each has the form that the other
  // cases use as well, so their number is what remains as the reason for the refusal.
  std::string lines51;
  for (int i = 0; i < 51; ++i) lines51 += "F" + std::to_string(i) + ".EXE (1) <1>\r\n";
  const std::vector<Case> cases = {
      {"51 lines: nothing is shown", lines51, true, 12, std::string(80, ' ')},
      {"a name outside the target directory is refused with its line",
       "VOKFB.EXE (1) <1>\r\n..\\..\\AUTOEXEC.BAT (10) <5>\r\n", true, 13,
       "      Die Datei ..\\..\\AUTOEXEC.BAT liegt au\xC3\x9F"
       "erhalb des Zielverzeichnisses."},
      {"no mask file: message 31 and the file name on line 25", "VOKFB.EXE (1) <1>\r\n", false, 25,
       std::string(20, ' ') + "*** FEHLER :   31 ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit("refused");
    kit.config = c.config;
    kit.Write();
    // The mask file has to go after Write, which puts it on the diskette with the rest of the
    // distribution. Removed earlier, it would be there again.
    if (!c.withMask) fs::remove(kit.disk1 + "/INSTALL.BLD");
    const auto run = RunInstall(kit, "");
    EXPECT_EQ(run.exitCode, Status(Result::kBadDistribution)) << run.output;
    ASSERT_FALSE(run.screens.empty());
    const Screen& s = run.screens.back();
    EXPECT_EQ(s.event, "end");
    EXPECT_NE(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
    // Row gives UTF-8 text from column 1, and the comparison is by bytes on both sides, so a
    // letter of two bytes does no harm here. The blanks at the front of the expected text count
    // too: they fix the column where the message begins.
    EXPECT_EQ(s.Row(c.row).substr(0, c.text.size()), c.text);
    // The message has 21 characters behind 20 blanks and so fills columns 21 to 41. The name of
    // the missing file stands apart from it, from column 46 on.
    if (!c.withMask) ExpectAt(s, 46, 25, "A:INSTALL.BLD", 0x70);
  }
}

// Drive B is an empty directory and the current drive of the run, while the distribution lies in
// A. The program must not start the dialog but name the command that works, A:INSTALL.
TEST(Install, FromDriveBWithTheDistributionOnAShowsTheStartDriveMessage) {
  Kit kit = SimpleKit("fromb");
  const std::string b = e2e::MakeTempDir("fromb/B");
  const auto run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM,
      {.drives = kit.Drives() + ";B=" + b, .keys = "", .workingDirectory = b, .environment = {}});
  EXPECT_EQ(run.exitCode, Status(Result::kStartDrive)) << run.output;
  ASSERT_FALSE(run.screens.empty());
  const Screen& s = run.screens.back();
  EXPECT_EQ(s.Text(6, 14, 55), " Starten Sie dann die Installation erneut mit A:INSTALL");
  EXPECT_NE(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
}

// A lock file that cannot be used ends the program before the dialog, so that a lock
// problem never leaves half an installation behind.
TEST(Install, AnUnusableLockFileEndsItBeforeAnythingIsChanged) {
  Kit kit = SimpleKit("lockfile");
  // The directory kit.root stands in for the lock file and exists, so what is refused is its kind
  // and not a missing path. The keys would carry a dialog forward if one came, which gives the
  // check for an empty drive C its weight.
  const auto run =
      e2e::RunProgram(VOK_INSTALL_PROGRAM, {.drives = kit.Drives(),
                                            .keys = "<Enter>J<Enter>N<Enter>92<Enter>N<Enter>",
                                            .workingDirectory = kit.c,
                                            .environment = {{"VOK_LOCKS", kit.root}}});
  EXPECT_EQ(run.exitCode, 6) << run.output;
  EXPECT_NE(run.output.find("VOK_LOCKS: lock file " + kit.root + ": is not a regular file"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::is_empty(kit.c)) << "nothing was created on drive C";
}

// ---- The whole installation -----------------------------------------------------------

TEST(Install, InstallsFromTwoDiskettesAndShowsEveryScreenInItsPlace) {
  Kit kit("full");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("VERTRIEB.", "Muster Vertrieb\r\n");
  kit.Programs();
  // Two different letters show in the joined file whether a part is missing, doubled or in the
  // wrong order. The lengths differ too: 9000 and 5000 bytes must give 14000.
  kit.SplitFile("VOKFB.HLP", std::string(9000, 'a'), std::string(5000, 'b'));
  // The printer program lies on diskette 2, so it can be copied only after the change. It writes
  // to a relative path, and PRINTER.TXT found in VOKFB later proves that the program ran there.
  kit.File("VOKFBPRT.EXE", "#!/bin/sh\necho printer > PRINTER.TXT\n", 2);
  kit.Write();
  // In order, the keys accept the directory, say J to a chart, J to SKR03, take the J filled in
  // for the balance structure, give the year, change the diskette, confirm the change, and say J
  // to another printer. A question more or less would shift the remaining answers.
  const auto run =
      RunInstall(kit, "<Enter>J<Enter>J<Enter><Enter>92<Enter><Swap A><Enter>J<Enter>");
  // The kit ships no chart data files: SKR03 is chosen but cannot be loaded.
  EXPECT_EQ(run.exitCode, Status(Result::kDatabaseFailed)) << run.output;
  // The numbers are the states of the dialog: 5 the chart, 6 SKR03, 14 the balance structure, 9
  // the year, 10 the printer and 11 the closing screen. The diskette prompt is missing from the
  // list although it was shown, so it is checked by its own screen below.
  EXPECT_EQ(Questions(run), (States{"5", "6", "14", "9", "10", "11"}));

  const Screen& chart = ScreenWith(run, "(Konten,");
  // The literals are broken after an umlaut where the next letter is a hexadecimal digit. An
  // escape such as \xB6 takes in as many of those digits as follow, so the c of "chten" would
  // become part of it. In "für" the r ends the escape by itself.
  ExpectAt(chart, 5, 12,
           " M\xC3\xB6"
           "chten Sie einen mitgelieferten Kontenrahmen (Konten,  ");
  ExpectAt(chart, 5, 13,
           " Buchungscodes, Bilanzstruktur) \xC3\xBC"
           "bernehmen (J/N): ");
  EXPECT_EQ(chart.cursorColumn, 56);
  EXPECT_EQ(chart.cursorRow, 13);
  const Screen& skr03 = ScreenWith(run, "SKR03");
  ExpectAt(skr03, 5, 12,
           " M\xC3\xB6"
           "chten Sie den mitgelieferten Kontenrahmen SKR03  ");
  ExpectAt(skr03, 5, 13,
           " \xC3\xBC"
           "bernehmen (J/N): ");
  // The second row of the question has 19 cells from column 5 and ends in column 23, so the answer
  // stands directly behind it in 24. An umlaut is one cell though it takes two bytes in the
  // source.
  EXPECT_EQ(skr03.cursorColumn, 24);
  const Screen& balance = ScreenWith(run, "Struktur");
  ExpectAt(balance, 5, 12, " Soll die Struktur f\xC3\xBCr Summen- u. Saldenlisten, GUV ");
  ExpectAt(balance, 5, 13, " und Bilanz geladen werden (J/N):");  // the answer covers the blank
  EXPECT_EQ(balance.Text(38, 13), "J") << "the answer comes filled in";
  EXPECT_EQ(balance.cursorColumn, 38);
  const Screen& year = ScreenWith(run, "Jahr");
  ExpectAt(year, 5, 12,
           " F\xC3\xBCr welches Jahr m\xC3\xB6"
           "chten Sie mit der Finanzbuchhaltung beginnen?: ");
  // The question takes 67 cells from column 5 to column 71, and the year is typed behind it from
  // 72 on. A change to the wording has to keep this column free.
  EXPECT_EQ(year.cursorColumn, 72);
  EXPECT_EQ(year.cursorRow, 12);

  const Screen& diskette = ScreenWith(run, "Diskette");
  // The prompt waits for a line and not for a key in a field of the mask, and the recorded event
  // tells the two apart. The cursor is accordingly in row 24, below the text.
  EXPECT_EQ(diskette.event, "line");
  ExpectAt(diskette, 6, 12, " Legen Sie bitte die Diskette 2");
  ExpectAt(diskette, 6, 13,
           " in das Diskettenlaufwerk A: ein und dr\xC3\xBC"
           "cken Sie die Enter-Taste");
  EXPECT_EQ(diskette.cursorRow, 24);

  const Screen& printer = ScreenWith(run, "Drucker");
  ExpectAt(printer, 5, 13,
           " M\xC3\xB6"
           "chten Sie einen anderen Drucker als den standardm\xC3\xA4\xC3\x9Fig");
  ExpectAt(printer, 5, 14, " bereits vorgesehenen (Epson-kompatiblen) installieren? (J/N): ");
  ExpectAt(printer, 5, 15, " Wenn Sie einen Drucker mit Einzelblatteinzug verwenden");
  ExpectAt(printer, 5, 16,
           " m\xC3\xB6"
           "chten, geben Sie auf jeden Fall ein J ein!");
  EXPECT_EQ(printer.cursorColumn, 68);
  EXPECT_EQ(printer.cursorRow, 14);

  const Screen& done = run.screens.back();
  EXPECT_EQ(done.event, "end");
  ExpectAt(done, 5, 13, " Die Installation der VOK Finanzbuchhaltung wurde einwandfrei");
  ExpectAt(done, 5, 14, " abgeschlossen. Sie k\xC3\xB6nnen die Finanzbuchhaltung mit dem Kommando");
  ExpectAt(done, 36, 15, "VOKFB", 0x0F);
  ExpectAt(done, 5, 16, " starten");
  // The decompression cleared the screen; the closing screen is the whole mask again.
  EXPECT_EQ(done.Text(1, 1, 18), "INSTALLATIONSMASKE");
  // The label is read from columns 1 to 7 and the drive from columns 57 and 58, and the two are
  // joined for one comparison. Both must be back after the screen was cleared.
  EXPECT_EQ(done.Text(1, 6, 7) + done.Text(57, 6, 2), "Quelle:A:");
  EXPECT_EQ(done.cursorColumn, 1);
  EXPECT_EQ(done.cursorRow, 24);

  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), "the accounting program");
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.HLP"), std::string(9000, 'a') + std::string(5000, 'b'));
  EXPECT_EQ(kit.OnC("VOKFB/VERTRIEB"), "Muster Vertrieb\r\n") << "version code 000 keeps it";
  EXPECT_TRUE(kit.ExistsOnC("VOKFB/DECOMP.TXT")) << "the decompression ran in the target";
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOK.EXE")) << "and was deleted afterwards";
  EXPECT_TRUE(kit.ExistsOnC("VOKFB/PRINTER.TXT")) << "J runs the printer set-up";
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKTEMP"));
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  const std::vector<std::pair<std::string, std::vector<std::string>>> batches = {
      {"VOKFB.BAT", {"C:", "CD \\VOKFB", "Vertrieb", "VOKFB", "Vertrieb", "C:", "CD \\"}},
      {"VOKKR.BAT", {"C:", "CD \\VOKFB", "VOKKR", "C:", "CD \\"}},
      {"VOKED.BAT", {"C:", "CD \\VOKFB", "VOKEDIT %1", "C:", "CD \\"}},
      {"MONO.BAT", {"C:", "CD \\VOKFB", "ren *.BLD *.COL", "ren *.MON *.BLD", "C:", "CD \\"}},
      {"COLOR.BAT", {"C:", "CD \\VOKFB", "ren *.BLD *.MON", "ren *.COL *.BLD", "C:", "CD \\"}},
  };
  // The comparison covers the whole file with its CR LF line ends, so a line too many, another
  // order or plain LF fails as well.
  for (const auto& [name, lines] : batches)
    EXPECT_EQ(kit.OnC(name), testsupport::CrlfText(lines)) << name;
}

// ---- Transitions ---------------------------------------------------------------------

TEST(Install, AnswersLeadFromQuestionToQuestion) {
  struct Case {
    const char* why;
    std::string keys;  // after the directory was accepted
    // The states are compared as a whole list, in order. A question asked again after a refused
    // answer does not appear twice: with an empty answer first and N after it, the list still
    // starts with 5 and 9.
    States questions;
    bool printerRan = false;
    bool messages = false;  // VOKFM on the diskette, else the first message creates it
    int status = 0;
  };
  // Which letter is tested differs between the questions, and Y, which is neither J nor N, brings
  // it out. For the chart question, IKR and the printer, only J counts as yes; for SKR03 and
  // SKR04, only N counts as no. Thus J, then Y, leads straight on to the balance question (5, 6,
  // 14), while a Y at the first question leads to the year (5, 9).
  const std::vector<Case> cases = {
      {"no chart", "N<Enter>92<Enter>N<Enter>", {"5", "9", "10", "11"}},
      {"Y where J is tested is a no", "Y<Enter>92<Enter>Y<Enter>", {"5", "9", "10", "11"}},
      {"N to all three charts: no balance question",
       "J<Enter>N<Enter>N<Enter>N<Enter>92<Enter>N<Enter>",
       {"5", "6", "7", "13", "9", "10", "11"}},
      {"IKR taken with the answer filled in (but the kit ships no chart to load)",
       "J<Enter>N<Enter>N<Enter><Enter><Enter>92<Enter>N<Enter>",
       {"5", "6", "7", "13", "14", "9", "10", "11"},
       false,
       false,
       Status(Result::kDatabaseFailed)},
      {"Y to IKR is a no",
       "J<Enter>N<Enter>N<Enter>Y<Enter>92<Enter>N<Enter>",
       {"5", "6", "7", "13", "9", "10", "11"}},
      {"Y to SKR03 is a yes: N is what is tested",
       "J<Enter>Y<Enter><Enter>92<Enter>N<Enter>",
       {"5", "6", "14", "9", "10", "11"}},
      {"Y to SKR04 is a yes",
       "J<Enter>N<Enter>Y<Enter><Enter>92<Enter>J<Enter>",
       {"5", "6", "7", "14", "9", "10", "11"},
       true},
      // The messages below come before the database is set up: the message database
      // is open in the engine while the package database is created.
      {"an empty answer is refused and asked again (message 12)",
       "<Del><Enter>N<Enter>92<Enter>N<Enter>",
       {"5", "9", "10", "11"}},
      {"message 12 from the diskette's message database (SKR03 taken, but not shipped)",
       "<Del><Enter>J<Enter>J<Enter><Enter>92<Enter>N<Enter>",
       {"5", "6", "14", "9", "10", "11"},
       false,
       true,
       Status(Result::kDatabaseFailed)},
      {"an answer that is not offered (message 13)",
       "X<Enter>N<Enter>92<Enter>N<Enter>",
       {"5", "9", "10", "11"},
       false,
       true},
      {"year 0 (message 15)", "N<Enter>0<Enter>92<Enter>N<Enter>", {"5", "9", "10", "11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit = SimpleKit("answers");
    kit.File("VOKFBPRT.EXE", "#!/bin/sh\necho printer > PRINTER.TXT\n");
    if (c.messages) kit.Messages();
    // SimpleKit gives a kit that other tests run without a further Write, so its diskettes are
    // already filled. The printer program and the message database are added afterwards and need
    // this second Write to get there.
    kit.Write();
    const auto run = RunInstall(kit, "<Enter>" + c.keys);
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    EXPECT_EQ(Questions(run), c.questions);
    EXPECT_EQ(kit.ExistsOnC("VOKFB/PRINTER.TXT"), c.printerRan);
    e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  }
}

TEST(Install, AskForSKR04AndIKRWithTheAnswerFilledIn) {
  Kit kit = SimpleKit("charts");
  // N to SKR03 and to SKR04 is needed to reach IKR, because a chart that is taken leads to the
  // balance question instead. Esc leaves at IKR, so nothing is copied and only the questions are
  // looked at.
  const auto run = RunInstall(kit, "<Enter>J<Enter>N<Enter>N<Enter><Esc>");
  EXPECT_EQ(Questions(run), (States{"5", "6", "7", "13"}));
  // Both names are filled up with blanks to seven cells. IKR is asked after SKR04 in the same
  // place, and without the blanks the end of the longer name could stay on the screen unnoticed.
  for (const auto& [chart, text] :
       std::vector<std::pair<std::string, std::string>>{{"SKR04", "SKR04  "}, {"IKR", "IKR    "}}) {
    SCOPED_TRACE(chart);
    const Screen& s = ScreenWith(run, chart);
    ExpectAt(s, 5, 12,
             " M\xC3\xB6"
             "chten Sie den mitgelieferten Kontenrahmen " +
                 text);
    ExpectAt(s, 5, 13,
             " \xC3\xBC"
             "bernehmen (J/N):");
    EXPECT_EQ(s.Text(24, 13), "J");
    EXPECT_EQ(s.cursorColumn, 24);
    EXPECT_EQ(s.cursorRow, 13);
  }
}

TEST(Install, AnExistingDatabaseIsKeptOrOverwritten) {
  struct Case {
    const char* why;
    std::string keys;
    States questions;
    bool copied;
    int status;
  };
  const std::vector<Case> cases = {
      {"N keeps the installation: only the printer question, no closing screen",
       "<Enter>N<Enter>N<Enter>",
       {"2", "10"},
       false,
       Status(Result::kDeclined)},
      {"J overwrites",
       "<Enter>J<Enter>N<Enter>92<Enter>N<Enter>",
       {"2", "5", "9", "10", "11"},
       true,
       0},
      {"Y where N is tested overwrites too",
       "<Enter>Y<Enter>N<Enter>92<Enter>N<Enter>",
       {"2", "5", "9", "10", "11"},
       true,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit = SimpleKit("existing");
    // This database holds no records, as the empty list expected for the kept installation shows.
    // The SS record found after overwriting can therefore only come from the run itself.
    e2e::CreateDatabaseFile(kit.c + "/VOKFB/VOKFB");
    // The bytes are taken before the run, since the run works on the same file. They are the
    // measure afterwards for kept and for changed.
    const std::string database = kit.OnC("VOKFB/VOKFB");
    const auto run = RunInstall(kit, c.keys);
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    EXPECT_EQ(Questions(run), c.questions);
    const Screen& s = ScreenWith(run, "Finanzbuchhaltungsdatenbank");
    ExpectAt(s, 5, 12, " Das Installationsverzeichnis besteht bereits und enth\xC3\xA4lt eine ");
    ExpectAt(s, 5, 13, " Finanzbuchhaltungsdatenbank. ");
    ExpectAt(s, 5, 15,
             " M\xC3\xB6"
             "chten Sie die alte Installation und ihre Daten \xC3\xBC"
             "berschreiben? (J/N): ");
    EXPECT_EQ(s.cursorColumn, 76);
    EXPECT_EQ(s.cursorRow, 15);
    EXPECT_EQ(kit.ExistsOnC("VOKFB/VOKFB.EXE"), c.copied);
    // Kept, the database is not touched; overwritten, it gets the new parameter record
    // (the file itself is never deleted).
    EXPECT_EQ(kit.OnC("VOKFB/VOKFB") == database, !c.copied);
    EXPECT_EQ(e2e::RecordTypes(kit.c + "/VOKFB/VOKFB"),
              c.copied ? std::vector<std::string>{"SS"} : std::vector<std::string>{});
    e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  }
}

// A file VOKFB. in the target that is no database is refused before anything is
// copied or written, before the overwrite question, by install and by update.
TEST(Install, AFileNamedLikeTheDatabaseThatIsNoneIsRefused) {
  const std::string sample = e2e::MakeTempDir("nodatabase/sample") + "/VOKFB";
  e2e::CreateDatabaseFile(sample);
  e2e::ExpectDatabasesConsistent(fs::path(sample).parent_path().string());
  const std::string database = e2e::ReadHostFile(sample);
  // The random bytes and the zeros are 3072 long, which makes whole blocks, so their length gives
  // no reason to refuse them. The program has to look at the contents.
  std::string random(3072, '\0');
  unsigned seed = 4711;
  // The fixed start value gives the same bytes in each run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps around without undefined behaviour. The shift by 16 takes the
  // upper bits, because the lowest bits of such a generator repeat after a few steps.
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  struct Case {
    const char* why;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a text", "Dies ist ein Brief an Herrn Muster.\r\n"},
      {"random bytes in whole blocks", random},
      {"zeros in whole blocks", std::string(3072, '\0')},
      {"a database cut in the middle of a block", database.substr(0, 2000)},
      {"a database cut after its directories", database.substr(0, 1536)},
  };
  for (const Case& c : cases) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(c.why) + (update ? ", update" : ", install"));
      Kit kit("nodatabase");
      kit.File("VOKFB.EXE", "the new program");
      kit.Programs();
      // The name of the configuration file decides which program accepts the diskette: INSTALL.VFB
      // for install and update.VFB for update. The rest of the kit is the same for both.
      kit.Write(update ? "update.VFB" : "INSTALL.VFB");
      e2e::WriteHostFile(kit.c + "/VOKFB/VOKFB", c.bytes);
      // The first Enter accepts the directory. The other two are there to answer an overwrite
      // question or whatever else might follow, and the list with the single state 15 shows that
      // nothing did.
      const auto run = RunInstall(kit, "<Enter><Enter><Enter>", "",
                                  update ? VOK_UPDATE_PROGRAM : VOK_INSTALL_PROGRAM);
      EXPECT_EQ(run.exitCode, Status(Result::kDatabaseFailed)) << run.output;
      EXPECT_EQ(Questions(run), States{"15"});
      const Screen& s = run.screens.back();
      ExpectAt(s, 5, 12, " Die Datei VOKFB im Installationsverzeichnis ist keine Datenbank der");
      ExpectAt(s, 5, 13,
               " Finanzbuchhaltung oder sie ist besch\xC3\xA4"
               "digt. Sie bleibt unver\xC3\xA4ndert.");
      ExpectAt(s, 20, 14,
               update ? " Das Updateprogramm wurde abgebrochen!"
                      : " Die Installation wurde abgebrochen!");
      EXPECT_EQ(kit.OnC("VOKFB/VOKFB"), c.bytes);
      EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE")) << "nothing was copied";
      EXPECT_FALSE(kit.ExistsOnC("VOKFB.BAT"));
    }
  }
}

TEST(Install, AWrongDirectoryIsReportedAndTypedAgain) {
  struct Case {
    const char* why;
    std::string typed;
    std::string row13;
    // This is where the directory would appear if the path were followed carelessly on the host.
    // For C:\..\..\VOKFB that is VOKFB beside the folder of drive C, and for names with a second
    // colon it is the folder A1 of the first diskette. Drive D has no folder, so its case has
    // nullptr and skips the check.
    const char* notCreated;  // host path under the kit's root
  };
  const std::vector<Case> cases = {
      {"a name not beginning with VOKFB", "C:\\FIBU",
       " Der Verzeichnisname mu\xC3\x9F mit VOKFB anfangen!", "C/FIBU"},
      {"a trailing backslash leaves an empty name", "C:\\VOKFB\\",
       " Der Verzeichnisname mu\xC3\x9F mit VOKFB anfangen!", "C/VOKFB"},
      {"a missing drive", "D:\\VOKFB", " Das angegebene Laufwerk D: existiert nicht!", nullptr},
      {"a file where a directory should be", "C:\\DATEI\\VOKFB",
       " Das angegebene Verzeichnis kann nicht angelegt werden", "C/DATEI/VOKFB"},
      {"no drive given: the walk ends in the diskette's root", "VOKFB",
       " Das angegebene Verzeichnis kann nicht angelegt werden", "C/VOKFB"},
      {"\"..\" cannot leave the drive", "C:\\..\\..\\VOKFB",
       " Das angegebene Verzeichnis kann nicht angelegt werden", "VOKFB"},
      {"a \":\" in a name would make B on drive A", "C:\\A:B\\VOKFB",
       " Das angegebene Verzeichnis kann nicht angelegt werden", "A1/B"},
      {"a \":\" in the last name would make VOKFB on drive A", "C:\\X\\A:VOKFB",
       " Das angegebene Verzeichnis kann nicht angelegt werden", "A1/VOKFB"},
      {"the distribution's own diskette", "A:\\VOKFB",
       " Das angegebene Verzeichnis kann nicht angelegt werden", "A1/VOKFB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit = SimpleKit("wrong");
    e2e::WriteHostFile(kit.c + "/DATEI", "a file");
    // F5 comes before each name so that it replaces what stands in the field. After the wrong name
    // a good one, C:\VOKFBX, must be accepted in the same run, and Esc then leaves at the chart
    // question.
    const auto run = RunInstall(kit, "<F5>" + c.typed + "<Enter><F5>C:\\VOKFBX<Enter><Esc>");
    EXPECT_EQ(run.exitCode, Status(Result::kLeft)) << run.output;
    // Two states are expected: the report of the wrong directory and the chart question after the
    // correction. The size is asserted first because the next line reads the second element.
    ASSERT_EQ(Questions(run).size(), 2u) << run.transcript;
    EXPECT_EQ(Questions(run)[1], "5") << "the corrected directory goes on";
    // The leading blank is left out and 20 bytes are searched for. That is enough to tell the
    // messages apart ("Das angegebene Laufw" and "Das angegebene Verze"), and it ends before the
    // first letter that takes two bytes.
    const int i = Find(run, c.row13.substr(1, 20));
    ASSERT_GE(i, 0) << run.transcript;
    const Screen& s = run.screens[static_cast<std::size_t>(i)];
    ExpectAt(s, 5, 13, c.row13);
    ExpectAt(s, 5, 15, " Bitte korrigieren Sie Ihre Eingabe!");
    EXPECT_EQ(s.cursorColumn, 5) << "field 1 is edited again";
    EXPECT_EQ(s.cursorRow, 10);
    if (c.notCreated != nullptr) {
      EXPECT_FALSE(fs::exists(kit.root + "/" + c.notCreated));
    }
    EXPECT_FALSE(fs::exists(kit.root + "/VOKTEMP"));
  }
}

TEST(Install, ACopyErrorIsRetriedUntilTheUserGivesUp) {
  // The order of the files matters: the good one comes first, so that it is already copied when
  // the second fails. Only then can the log show whether a retry begins again from the front.
  Kit kit("retry");
  kit.File("VOKFB.HLP", "good");
  // The nine characters can add up to 9 * 255 = 2295 at the most, so the expected sum of 4711
  // cannot be reached and each new try fails in the same way.
  kit.File("VOKFB.EXE", "wrong sum", 1, 4711);
  kit.Programs();
  kit.Write();
  const auto run = RunInstall(kit, "<Enter>N<Enter>92<Enter><Enter>N<Enter>");
  EXPECT_EQ(run.exitCode, Status(Result::kCopyGivenUp)) << run.output;
  // The retry (Enter on the J filled in) fails again, so N follows on the same question.
  EXPECT_EQ(Questions(run), (States{"5", "9", "8", "12"}));
  const Screen& s = ScreenWith(run, "Beim Kopieren");
  ExpectAt(s, 5, 12, " Beim Kopieren von VOKFB.EXE trat ein Fehler auf.");
  ExpectAt(s, 5, 13, " Soll ein weiterer Versuch unternommen werden? (J/N):");
  EXPECT_EQ(s.Text(58, 13), "J") << "retry comes filled in";
  EXPECT_EQ(s.cursorColumn, 58);
  const Screen& aborted = run.screens.back();
  ExpectAt(aborted, 20, 14, " Die Installation wurde abgebrochen!");
  ExpectAt(aborted, 10, 16, " Die VOK Finanzbuchhaltung ist daher nicht einsatzbereit!");
  // The retry resumes with the failing file: the one before it is copied once. What
  // the copy put into the staging folder goes when the user gives up.
  const std::string log = kit.OnC("VOKFB/INSTALL.LOG");
  // The first and the last place of a text are the same when it does not occur a second time, and
  // differ when it occurs at least twice. So the good file must not be logged as copied again,
  // while the failure must be logged for the first try and for the retry.
  EXPECT_EQ(log.find("copied: VOKFB.HLP"), log.rfind("copied: VOKFB.HLP")) << log;
  EXPECT_NE(log.find("copy failed: VOKFB.EXE"), log.rfind("copy failed: VOKFB.EXE")) << log;
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.HLP"));
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE"));
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKNEU"));
  EXPECT_FALSE(kit.ExistsOnC("VOKFB.BAT"));
}

TEST(Install, ExitKeysLeaveOrMoveBetweenTheFields) {
  struct Case {
    const char* why;
    std::string keys;
    States questions;
    std::string line25;  // expected from column 21 on the last screen, "" = unchecked
  };
  // The exit numbers belong to the keys, and the same key can mean different things in different
  // fields. F1 on field 2 shows message 1, and a second F1 ends the run; on field 1 it is reported
  // as unknown exit 11. After Up or PgUp the dialog remembers how far it was, so Enter on field 1
  // leads to the year, 9, and not back to the chart, 5.
  const std::vector<Case> cases = {
      {"Esc (exit 2) on field 1 ends at once", "<Esc>", {}, ""},
      {"F10 (exit 5) on field 2 ends at once", "<Enter><F10>", {"5"}, ""},
      {"Up (exit 3) back to field 1 keeps the state: the chart question is passed over",
       "<Enter><Up><Enter><Esc>",
       {"5", "9"},
       ""},
      {"PgUp (exit 4) likewise", "<Enter><PgUp><Enter><Esc>", {"5", "9"}, ""},
      {"F1 (exit 11) twice on field 2 ends", "<Enter><F1><F1>", {"5"}, "*** FEHLER :    1 ***"},
      {"F1 once, then an answer goes on", "<Enter><F1>N<Enter><Esc>", {"5", "9"}, ""},
      {"F1 on field 1 is an unknown exit", "<F1><Esc>", {}, "*** FEHLER :   11 ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit = SimpleKit("exits");
    const auto run = RunInstall(kit, c.keys);
    EXPECT_EQ(run.exitCode, Status(Result::kLeft)) << run.output;
    EXPECT_EQ(Questions(run), c.questions);
    ASSERT_FALSE(run.screens.empty());
    if (!c.line25.empty()) {
      bool shown = false;
      // The screens are searched from the first to the last, because the message may be gone when
      // the run ends, for example after the Esc that follows F1. Column 21 and 21 cells cover
      // exactly "*** FEHLER :   11 ***".
      for (const auto& s : run.screens) shown = shown || s.Text(21, 25, 21) == c.line25;
      EXPECT_TRUE(shown) << run.transcript;
    }
    // Nothing was copied, and what the run made goes again: the target directory and
    // the empty message database that the first message created (in the target, or on
    // the diskette before the target was checked).
    EXPECT_TRUE(fs::is_empty(kit.c)) << "C is as the run found it";
    EXPECT_FALSE(fs::exists(kit.disk1 + "/VOKFM"));
    EXPECT_FALSE(fs::exists(kit.disk1 + "/VOKFM.JNL"));
  }
}

TEST(Install, LeavingTheDialogKeepsWhatTheTargetHeldBefore) {
  Kit kit = SimpleKit("leavekeeps");
  e2e::WriteHostFile(kit.c + "/VOKFB/NOTIZEN.TXT", "the user's notes");
  // F1 is used to leave because it shows a message, and the first message creates an empty message
  // database in the target. The run has to remove that file again without taking the directory and
  // the user's notes with it.
  const auto run = RunInstall(kit, "<Enter><F1><F1>");
  EXPECT_EQ(run.exitCode, Status(Result::kLeft)) << run.output;
  EXPECT_EQ(kit.OnC("VOKFB/NOTIZEN.TXT"), "the user's notes");
  // The whole directory is listed instead of asking for known names, so any file left behind is
  // found. With one name expected, the unspecified order of the iterator does not matter.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(kit.c + "/VOKFB")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"NOTIZEN.TXT"}) << "no message database stays";
}

TEST(Install, TheVersionFileDecidesAboutTheDistributorText) {
  // Code 000 keeps the distributor text and 123 removes it. The run ends with 0 in both cases, so
  // the file itself is the only sign of the difference.
  for (const auto& [code, kept] :
       std::vector<std::pair<std::string, bool>>{{"000", true}, {"123", false}}) {
    SCOPED_TRACE(code);
    Kit kit("version");
    kit.File("VERTRIEB.", "Muster Vertrieb\r\n");
    // This program does nothing and succeeds, so the decompression step changes no files and the
    // version record alone decides about VERTRIEB.
    kit.File("VOK.EXE", "#!/bin/sh\n");
    kit.File("VOKFB.VER", Kit::VersionRecord(code));
    kit.Write();
    const auto run = RunInstall(kit, "<Enter>N<Enter>92<Enter>N<Enter>");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(kit.ExistsOnC("VOKFB/VERTRIEB"), kept);
    e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  }
}

TEST(InstallTerminal, InstallsFromTwoDiskettesInATmuxPane) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Kit kit("terminal");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.Programs();
  kit.SplitFile("VOKFB.HLP", "first part,", " second part");
  kit.Write();
  // Rows enough for the last screen and the note below it once the program has ended.
  e2e::Tmux pane(kit.c, 80, 40, e2e::TerminalCommand(kit, VOK_INSTALL_PROGRAM));
  e2e::AnswerUpToDisketteTwo(pane);
  pane.Send("'C-\\' Enter");  // Ctrl-\ puts the next diskette in
  // A key may be sent only when the question it answers is on the screen, because the program in
  // the pane runs on its own time. Waiting for "Drucker" also shows that the second diskette was
  // accepted.
  pane.WaitForText("Drucker");
  pane.Send("N Enter");
  EXPECT_EQ(pane.WaitForExit(), 0);
  // The last screen stays readable in the terminal after the end, whole: the mask with
  // the closing text, the source drive in its place.
  const std::vector<std::string> rows =
      pane.WaitForText("Die Installation der VOK Finanzbuchhaltung wurde einwandfrei");
  std::string shown;
  for (const std::string& row : rows) shown += row + "\n";
  // "Quelle:" has 7 characters and 49 blanks follow, so A: begins in column 57, where the headless
  // tests expect it as well. The row must match as a whole and not just contain the text.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Quelle:" + std::string(49, ' ') + "A:"),
            rows.end())
      << "the mask of the last screen is printed:\n"
      << shown;
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.HLP"), "first part, second part");
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

// A kit whose help file is on diskette 2 alone: a run waits at the prompt for it after
// the first diskette's files went into the staging folder.
Kit HelpOnDisketteTwo(const std::string& name) {
  Kit kit(name);
  kit.File("VOKFB.EXE", "the accounting program");
  kit.Programs();
  // The configuration is a text that grows with the calls, so the line for diskette 2 has to be
  // added between the two files. VOKFB.EXE then belongs to the first diskette and the help file to
  // the second.
  kit.config += ": 2\r\n";
  kit.File("VOKFB.HLP", "help", 2);
  kit.Write();
  return kit;
}

// Ctrl-C typed in the terminal at the diskette prompt: the break, status 130.
TEST(InstallTerminal, CtrlCAtTheDiskettePromptIsTheBreak) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Kit kit = HelpOnDisketteTwo("terminal-break");
  // Standard error goes into the file err on drive C, so that it does not mix with the screen in
  // the pane and can be compared as a whole afterwards. An extra line there would fail the test.
  e2e::Tmux pane(kit.c, 80, 26, e2e::TerminalCommand(kit, VOK_INSTALL_PROGRAM, "2>err"));
  e2e::AnswerUpToDisketteTwo(pane);
  pane.Send("C-c");
  EXPECT_EQ(pane.WaitForExit(), 130);
  EXPECT_EQ(kit.OnC("err"), "install: stopped by signal 2 (SIGINT, Ctrl-C or Ctrl-Break)\n");
  // The first diskette's file went into the staging folder, which the break removes.
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE"));
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKNEU"));
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.HLP"));
}

// SIGTERM while a question waits for its answer: the program ends at once, with
// status 143, the terminal given back and the last screen printed into it.
TEST(InstallTerminal, ATerminatingSignalEndsCleanlyWhileAQuestionWaits) {
  if (!e2e::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Kit kit = SimpleKit("signal");
  // The shell writes its own process number to the file pid and then gives way through exec, first
  // to env and then to the program, so the number stays the same and the signal reaches the
  // program itself. $0 and $1 are the two words after the script: the setting of VOK_DRIVES and
  // the path of the program. The two variables are unset so that the run is operated through the
  // terminal.
  e2e::Tmux pane(
      kit.c, 80, 26,
      "sh -c 'echo $$ > pid; exec env -u VOK_KEYS -u VOK_SCREEN_LOG \"$0\" \"$1\" 2>err' "
      "'VOK_DRIVES=" +
          kit.Drives() + "' '" + VOK_INSTALL_PROGRAM + "'");
  pane.WaitForText("INSTALLATIONSMASKE");
  pane.Send("Enter");
  // The signal may be sent only once the question stands there, since the test is about a program
  // that is waiting for an answer. By then the file pid has been written too, as that happens
  // before the program starts.
  pane.WaitForText("(Konten,");
  const std::string pid = kit.OnC("pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  // A run ended by a signal reports 128 plus its number, here 143 for signal 15. The break with
  // Ctrl-C gives 128 + 2 = 130 by the same rule.
  EXPECT_EQ(pane.WaitForExit(), 128 + 15);
  pane.WaitForText("Buchungscodes, Bilanzstruktur)");
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE")) << "nothing was copied";
  EXPECT_EQ(kit.OnC("err"), "install: stopped by signal 15 (SIGTERM)\n") << "the signal is named";
}

// Ctrl-C (and Ctrl-Break) is the break wherever it is typed: the program ends at its
// next stop point with 130, says so on standard error, and the key never reaches a
// field or the diskette prompt (where DOS's break used to print a heart).
TEST(Install, CtrlCAndCtrlBreakEndTheRunAtTheNextStopPoint) {
  struct Case {
    const char* where;
    const char* keys;
    bool beforeCopy;  // the target directory that the run made goes again
  };
  const Case cases[] = {
      {"in the directory field", "<C-c>", true},
      {"at a J/N answer", "<Enter><C-c>", true},
      {"at the diskette prompt", "<Enter>N<Enter>92<Enter><C-c>", false},
      {"Ctrl-Break at the diskette prompt", "<Enter>N<Enter>92<Enter><C-Break>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The distance of c from the start of the array is its index, which gives the kits the names
    // break-0 to break-3. This needs the plain array and the loop by reference: the address of a
    // copy would say nothing about the place.
    Kit kit = HelpOnDisketteTwo(std::string("break-") + std::to_string(&c - cases));
    // The keys after the break would finish the installation: they change the diskette, confirm it
    // and decline the printer. If the break were passed over, the help file and the database would
    // be there and the checks below would fail.
    const auto run = RunInstall(kit, std::string(c.keys) + "<Swap A><Enter>N<Enter>");
    EXPECT_EQ(run.exitCode, 130) << run.output;
    EXPECT_NE(run.output.find("install: stopped by signal 2 (SIGINT, Ctrl-C or Ctrl-Break)\n"),
              std::string::npos)
        << run.output;
    ASSERT_FALSE(run.screens.empty());
    for (int row = 1; row <= 25; ++row) {
      // Ctrl-C is character 3, and the character set of the PC shows that code as a heart. A heart
      // anywhere on the 25 rows would mean that the key was taken as text.
      EXPECT_EQ(run.screens.back().Row(row).find("\u2665"), std::string::npos) << row;
    }
    // At the diskette prompt the first diskette's file is in the staging folder, which
    // the break removes: the target holds nothing of the package.
    EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE"));
    EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKNEU"));
    EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.HLP")) << "nothing after the break";
    EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB")) << "no database was begun";
    if (c.beforeCopy) {
      EXPECT_TRUE(fs::is_empty(kit.c)) << "C is as the run found it";
    }
  }
}

TEST(Install, RunsOnTheDemoDistribution) {
  const std::string c = e2e::MakeTempDir("demo/C");
  const std::string demo = VOK_DEMO_DISTRIBUTION;
  // The bar separates the diskettes that go into drive A one after the other, and the semicolon
  // separates the drives. <Swap A> changes from DISK1 to DISK2 before Enter confirms the prompt.
  const auto run = e2e::RunProgram(VOK_INSTALL_PROGRAM,
                                   {.drives = "A=" + demo + "/DISK1|" + demo + "/DISK2;C=" + c,
                                    .keys = "<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>",
                                    .workingDirectory = c,
                                    .environment = {}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_FALSE(run.screens.empty());
  EXPECT_NE(run.screens.front().Row(3).find("VOK Finanzbuchhaltung"), std::string::npos);
  EXPECT_EQ(run.screens.back().Text(36, 15, 5), "VOKFB");
  EXPECT_TRUE(std::filesystem::exists(c + "/VOKFB/VERTRIEB.EXE"));
  e2e::ExpectDatabasesConsistent(c + "/VOKFB");
}

// ---- The update ---------------------------------------------------------------------

Kit UpdateKit(const std::string& name) {
  Kit kit(name);
  kit.File("VOKFB.EXE", "the new program");
  kit.Programs();
  kit.Write("update.VFB");
  return kit;
}

TEST(Update, BringsNewProgramsIntoAnExistingInstallation) {
  Kit kit = UpdateKit("update");
  e2e::CreateDatabaseFile(kit.c + "/VOKFB/VOKFB");
  e2e::WriteHostFile(kit.c + "/VOKFB/VOKFB.EXE", "the old program");
  // The old message database's journal goes with it.
  const std::string oldJournal(1024, '\x11');
  e2e::WriteHostFile(kit.c + "/VOKFB/VOKFM.JNL", oldJournal);
  // Update asks neither for a chart nor about the existing database, so the keys are just the
  // directory, the year and the printer. The same database leads install to the overwrite question
  // first.
  const auto run = RunInstall(kit, "<Enter>92<Enter>N<Enter>", "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Questions(run), (States{"9", "10", "11"})) << "no chart questions";
  const Screen& printer = ScreenWith(run, "Drucker");
  ExpectAt(printer, 5, 13,
           " M\xC3\xB6"
           "chten Sie einen anderen Drucker als den");
  ExpectAt(printer, 5, 14, " bereits installierten benutzen? (J/N): ");
  // The shorter question ends in column 44, yet the answer stays in column 68, where the longer
  // text of install needs it. The column belongs to the field and does not follow the wording.
  EXPECT_EQ(printer.cursorColumn, 68);
  const Screen& done = run.screens.back();
  ExpectAt(done, 5, 13, " Das Update der VOK Finanzbuchhaltung wurde einwandfrei");
  ExpectAt(done, 36, 15, "VOKFB", 0x0F);
  EXPECT_EQ(kit.OnC("VOKFB/VOKFB.EXE"), "the new program");
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFM.JNL") && kit.OnC("VOKFB/VOKFM.JNL") == oldJournal);
  EXPECT_EQ(e2e::RecordTypes(kit.c + "/VOKFB/VOKFB"), std::vector<std::string>{"SS"});
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
  EXPECT_TRUE(kit.ExistsOnC("VOKFB.BAT"));
}

// An empty VOKFB, as a run killed while it created the database leaves it, holds
// nobody's books: install creates the database there without asking, update finds no
// installation.
TEST(Install, AnEmptyDatabaseFileIsCreatedAnew) {
  Kit kit = SimpleKit("emptydatabase");
  e2e::WriteHostFile(kit.c + "/VOKFB/VOKFB", "");
  const auto run = RunInstall(kit, "<Enter>N<Enter>92<Enter>N<Enter>");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Questions(run), (States{"5", "9", "10", "11"})) << "no overwrite question";
  EXPECT_EQ(e2e::RecordTypes(kit.c + "/VOKFB/VOKFB"), std::vector<std::string>{"SS"});
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");

  Kit update = UpdateKit("emptyupdate");
  e2e::WriteHostFile(update.c + "/VOKFB/VOKFB", "");
  // The file is there but empty, and update must treat that like a missing database and end
  // without filling it. Install creates the database in the same situation, as the first half
  // shows.
  const auto updated = RunInstall(update, "<Enter><Enter><Enter>", "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(updated.exitCode, Status(Result::kNoInstallation)) << updated.output;
  EXPECT_EQ(update.OnC("VOKFB/VOKFB"), "");
}

TEST(Update, WithoutADatabaseEndsWithTheAbortedScreen) {
  Kit kit = UpdateKit("nodatabase");
  const auto run = RunInstall(kit, "<Enter><Enter><Enter>", "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(run.exitCode, Status(Result::kNoInstallation)) << run.output;
  // State 2 is the screen about the database in both programs, but its meaning is turned round:
  // install asks there whether an existing database may be overwritten, while update reports that
  // none was found and waits for Enter. State 12 is the closing screen of an aborted run.
  EXPECT_EQ(Questions(run), (States{"2", "12"}));
  const Screen& s = ScreenWith(run, "Finanzbuchhaltungsdatenbank");
  ExpectAt(s, 5, 12, " Das Installationsverzeichnis besteht nicht oder enth\xC3\xA4lt keine ");
  ExpectAt(s, 5, 13, " Finanzbuchhaltungsdatenbank. Bitte Update nochmals mit der ");
  ExpectAt(s, 5, 14, " Angabe des richtigen Verzeichnisses versuchen! ");
  ExpectAt(s, 5, 16,
           " ... Enter dr\xC3\xBC"
           "cken ... ");
  EXPECT_EQ(s.cursorColumn, 76);
  EXPECT_EQ(s.cursorRow, 16);
  const Screen& aborted = ScreenWith(run, "abgebrochen");
  ExpectAt(aborted, 20, 14, " Das Updateprogramm wurde abgebrochen!");
  EXPECT_FALSE(fs::exists(kit.c + "/VOKFB")) << "the directory the check made goes again";
  EXPECT_FALSE(kit.ExistsOnC("VOKFB/VOKFB.EXE"));
}

TEST(Update, FindsItsSourceOnAOrB) {
  struct Case {
    const char* why;
    bool onB;            // the update diskette is in drive B, not A
    bool fromDiskette;   // started with the diskette drive current
    std::string config;  // the configuration file on the diskette, "" = none
    std::string row14;
    int status;
    std::string said;  // on standard error
  };
  // The cases fix the order of the checks. An update configuration must be found first, and only
  // then does it matter that the run was started from the diskette. The third case is started from
  // drive A as well, but with INSTALL.VFB there it is told that the update is missing.
  const std::vector<Case> cases = {
      {"B holds update.exe but no update.vfb: no dialog", true, false, "", "",
       Status(Result::kNoDistribution), "no UPDATE.VFB on drive A or drive B"},
      {"started from drive A itself: the start-drive message", false, true, "update.VFB",
       " Starten Sie dann das Update erneut mit A:update", Status(Result::kStartDrive),
       "started on the diskette drive A:"},
      {"started on the first diskette of an install set: no update there, not the start "
       "drive B",
       false, true, "INSTALL.VFB", "", Status(Result::kNoDistribution),
       "no UPDATE.VFB on drive A or drive B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit("updatesource");
    e2e::WriteHostFile(kit.disk1 + "/update.exe", "program");
    // Without a configuration name nothing is written, and the diskette holds update.exe alone.
    // The program file by itself must not be enough to make the drive a source.
    if (!c.config.empty()) kit.Write(c.config);
    // The same folder is put into drive A or drive B, and the other letter is left out of the list
    // altogether. The search therefore also meets a drive that does not exist.
    const std::string drives = (c.onB ? "B=" : "A=") + kit.disk1 + ";C=" + kit.c;
    const auto run =
        e2e::RunProgram(VOK_UPDATE_PROGRAM, {.drives = drives,
                                             .keys = "",
                                             .workingDirectory = c.fromDiskette ? kit.disk1 : kit.c,
                                             .environment = {}});
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    ASSERT_FALSE(run.screens.empty());
    const Screen& s = run.screens.back();
    EXPECT_NE(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
    if (!c.row14.empty()) {
      // Text takes a number of cells, while size() would count bytes. CellCount gives the right
      // length for a text with umlauts too, should a case bring one.
      EXPECT_EQ(s.Text(6, 14, CellCount(c.row14)), c.row14);
    }
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
}

}  // namespace
