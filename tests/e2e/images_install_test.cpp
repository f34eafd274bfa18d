// install from what users have on Linux: a set of diskette images built by vokdist,
// with a diskette swap, headless and in a real terminal of exactly 80 x 25, whose DOS
// decompression program really runs in DOSBox; and a set of diskette folders started
// from DISK1, or by the program copied onto it, with no settings at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::Kit;

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The package of these tests: a program, a help file too large for one 360K diskette,
// the version file, and the decompression program, a real DOS program.
struct ImageSet {
  Kit kit;
  std::string set, help;

  explicit ImageSet(const std::string& name) : kit(name), set(kit.root + "/set") {
    kit.Write();  // the mask file
    const std::string pkg = kit.root + "/pkg";
    for (int i = 0; i < 400000; ++i) help.push_back(static_cast<char>('a' + i % 23));
    e2e::WriteHostFile(pkg + "/VOKFB.EXE", "the accounting program");
    e2e::WriteHostFile(pkg + "/VOKFB.HLP", help);
    e2e::WriteHostFile(pkg + "/VOKFB.VER", Kit::VersionRecord("000"));
    fs::copy_file(DOS_PROGRAM, pkg + "/VOK.EXE");
    const std::string command =
        std::string(VOKDIST_PROGRAM) + " build --disk 360K --images --out '" + set + "' --first '" +
        kit.disk1 + "/INSTALL.BLD' '" + pkg + "/VOKFB.EXE' '" + pkg + "/VOKFB.HLP' '" + pkg +
        "/VOKFB.VER' '" + pkg + "/VOK.EXE' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string Image(int n) const { return set + "/DISK" + std::to_string(n) + ".IMG"; }

  // What every installation from the set leaves in `target`.
  void ExpectInstalled(const std::string& target) const {
    EXPECT_EQ(e2e::ReadHostFile(target + "/VOKFB.HLP"), help) << "split over both images";
    EXPECT_EQ(e2e::ReadHostFile(target + "/DOSRAN.TXT"), "VOKFB\\VOKNEU")
        << "the DOS decompression program ran in the staging folder of the installation";
    EXPECT_FALSE(fs::exists(target + "/VOK.EXE")) << "and was deleted after its run";
    e2e::ExpectDatabasesConsistent(target);
  }
};

bool Ready() {
  return std::string(DOS_PROGRAM) != "" && Have("mformat") && Have("dosbox");
}

TEST(InstallImages, FromImagesWithASwapRunningTheDosDecompressionProgram) {
  if (!Ready()) GTEST_SKIP() << "needs nasm, mtools and dosbox";
  ImageSet images("images");
  ASSERT_TRUE(fs::exists(images.Image(2)));
  ASSERT_FALSE(fs::exists(images.Image(3)));
  const std::string before = e2e::ReadHostFile(images.Image(1));
  const auto run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM,
      {.drives = "A=" + images.Image(1) + "|" + images.Image(2) + ";C=" + images.kit.c,
       .keys = "<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>",
       .workingDirectory = images.kit.c,
       .environment = {}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  images.ExpectInstalled(images.kit.c + "/VOKFB");
  EXPECT_EQ(e2e::ReadHostFile(images.Image(1)), before) << "the image is never written";
  // The record names the images the user gave, not their private copies.
  const std::string log = e2e::ReadHostFile(images.kit.c + "/VOKFB/INSTALL.LOG");
  EXPECT_NE(log.find("distribution: A:INSTALL.VFB (" + images.Image(1) + ")\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("diskette: A: (" + images.Image(2) + ")\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("/copy"), std::string::npos) << log;
  // After the last screen: how to start the installation on Linux.
  const std::string c = fs::canonical(images.kit.c).string();
  EXPECT_NE(run.output.find(
                "So starten Sie die VOK Finanzbuchhaltung unter Linux:\n  VOK_DRIVES=C=" + c + " "),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("/vok-run 'C:\\VOKFB'\n"), std::string::npos) << run.output;
  // The DOS program's standard output: at the cursor below the decompression's title,
  // and in the record.
  EXPECT_NE(e2e::Find(run, "VOKFB.EX_ -> VOKFB.EXE entpackt"), -1);
  EXPECT_NE(log.find("output of vok.exe: VOKFB.EX_ -> VOKFB.EXE entpackt\n"
                     "output of vok.exe: 1 Datei entpackt\n"
                     "run: vok.exe ended with status 0\n"),
            std::string::npos)
      << log;
}

// vok-run without a display: a DOS program that a batch file calls runs headless in
// DOSBox, its standard output printed into the terminal, its errorlevel not stopping
// the batch file.
TEST(InstallImages, TheRunnerRunsADosProgramHeadlessWithItsOutputInTheTerminal) {
  if (!Ready()) GTEST_SKIP() << "needs nasm, mtools and dosbox";
  const std::string c = e2e::MakeTempDir("runner-dos/C");
  fs::create_directories(c + "/VOKFB");
  fs::copy_file(DOS_PROGRAM, c + "/VOKFB/UNPACK.EXE");
  e2e::WriteHostFile(c + "/START.BAT",
                     "C:\r\nCD \\VOKFB\r\nUNPACK\r\nUNPACK %1\r\nC:\r\nCD \\\r\n");
  std::string output;
  const int status = e2e::Shell(c,
                                "env -u DISPLAY -u WAYLAND_DISPLAY VOK_DRIVES=C=" + c + " '" +
                                    VOK_RUN_PROGRAM + "' START FAIL",
                                output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, e2e::Repeat("VOKFB.EX_ -> VOKFB.EXE entpackt\n1 Datei entpackt\n", 2));
  EXPECT_EQ(e2e::ReadHostFile(c + "/VOKFB/DOSRAN.TXT"), "VOKFB");
}

// A DOS decompression program where DOSBox is missing or fails: the reason is on the
// screen, on standard error and in INSTALL.LOG, and the run ends with 19.
TEST(InstallImages, AMissingOrFailingDosboxIsNamedOnStandardErrorAndInTheLog) {
  struct Case {
    const char* why;
    std::string emulator;  // the emulator's script, or a path that does not exist
    std::string reason;
  };
  const std::string fake = e2e::MakeTempDir("dosboxfails") + "/dosbox";
  e2e::WriteHostFile(fake, "#!/bin/sh\nexit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  const Case cases[] = {
      {"missing", "/nonexistent/dosbox",
       "VOK.EXE ist ein DOS-Programm, aber DOSBox (/nonexistent/dosbox) fehlt: Debian-Paket "
       "dosbox, oder VOK_DOSBOX nennt den Emulator."},
      {"failing", fake, "DOSBox konnte VOK.EXE nicht ausf\xC3\xBChren."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit(std::string("dosbox-") + c.why);
    kit.File("VOKFB.EXE", "the accounting program");
    kit.File("VOK.EXE", "MZ" + std::string(62, '\0'));
    kit.File("VOKFB.VER", Kit::VersionRecord("000"));
    kit.Write();
    const auto run =
        e2e::RunProgram(VOK_INSTALL_PROGRAM, {.drives = kit.Drives(),
                                              .keys = "<Enter>N<Enter>92<Enter>N<Enter>",
                                              .workingDirectory = kit.c,
                                              .environment = {{"VOK_DOSBOX", c.emulator}}});
    EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kProgramFailed)) << run.output;
    EXPECT_NE(run.output.find("install: " + c.reason + "\n"), std::string::npos) << run.output;
    EXPECT_NE(e2e::Find(run, c.reason.substr(0, 30)), -1) << "on the screen too";
    const std::string log = kit.OnC("VOKFB/INSTALL.LOG");
    EXPECT_NE(log.find("run: vok.exe could not be started: " + c.reason + "\n"), std::string::npos)
        << log;
  }
}

TEST(InstallImages, ABrokenImageEndsTheStartWithAPlainMessage) {
  if (!Have("mformat")) GTEST_SKIP() << "needs mtools";
  const std::string c = e2e::MakeTempDir("brokenimage/C");
  const std::string image = c + "/../DISK1.IMG";
  e2e::WriteHostFile(image, std::string(737280, '\x5A'));  // the size of a 720K image, no FAT
  const auto run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM,
      {.drives = "A=" + image + ";C=" + c, .keys = "", .workingDirectory = c, .environment = {}});
  EXPECT_EQ(run.exitCode, 6);
  EXPECT_NE(run.output.find("install: VOK_DRIVES: A=" + image + ": no FAT file system"),
            std::string::npos)
      << run.output;
}

// A target on the image's drive would be made in the private copy of the image, where
// it is lost at the end: it is refused as a directory that cannot be created.
TEST(InstallImages, ATargetOnTheImagesDriveIsRefused) {
  if (!Have("mformat")) GTEST_SKIP() << "needs mtools";
  Kit kit = e2e::SimpleKit("imagetarget");
  const std::string image = kit.root + "/DISK1.IMG";
  const std::string make = "MTOOLSRC=/dev/null mformat -C -i '" + image +
                           "' -f 720 :: && MTOOLSRC=/dev/null mcopy -i '" + image + "' '" +
                           kit.disk1 + "'/* ::/";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const std::string before = e2e::ReadHostFile(image);
  const auto run = e2e::RunProgram(VOK_INSTALL_PROGRAM,
                                   {.drives = "A=" + image + ";C=" + kit.c,
                                    .keys = "<F5>A:\\VOKFB<Enter><F5>C:\\VOKFBX<Enter><Esc>",
                                    .workingDirectory = kit.c,
                                    .environment = {}});
  EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kLeft)) << run.output;
  EXPECT_EQ(e2e::Questions(run), (e2e::States{"17", "5"})) << run.transcript;
  EXPECT_EQ(e2e::ReadHostFile(image), before);
}

// A file copied onto an image from a host file with a long name: the installation reads
// it under its short name, as DOS does, and INSTALL.LOG names the long name beside it.
TEST(InstallImages, AFileWithALongNameIsReadUnderItsShortName) {
  if (!Have("mformat")) GTEST_SKIP() << "needs mtools";
  Kit kit("longname");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("LIESMI~1.TXT", "Bitte zuerst lesen.\r\n");
  kit.Programs();
  kit.Write();
  const std::string image = kit.root + "/DISK1.IMG", host = kit.root + "/Lies mich zuerst.txt";
  fs::rename(kit.disk1 + "/LIESMI~1.TXT", host);
  const std::string make = "MTOOLSRC=/dev/null mformat -C -i '" + image +
                           "' -f 720 :: && MTOOLSRC=/dev/null mcopy -i '" + image + "' '" + host +
                           "' '" + kit.disk1 + "'/* ::/";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const auto run = e2e::RunProgram(VOK_INSTALL_PROGRAM, {.drives = "A=" + image + ";C=" + kit.c,
                                                         .keys = "<Enter>N<Enter>92<Enter>N<Enter>",
                                                         .workingDirectory = kit.c,
                                                         .environment = {}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(kit.OnC("VOKFB/LIESMI~1.TXT"), "Bitte zuerst lesen.\r\n");
  const std::string log = kit.OnC("VOKFB/INSTALL.LOG");
  EXPECT_NE(log.find("copied: LIESMI~1.TXT (Lies mich zuerst.txt) 21 bytes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("copied: VOKFB.EXE 22 bytes"), std::string::npos) << "no long name there";
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

TEST(InstallImagesTerminal, FindsTheImagesByThemselvesInAnExactly80x25Pane) {
  if (!Ready() || !e2e::Tmux::Available()) GTEST_SKIP() << "needs nasm, mtools, dosbox, tmux";
  ImageSet images("imagepane");
  const std::string xdg = e2e::MakeTempDir("imagepane/xdg");
  // Started in the folder of the images with no drive setting: drive A holds them.
  e2e::Tmux pane(images.set, 80, 25,
                 "env -u VOK_KEYS -u VOK_SCREEN_LOG -u VOK_DRIVES 'XDG_DATA_HOME=" + xdg + "' '" +
                     VOK_INSTALL_PROGRAM + "'");
  pane.WaitForText("INSTALLATIONSMASKE");
  EXPECT_NE(pane.Title().find("Diskette 1/2 (DISK1.IMG) in A:"), std::string::npos) << pane.Title();
  e2e::AnswerUpToDisketteTwo(pane);
  pane.Send("'C-\\' 'C-]' 'C-\\'");  // forward, back, forward: diskette 2
  for (int i = 0; i < 50 && pane.Title().find("2/2") == std::string::npos; ++i) {
    pane.WaitForText("Legen Sie");
  }
  EXPECT_NE(pane.Title().find("Diskette 2/2 (DISK2.IMG)"), std::string::npos) << pane.Title();
  pane.Send("Enter");
  pane.WaitForText("Drucker");
  pane.Send("N Enter");
  EXPECT_EQ(pane.WaitForExit(), 0);
  pane.WaitForText("So starten Sie die VOK Finanzbuchhaltung unter Linux:");
  images.ExpectInstalled(xdg + "/vok/C/VOKFB");
}

// With no settings the set is found from the current directory, or, when that holds
// no distribution, from the folder of the program itself (the program copied onto the
// first diskette and started from elsewhere, which then starts on C:).
TEST(InstallFolders, ATwoFolderSetInstallsWithNoSettings) {
  struct Case {
    const char* why;
    const char* name;
    bool programOnDisk1;
  };
  const std::vector<Case> cases = {
      {"started in DISK1", "folders", false},
      {"the program in DISK1, started from a folder outside the set", "ownfolder", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Kit kit(c.name);
    kit.File("VOKFB.EXE", "the accounting program");
    kit.Programs();
    kit.SplitFile("VOKFB.HLP", "first part,", " second part");
    kit.Write();
    fs::copy(kit.disk1, kit.root + "/DISK1");
    fs::copy(kit.disk2, kit.root + "/DISK2");
    std::string program = VOK_INSTALL_PROGRAM;
    std::string start = kit.root + "/DISK1";
    if (c.programOnDisk1) {
      program = kit.root + "/DISK1/install";
      fs::copy_file(VOK_INSTALL_PROGRAM, program);
      start = e2e::MakeTempDir(std::string(c.name) + "/elsewhere");
    }
    const std::string xdg = e2e::MakeTempDir(std::string(c.name) + "/xdg");
    const auto run =
        e2e::RunProgram(program, {.drives = "",
                                  .keys = "<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>",
                                  .workingDirectory = start,
                                  .environment = {{"XDG_DATA_HOME", xdg}}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_FALSE(run.screens.empty());
    EXPECT_EQ(run.screens.front().Text(5, 10, 9), "C:\\VOKFB ");
    EXPECT_EQ(e2e::ReadHostFile(xdg + "/vok/C/VOKFB/VOKFB.HLP"), "first part, second part");
    EXPECT_TRUE(fs::exists(xdg + "/vok/C/VOKFB/DECOMP.TXT"));
    e2e::ExpectDatabasesConsistent(xdg + "/vok/C/VOKFB");
  }
}

}  // namespace
