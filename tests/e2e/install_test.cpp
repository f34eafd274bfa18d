// install run headless from its start to where the dialog begins: the screen it ends
// with, for a sound distribution and for the ways its start can go wrong.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/program_run.h"
#include "tests/support/mask_file.h"

namespace {

struct Distribution {
  std::string root, a, c;
};

// Drive A holds the distribution, drive C a hard disk with the directory DATEN.
Distribution MakeDistribution(const std::string& name, const std::string& config,
                              bool withMask = true) {
  Distribution d;
  d.root = e2e::MakeTempDir(name);
  d.a = e2e::MakeTempDir(name + "/A");
  d.c = e2e::MakeTempDir(name + "/C");
  e2e::MakeTempDir(name + "/C/DATEN");
  if (withMask) {
    testsupport::MaskFileContents spec;
    spec.keys = testsupport::StandardKeys();
    testsupport::Mask mask;
    mask.rows = std::vector<std::string>(25);
    mask.rows[0] = "INSTALLATIONSMASKE";
    mask.rows[5] = "Quelle:";
    mask.messageAttr = 0x1E;
    spec.masks.push_back(mask);
    testsupport::WriteMaskFile(d.a + "/INSTALL.BLD", spec);
  }
  e2e::WriteHostFile(d.a + "/INSTALL.VFB", config);
  return d;
}

e2e::RunResult RunInstall(const Distribution& d, const std::string& cwd,
                          const std::string& drives = "") {
  return e2e::RunProgram(VOK_INSTALL_PROGRAM,
                         {.drives = drives.empty() ? "A=" + d.a + ";C=" + d.c : drives,
                          .keys = "",
                          .workingDirectory = cwd,
                          .environment = {}});
}

const e2e::Screen& LastScreen(const e2e::RunResult& run) {
  static const e2e::Screen none;
  if (run.screens.empty()) {
    ADD_FAILURE() << "no transcript: " << run.output;
    return none;
  }
  EXPECT_EQ(run.screens.back().event, "end");
  return run.screens.back();
}

TEST(Install, ShowsMaskOneWithTheSourceDriveAndEndsOnRow24) {
  const auto d = MakeDistribution("mask", "VOKFB.EXE (10) <1>\r\n: 2\r\nVOKFB.HLP (5) <2>\r\n");
  const auto run = RunInstall(d, d.c + "/DATEN");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto& s = LastScreen(run);
  EXPECT_EQ(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
  EXPECT_EQ(s.Text(1, 6, 7), "Quelle:");
  EXPECT_EQ(s.Text(57, 6, 2), "A:");
  EXPECT_EQ(s.Attr(57, 6), 0x07);
  EXPECT_EQ(s.cursorColumn, 1);
  EXPECT_EQ(s.cursorRow, 24);
}

TEST(Install, EndsWithoutTheDialogWhenTheConfigurationCannotBeUsed) {
  std::string lines51;
  for (int i = 0; i < 51; ++i) lines51 += "F" + std::to_string(i) + ".EXE (1) <1>\r\n";
  struct Case {
    const char* why;
    std::string config;
    std::string row12, row13;
  };
  const std::vector<Case> cases = {
      {"51 lines: nothing is shown", lines51, "", ""},
      {"a name outside the target directory is refused with the line",
       "VOKFB.EXE (1) <1>\r\n..\\..\\AUTOEXEC.BAT (10) <5>\r\n",
       "      Die Datei A:INSTALL.VFB ist fehlerhaft (Zeile 2):",
       "      Die Datei ..\\..\\AUTOEXEC.BAT liegt au\xC3\x9F"
       "erhalb des Zielverzeichnisses."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto d = MakeDistribution("config", c.config);
    const auto run = RunInstall(d, d.c);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto& s = LastScreen(run);
    EXPECT_NE(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
    EXPECT_EQ(s.Row(12).substr(0, c.row12.size()), c.row12);
    EXPECT_EQ(s.Row(13).substr(0, c.row13.size()), c.row13);
    EXPECT_EQ(s.cursorRow, 24);
  }
}

TEST(Install, WithoutTheMaskFileShowsMessage31AndTheFileName) {
  const auto d = MakeDistribution("nomask", "VOKFB.EXE (1) <1>\r\n", false);
  const auto run = RunInstall(d, d.c);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto& s = LastScreen(run);
  EXPECT_EQ(s.Text(21, 25, 4), "*** ");
  EXPECT_EQ(s.Text(46, 25, 13), "A:INSTALL.BLD");
  EXPECT_EQ(s.Attr(46, 25), 0x70);
}

TEST(Install, FromDriveBWithTheDistributionOnAShowsTheStartDriveMessage) {
  const auto d = MakeDistribution("fromb", "VOKFB.EXE (1) <1>\r\n");
  const std::string b = e2e::MakeTempDir("fromb/B");
  const auto run = RunInstall(d, b, "A=" + d.a + ";B=" + b + ";C=" + d.c);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto& s = LastScreen(run);
  const std::string expected = "      Starten Sie dann die Installation erneut mit A:INSTALL ";
  EXPECT_EQ(s.Row(14).substr(0, expected.size()), expected);
  EXPECT_NE(s.Text(1, 1, 18), "INSTALLATIONSMASKE");
}

TEST(Install, RunsOnTheDemoDistribution) {
  const std::string c = e2e::MakeTempDir("demo/C");
  const std::string demo = VOK_DEMO_DISTRIBUTION;
  const auto run = e2e::RunProgram(VOK_INSTALL_PROGRAM,
                                   {.drives = "A=" + demo + "/DISK1|" + demo + "/DISK2;C=" + c,
                                    .keys = "",
                                    .workingDirectory = c,
                                    .environment = {}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto& s = LastScreen(run);
  EXPECT_NE(s.Row(3).find("VOK Finanzbuchhaltung"), std::string::npos) << s.Row(3);
  EXPECT_EQ(s.Text(57, 6, 2), "A:");
}

}  // namespace
