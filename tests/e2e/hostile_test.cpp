// install run headless on what a hostile distribution, answer file or emulator hands
// it: each is refused or ended plainly, never followed into a hang or a write where
// it does not belong.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/kit.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::Kit;

constexpr const char* kPlainRun = "<Enter>N<Enter>92<Enter>N<Enter>";

// SIGTERM while a DOS program runs in the emulator: the run ends at once with 143, and
// the emulator (here one that would wait half a minute) ends with it.
TEST(Hostile, ATerminatingSignalEndsTheRunWhileADosProgramRuns) {
  Kit kit("emulator");
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("VOK.EXE", "MZ" + std::string(62, '\0'));  // a DOS program: it goes to the emulator
  kit.File("VOKFB.VER", Kit::VersionRecord("000"));
  kit.Write();
  const std::string emulator = kit.root + "/dosbox", pidFile = kit.root + "/emulator.pid";
  e2e::WriteHostFile(emulator, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 30\n");
  fs::permissions(emulator, fs::perms::owner_all);
  e2e::RunningProgram run(VOK_INSTALL_PROGRAM, {.drives = kit.Drives(),
                                                .keys = kPlainRun,
                                                .workingDirectory = kit.c,
                                                .environment = {{"VOK_DOSBOX", emulator}}});
  for (int i = 0; i < 1000 && e2e::ReadHostFile(pidFile).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string pid = e2e::ReadHostFile(pidFile);
  ASSERT_FALSE(pid.empty()) << "the emulator never started";
  const auto begin = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  const e2e::RunResult result = run.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.output;
  EXPECT_FALSE(result.signalled) << "a clean end, not the signal's default action";
  EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the emulator was ended too";
  e2e::ExpectDatabasesConsistent(kit.c + "/VOKFB");
}

// A distribution in a folder of the hard disk: a target inside that folder is refused
// as a directory that cannot be created, before anything is made there; a target
// elsewhere on the same drive goes on.
TEST(Hostile, ATargetInsideTheDistributionsFolderIsRefused) {
  Kit kit = e2e::SimpleKit("insidedist");
  const std::string folder = kit.c + "/DIST";
  fs::copy(kit.disk1, folder);
  const auto before = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      names.push_back(entry.path().string());
    }
    return names;
  }();
  const e2e::RunResult run = e2e::RunProgram(
      VOK_INSTALL_PROGRAM, {.drives = "C=" + kit.c,
                            .keys = "<F5>C:\\DIST\\VOKFB<Enter><F5>C:\\VOKFBX<Enter><Esc>",
                            .workingDirectory = folder,
                            .environment = {}});
  EXPECT_EQ(run.exitCode, e2e::Status(e2e::Result::kLeft)) << run.output;
  // C:\VOKFBX, elsewhere on drive C, is taken: the next question comes.
  EXPECT_EQ(e2e::Questions(run), (e2e::States{"17", "5"})) << run.transcript;
  const e2e::Screen& refused = e2e::ScreenWith(run, "kann nicht angelegt werden");
  e2e::ExpectAt(refused, 5, 13, " Das angegebene Verzeichnis kann nicht angelegt werden");
  std::vector<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    after.push_back(entry.path().string());
  }
  EXPECT_EQ(after, before) << "nothing was made in the distribution's folder";
}

}  // namespace
