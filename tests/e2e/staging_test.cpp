// Updates and installations that end early: killed at every crash point of their
// staging and at every write they make, the disk full during the copy, the user gone
// at a diskette prompt. After each, every file of the package in the target is the
// old one or the new one (by SHA-256), the database passes the checker, and the next
// run completes the installation.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>

#include "installer/sha256.h"
#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::CopyTree, e2e::Kit, e2e::RunResult;

// Path in the target -> SHA-256 of the file, for every file of the package: all but
// the databases, the record and what the staging keeps for itself.
using Files = std::map<std::string, std::string>;

std::string Sha256(const std::string& bytes) {
  installer::sha256::Context context;
  installer::sha256::Start(context);
  installer::sha256::Add(
      context, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return installer::sha256::Hex(installer::sha256::Finish(context));
}

Files PackageFiles(const std::string& target) {
  static const std::set<std::string> kNotOfThePackage = {
      "VOKFB",     "VOKFB.JNL",   "VOKFB.LCK",   "VOKFM",      "VOKFM.JNL",
      "VOKFM.LCK", "INSTALL.LOG", "INSTALL.SHA", "VOKNEU.LST", "VOKNEU.TMP"};
  Files files;
  if (!fs::exists(target)) return files;
  for (auto it = fs::recursive_directory_iterator(target); it != fs::end(it); ++it) {
    const std::string relative = fs::relative(it->path(), target).string();
    if (it->is_directory() && relative == "VOKNEU") it.disable_recursion_pending();
    if (!it->is_regular_file() || kNotOfThePackage.contains(relative)) continue;
    files[relative] = Sha256(e2e::ReadHostFile(it->path().string()));
  }
  return files;
}

// Each file is the old one or the new one, or absent where one of the two versions
// has none; nothing else is there.
void ExpectOldOrNew(const Files& now, const Files& old, const Files& brought) {
  for (const auto& [path, sum] : now) {
    const bool isOld = old.contains(path) && old.at(path) == sum;
    const bool isNew = brought.contains(path) && brought.at(path) == sum;
    EXPECT_TRUE(isOld || isNew) << path << " is neither the old nor the new file";
  }
  for (const auto& [path, sum] : old) {
    if (brought.contains(path)) {
      EXPECT_TRUE(now.contains(path)) << path << " is missing";
    }
  }
}

const std::string kInstallKeys = "<Enter>N<Enter>92<Enter>N<Enter>";
// Two diskettes: the second comes at the prompt.
const std::string kNewInstallKeys = "<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>";
const std::string kOverwriteKeys = "<Enter>J<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>";
const std::string kUpdateKeys = "<Enter>93<Enter><Swap A><Enter>N<Enter>";

// The new version on two diskettes: a program both versions have, one only it has, a
// help file split over the diskettes and large enough for several writes, and a
// decompression program that unpacks a file (and, when told, kills the installer
// while it runs).
Kit NewKit(const std::string& name, const std::string& configuration,
           std::size_t helpPart = 300000) {
  Kit kit(name);
  kit.File("VOKFB.EXE", "the new accounting program");
  kit.File("VOKEDIT.EXE", "the new editor");
  kit.SplitFile("VOKFB.HLP", std::string(helpPart, 'h'), std::string(helpPart, 'i'));
  kit.File("VERTRIEB.", "Neuer Vertrieb\r\n", 2);
  kit.File("VOK.EXE",
           "#!/bin/sh\necho new > DECOMP.TXT\n"
           "[ -z \"$VOK_TEST_KILL_INSTALLER\" ] || kill -9 $PPID\n"
           "echo mono > VOKFB.MON\n",
           2);
  kit.File("VOKFB.VER", Kit::VersionRecord("000"), 2);
  kit.Write(configuration);
  return kit;
}

// An installation of the old version in kit's C: a program both versions have, one
// that only it has, its own help file.
void InstallOldVersion(const Kit& into, const std::string& name) {
  Kit old(name + "-old");
  old.File("VOKFB.EXE", "the old accounting program");
  old.File("VOKKR.EXE", "the old KR program");
  old.File("VOKFB.HLP", "the old help");
  old.File("VERTRIEB.", "Alter Vertrieb\r\n");
  old.File("VOK.EXE", "#!/bin/sh\necho old > DECOMP.TXT\n");
  old.File("VOKFB.VER", Kit::VersionRecord("000"));
  old.Write();
  const RunResult run = e2e::RunInstall(old, kInstallKeys);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  CopyTree(old.c, into.c);
}

struct Trial {
  Kit& kit;
  std::string program;
  std::string keys;
  std::string saved;  // drive C before the run
  Files old, brought;
  std::map<std::string, std::string> environment = {};  // further settings of the killed run
};

std::string Target(const Kit& kit) {
  return kit.c + "/VOKFB";
}

// A fresh installation killed before its set-up has no database, one killed while
// the engine created it a file shorter than the three blocks it starts with.
bool HasDatabase(const Kit& kit) {
  const std::string database = Target(kit) + "/VOKFB";
  return fs::exists(database) && fs::file_size(database) >= 3 * 512;
}

void ExpectDatabaseSound(const Kit& kit) {
  const std::string database = Target(kit) + "/VOKFB";
  if (!HasDatabase(kit)) return;
  if (!e2e::OpenDatabase(database)) {
    // The creation's unit undone: the file is empty, as before the unit.
    EXPECT_EQ(fs::file_size(database), 0u) << "only an unfinished creation fails to open";
    return;
  }
  e2e::ExpectDatabasesConsistent(Target(kit));
}

// The run after a kill: the same answers (with the overwrite question when the killed
// installation got as far as its database); it completes the installation.
void ExpectTheNextRunCompletes(const Trial& t, bool leftSomething) {
  const bool fresh = t.program == VOK_INSTALL_PROGRAM;
  const std::string keys = fresh && HasDatabase(t.kit) ? kOverwriteKeys : t.keys;
  const RunResult after = e2e::RunInstall(t.kit, keys, "", t.program.c_str());
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_EQ(PackageFiles(Target(t.kit)), t.brought);
  EXPECT_FALSE(fs::exists(Target(t.kit) + "/VOKNEU"));
  EXPECT_FALSE(fs::exists(Target(t.kit) + "/VOKNEU.LST"));
  EXPECT_TRUE(fs::exists(t.kit.c + "/VOKFB.BAT")) << "the start batch file";
  if (leftSomething) {
    EXPECT_NE(after.output.find("an earlier run in C:\\VOKFB ended"), std::string::npos)
        << after.output;
    EXPECT_NE(e2e::ReadHostFile(Target(t.kit) + "/INSTALL.LOG").find("unfinished run: "),
              std::string::npos);
  }
  ExpectDatabaseSound(t.kit);
}

// Kills the run at the n-th point of `setting` for n = 1, 2, ... until a run passes
// them all; returns how many points there were.
int KillAtEveryPoint(Trial& t, const std::string& setting) {
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE(setting + "=" + std::to_string(n));
    CopyTree(t.saved, t.kit.c);
    std::map<std::string, std::string> environment = t.environment;
    environment[setting] = std::to_string(n);
    const RunResult killed = e2e::RunProgram(t.program, {.drives = t.kit.Drives(),
                                                         .keys = t.keys,
                                                         .workingDirectory = t.kit.c,
                                                         .environment = environment});
    if (!killed.signalled) {
      EXPECT_EQ(killed.exitCode, 0) << killed.output;
      break;
    }
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    ExpectOldOrNew(PackageFiles(Target(t.kit)), t.old, t.brought);
    ExpectDatabaseSound(t.kit);
    const bool left =
        fs::exists(Target(t.kit) + "/VOKNEU") || fs::exists(Target(t.kit) + "/VOKNEU.LST");
    ExpectTheNextRunCompletes(t, left);
    if (::testing::Test::HasFailure()) break;  // one trial's findings are enough
  }
  return n - 1;
}

// The run without a kill: what the new version leaves in the target.
Files Brought(Trial& t) {
  CopyTree(t.saved, t.kit.c);
  const RunResult run = e2e::RunInstall(t.kit, t.keys, "", t.program.c_str());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return PackageFiles(Target(t.kit));
}

TEST(Staging, AnUpdateKilledAtEveryStepLeavesTheOldOrTheNewFilesAndTheNextRunCompletes) {
  Kit kit = NewKit("update-killed", "update.VFB");
  InstallOldVersion(kit, "update-killed");
  Trial t{kit, VOK_UPDATE_PROGRAM, kUpdateKeys, kit.root + "/saved", {}, {}};
  CopyTree(kit.c, t.saved);
  t.old = PackageFiles(Target(kit));
  ASSERT_EQ(t.old.at("VOKKR.EXE"), Sha256("the old KR program"));
  t.brought = Brought(t);
  ASSERT_FALSE(t.brought.contains("VOKKR.EXE")) << "a program only the old version has goes";
  ASSERT_EQ(t.brought.at("VOKFB.MON"), Sha256("mono\n")) << "unpacked by the decompression";
  ASSERT_EQ(t.brought.at("DECOMP.TXT"), Sha256("new\n"));
  // Every crash point: the copy of each file, the diskette prompt, before and after the
  // decompression, the list of moves, each move and deletion, each batch file.
  EXPECT_GT(KillAtEveryPoint(t, "VOK_CRASH_AT_STEP"), 20);
  // Every write: the record, the copies (the help file in several), the database.
  EXPECT_GT(KillAtEveryPoint(t, "VOK_CRASH_AT_WRITE"), 20);
  // With the durability setting the steps are the same, each committed before the next.
  t.environment = {{"VOK_DURABLE", "1"}};
  EXPECT_GT(KillAtEveryPoint(t, "VOK_CRASH_AT_STEP"), 20);
}

TEST(Staging, AFreshInstallationKilledAtEveryStepLeavesNothingOrAllOfIt) {
  Kit kit = NewKit("install-killed", "INSTALL.VFB");
  Trial t{kit, VOK_INSTALL_PROGRAM, kNewInstallKeys, kit.root + "/saved", {}, {}};
  CopyTree(kit.c, t.saved);
  t.brought = Brought(t);
  EXPECT_GT(KillAtEveryPoint(t, "VOK_CRASH_AT_STEP"), 20);
  EXPECT_GT(KillAtEveryPoint(t, "VOK_CRASH_AT_WRITE"), 10);
}

// The decompression program kills the update while it runs: the unpacked files are
// in the staging folder only.
TEST(Staging, AnUpdateKilledDuringTheDecompressionKeepsTheOldPrograms) {
  Kit kit = NewKit("decompression-killed", "update.VFB");
  InstallOldVersion(kit, "decompression-killed");
  const Files old = PackageFiles(Target(kit));
  const RunResult killed =
      e2e::RunProgram(VOK_UPDATE_PROGRAM, {.drives = kit.Drives(),
                                           .keys = kUpdateKeys,
                                           .workingDirectory = kit.c,
                                           .environment = {{"VOK_TEST_KILL_INSTALLER", "1"}}});
  EXPECT_TRUE(killed.signalled) << killed.output;
  EXPECT_EQ(PackageFiles(Target(kit)), old);
  EXPECT_TRUE(fs::exists(Target(kit) + "/VOKNEU/DECOMP.TXT"));
  const RunResult after = e2e::RunInstall(kit, kUpdateKeys, "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_NE(after.output.find("ended before its copy was complete and ready"), std::string::npos)
      << after.output;
  EXPECT_EQ(e2e::ReadHostFile(Target(kit) + "/VOKFB.EXE"), "the new accounting program");
  EXPECT_FALSE(fs::exists(Target(kit) + "/VOKKR.EXE"));
  ExpectDatabaseSound(kit);
}

// The decompression program fails in an update: nothing moves, the screen says that
// the programs there stay, and the record says the staging was removed.
TEST(Staging, AFailedDecompressionLeavesTheOldProgramsAndSaysSo) {
  Kit kit("unpack-fails");
  kit.File("VOKFB.EXE", "the new accounting program");
  kit.File("VOK.EXE", "#!/bin/sh\nexit 1\n");
  kit.Write("update.VFB");
  InstallOldVersion(kit, "unpack-fails");
  const Files old = PackageFiles(Target(kit));
  const RunResult run = e2e::RunInstall(kit, "<Enter>93<Enter>N<Enter>", "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kProgramFailed)) << run.output;
  e2e::ExpectAt(run.screens.back(), 5, 14, " Die bisherigen Programme bleiben unver\xC3\xA4ndert.");
  EXPECT_EQ(PackageFiles(Target(kit)), old);
  EXPECT_FALSE(fs::exists(Target(kit) + "/VOKNEU"));
  EXPECT_NE(
      e2e::ReadHostFile(Target(kit) + "/INSTALL.LOG").find("stage: ended before all was ready"),
      std::string::npos);
  ExpectDatabaseSound(kit);
}

// A retry after a copy error goes on in the same staging folder: the file copied
// before the failing one is kept, and the run is not taken for an unfinished one.
TEST(Staging, ARetryKeepsWhatTheCopyStagedBefore) {
  Kit kit("retry");
  kit.File("VOKFB.HLP", "the help");
  kit.File("VOKFB.EXE", "the accounting program", 2);  // listed on the first diskette
  kit.Write();
  // The copy error (the file is not on the first diskette), the second diskette put in,
  // and another try.
  const RunResult run = e2e::RunInstall(kit, "<Enter>N<Enter>92<Enter><Swap A><Enter>N<Enter>");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(e2e::Find(run, "Beim Kopieren"), -1);
  EXPECT_EQ(run.output.find("an earlier run"), std::string::npos) << run.output;
  EXPECT_EQ(e2e::ReadHostFile(Target(kit) + "/VOKFB.HLP"), "the help");
  EXPECT_EQ(e2e::ReadHostFile(Target(kit) + "/VOKFB.EXE"), "the accounting program");
  ExpectDatabaseSound(kit);
}

// The user breaks off at the diskette prompt (Ctrl-C, SIGINT): the old installation
// stays whole, the staging folder goes, and the next update completes.
TEST(Staging, ABreakAtTheDiskettePromptKeepsTheOldInstallation) {
  Kit kit = NewKit("break", "update.VFB");
  InstallOldVersion(kit, "break");
  const Files old = PackageFiles(Target(kit));
  const RunResult run = e2e::RunInstall(kit, "<Enter>93<Enter><C-c>", "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.output;
  EXPECT_NE(e2e::Find(run, "Legen Sie bitte die Diskette"), -1) << "stopped at the prompt";
  EXPECT_EQ(PackageFiles(Target(kit)), old);
  EXPECT_FALSE(fs::exists(Target(kit) + "/VOKNEU"));
  const std::string log = e2e::ReadHostFile(Target(kit) + "/INSTALL.LOG");
  EXPECT_NE(log.find("stage: ended before all was ready"), std::string::npos) << log;
  const RunResult after = e2e::RunInstall(kit, kUpdateKeys, "", VOK_UPDATE_PROGRAM);
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_EQ(e2e::ReadHostFile(Target(kit) + "/VOKFB.EXE"), "the new accounting program");
  ExpectDatabaseSound(kit);
}

// The disk fills up while the update copies: with the files' sizes in the
// configuration the copy refuses before it begins and says why; without them the copy
// fails where the disk is full. Either way the user gives up, the old installation is
// whole, and the next update on a disk with room completes.
TEST(Staging, AFullDiskDuringTheCopyKeepsTheOldInstallation) {
  for (const bool sizes : {true, false}) {
    SCOPED_TRACE(sizes ? "sizes in the configuration" : "no sizes");
    const std::string name = std::string("full-") + (sizes ? "sizes" : "nosizes");
    Kit kit = NewKit(name, "update.VFB", 800000);
    if (!sizes) {
      const std::string config = kit.disk1 + "/update.VFB";
      // Empty sizes; a split file's first part never counts towards the whole.
      e2e::WriteHostFile(config, std::regex_replace(e2e::ReadHostFile(config),
                                                    std::regex(R"(([^/]) \([0-9]+\))"), "$1 ()"));
    }
    InstallOldVersion(kit, name);
    const Files old = PackageFiles(Target(kit));
    const std::string after = e2e::MakeTempDir(name + "/after");
    // Room for the old installation and 1.2 MB: enough for the update's free-space
    // question, too little for the new help file's 1.6 MB.
    std::uintmax_t used = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kit.c)) {
      if (entry.is_regular_file()) used += entry.file_size();
    }
    const int kilobytes = int(used / 1024) + 1250;
    // With the sizes the copy stops at its first file; without them in the help file's
    // second part, after the diskette prompt. N gives up.
    const std::string keys =
        sizes ? "<Enter>93<Enter>N<Enter>" : "<Enter>93<Enter><Swap A><Enter>N<Enter>";
    const RunResult run = e2e::RunOnSmallDisk(kit, keys, after, kilobytes, VOK_UPDATE_PROGRAM);
    if (run.exitCode == 125 || run.exitCode == 127) {
      GTEST_SKIP() << "no mount namespace or no unshare here: " << run.output;
    }
    EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kCopyGivenUp)) << run.output;
    const e2e::Screen& error = e2e::ScreenWith(run, "Beim Kopieren");
    const std::string cause = sizes ? " Kein Platz f\xC3\xBCr die neuen Dateien neben der "
                                      "bisherigen Installation."
                                    : " Auf dem Ziellaufwerk ist kein Platz mehr frei.";
    e2e::ExpectAt(error, 5, 15, cause);
    if (sizes) {
      EXPECT_NE(run.output.find("the files still to copy need"), std::string::npos) << run.output;
    }
    EXPECT_EQ(PackageFiles(after + "/VOKFB"), old);
    EXPECT_FALSE(fs::exists(after + "/VOKFB/VOKNEU"));
    CopyTree(after, kit.c);
    const RunResult next = e2e::RunInstall(kit, kUpdateKeys, "", VOK_UPDATE_PROGRAM);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_TRUE(e2e::ReadHostFile(Target(kit) + "/VOKFB.HLP") ==
                std::string(800000, 'h') + std::string(800000, 'i'));
    ExpectDatabaseSound(kit);
  }
}

}  // namespace
