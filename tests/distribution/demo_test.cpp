// The demo end to end, headless: install from the sample distribution's diskettes
// into a fresh drive C with SKR03 and its balance structure, then the update from
// the sample update set over the result. Each run leaves a database that vokdb check
// accepts, the whole chart in it, and the programs unpacked by VOK.EXE.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::Padded;

// A copy of a diskette set, so that no run can change the build's diskettes.
std::vector<std::string> CopyDiskettes(const std::string& set, const std::string& name) {
  std::vector<std::string> disks;
  for (int n = 1; fs::exists(set + "/DISK" + std::to_string(n)); ++n) {
    const std::string copy = e2e::MakeTempDir(name + "/DISK" + std::to_string(n));
    fs::copy(set + "/DISK" + std::to_string(n), copy, fs::copy_options::recursive);
    disks.push_back(copy);
  }
  return disks;
}

std::string DriveA(const std::vector<std::string>& disks) {
  std::string a = "A=";
  for (std::size_t i = 0; i < disks.size(); ++i) a += (i > 0 ? "|" : "") + disks[i];
  return a;
}

// The keys at each diskette prompt after the first diskette: the next one, Enter.
std::string DisketteChanges(const std::vector<std::string>& disks) {
  std::string keys;
  for (std::size_t i = 1; i < disks.size(); ++i) keys += "<Swap A><Enter>";
  return keys;
}

int LineCount(const std::string& bytes) {
  int lines = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    ++lines;
  }
  return lines;
}

int VokdbCheck(const std::string& database, std::string& output) {
  return e2e::Shell(".", std::string(VOKDB_PROGRAM) + " check '" + database + "'", output);
}

const e2e::StoredRecord* Keyed(const std::vector<e2e::StoredRecord>& records,
                               const std::string& key) {
  for (const e2e::StoredRecord& r : records) {
    if (r.key == key) return &r;
  }
  ADD_FAILURE() << "no record with the key \"" << key << "\"";
  return nullptr;
}

TEST(Demo, InstallsTheSampleWithSkr03ThenUpdatesIt) {
  const std::vector<std::string> install = CopyDiskettes(VOK_SAMPLE_INSTALL, "demo/install");
  const std::vector<std::string> update = CopyDiskettes(VOK_SAMPLE_UPDATE, "demo/update");
  ASSERT_GE(install.size(), 1u);
  const std::string c = e2e::MakeTempDir("demo/C"), target = c + "/VOKFB";

  // Directory, charts yes, SKR03 yes, balance structure (default J), year 93, the
  // diskettes, no other printer.
  const e2e::RunResult run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM,
      {.drives = DriveA(install) + ";C=" + c,
       .keys = "<Enter>J<Enter>J<Enter><Enter>93<Enter>" + DisketteChanges(install) + "N<Enter>",
       .workingDirectory = c,
       .environment = {}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_FALSE(run.screens.empty());
  bool closingScreen = false;
  for (const e2e::Screen& s : run.screens) {
    closingScreen = closingScreen || s.Row(13).find("einwandfrei") != std::string::npos;
  }
  EXPECT_TRUE(closingScreen) << run.transcript;

  // VOK.EXE unpacked every program and was deleted; the charts were loaded and deleted.
  for (const char* name : {"VOKFB.EXE", "VOKKR.EXE", "VOKEDIT.EXE", "VOKFBPRT.EXE", "VERTRIEB.EXE",
                           "VOKFB.HLP", "VERTRIEB", "VOKFB.VER", "VOKFM"}) {
    EXPECT_TRUE(fs::exists(target + "/" + name)) << name;
  }
  for (const fs::directory_entry& e : fs::directory_iterator(target)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name.back(), '_') << name << " is still packed";
    EXPECT_EQ(name.find("KT."), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(target + "/VOK.EXE"));
  EXPECT_NE(run.output.find("VOKFB.EX_    -> VOKFB.EXE"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(c + "/VOKFB.bat") || fs::exists(c + "/VOKFB.BAT"));

  // The database: consistent, with every line of the chart.
  std::string checked;
  EXPECT_EQ(VokdbCheck(target + "/VOKFB", checked), 0) << checked;
  for (const char* kind : {"KT", "BI", "VB", "UP", "ST"}) {
    const std::string chart = e2e::ReadHostFile(std::string(VOK_SAMPLE_FILES) + "/" + kind + ".3");
    EXPECT_EQ(static_cast<int>(e2e::StoredRecords(target + "/VOKFB", kind).size()),
              LineCount(chart))
        << kind;
  }
  const auto accounts = e2e::StoredRecords(target + "/VOKFB", "KT");
  if (const auto* cash = Keyed(accounts, "93  1000")) {
    EXPECT_EQ(cash->Field("account name"), Padded("Kasse", 25));
    EXPECT_EQ(cash->Field("key 2"), "\"93KASSE   \"");
  }
  if (const auto* revenue = Keyed(accounts, "93  8400")) {
    EXPECT_EQ(revenue->Field("account name"), Padded("Erl\x94se 19 % USt", 25));
    EXPECT_EQ(revenue->Field("flag 1"), "M");
  }
  const auto taxCodes = e2e::StoredRecords(target + "/VOKFB", "ST");
  if (const auto* vat = Keyed(taxCodes, "M19")) {
    EXPECT_EQ(vat->Field("value A"), "19");
    EXPECT_EQ(vat->Field("value B"), "1776");
  }
  const auto balanceLines = e2e::StoredRecords(target + "/VOKFB", "BI");
  if (const auto* line = Keyed(balanceLines, "B    200")) {
    EXPECT_EQ(line->Field("text"), Padded("IV. Kasse, Bank", 25));
  }

  // The update over it: new programs and version file, the chart kept.
  const e2e::RunResult updated = e2e::RunProgram(
      VOK_UPDATE_PROGRAM, {.drives = DriveA(update) + ";C=" + c,
                           .keys = "<Enter>93<Enter>" + DisketteChanges(update) + "N<Enter>",
                           .workingDirectory = c,
                           .environment = {}});
  ASSERT_EQ(updated.exitCode, 0) << updated.output;
  EXPECT_NE(e2e::ReadHostFile(target + "/VOKFB.VER").find("FIBU 3.11"), std::string::npos)
      << updated.transcript;
  EXPECT_NE(updated.output.find("VERTRIEB.EX_ -> VERTRIEB.EXE"), std::string::npos)
      << updated.output;
  checked.clear();
  EXPECT_EQ(VokdbCheck(target + "/VOKFB", checked), 0) << checked;
  EXPECT_EQ(e2e::StoredRecords(target + "/VOKFB", "KT").size(), accounts.size());
}

// The demo script itself, headless through a key script: it tells how to go on only
// after a successful installation, and calls an aborted one aborted.
TEST(Demo, ReportsAnAbortedInstallationAsAborted) {
  const std::vector<std::string> install = CopyDiskettes(VOK_SAMPLE_INSTALL, "script/install");
  struct Case {
    const char* why;
    std::string keys;
    std::string said;
    std::string notSaid;
    bool keeps;  // the demo's folder stays
  } cases[] = {
      {"Esc on the first field", "<Esc>",
       "The installation was aborted (install ended with status 10: the dialog was left",
       "To go on from there", false},
      {"a whole installation", "<Enter>N<Enter>93<Enter>" + DisketteChanges(install) + "N<Enter>",
       "The installation is in ", "aborted", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string dir = e2e::MakeTempDir("script/run");
    e2e::WriteHostFile(dir + "/keys", c.keys);
    const std::string command = "TMPDIR='" + dir + "' VOK_KEYS='" + dir +
                                "/keys' sh '" VOK_DEMO_SCRIPT "' '" VOK_INSTALL_PROGRAM
                                "' '" VOK_UPDATE_PROGRAM "' '" VOKDB_PROGRAM "' '" +
                                std::string(VOK_SAMPLE_INSTALL) +
                                "' '" VOK_SAMPLE_UPDATE "' </dev/null";
    std::string output;
    EXPECT_EQ(e2e::Shell(dir, command, output), 0) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    EXPECT_EQ(output.find(c.notSaid), std::string::npos) << output;
    // Only an installation to go on from keeps the demo's folder.
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      kept += entry.path().filename().string().starts_with("vok-demo-");
    }
    EXPECT_EQ(kept, c.keeps ? 1u : 0u) << output;
  }
}

}  // namespace
