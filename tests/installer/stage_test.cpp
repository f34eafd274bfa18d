// The move into place in process, with the durability setting: what reaches the disk
// before what. Every staged file and folder is committed before the list of moves is
// renamed whole, the list before the first move, each move's folders before the next
// move, and the list goes only after the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "installer/record.h"
#include "installer/stage.h"
#include "platform/headless.h"
#include "tests/e2e/program_run.h"
#include "tests/support/machine.h"

namespace {

namespace fs = std::filesystem;
using headless::FileChange;

// "kind name" for each change, in order ("rename VOKFB.EXE", "commit-dir VOKFB").
std::vector<std::string> Moves(bool durable, const std::string& c) {
  headless::Settings settings = testsupport::MachineOn(c);
  settings.durable = durable;
  testsupport::StartMachine(settings);
  e2e::WriteHostFile(c + "/VOKFB/VOKFB.EXE", "old program");
  e2e::WriteHostFile(c + "/VOKFB/VOKKR.EXE", "a program only the old version has");
  installer::state = installer::State{};
  installer::state.TargetDirectory = "C:\\VOKFB";
  installer::record::Begin("update");
  EXPECT_TRUE(installer::stage::Begin());
  e2e::WriteHostFile(c + "/VOKFB/VOKNEU/VOKFB.EXE", "new program");
  e2e::WriteHostFile(c + "/VOKFB/VOKNEU/HILFE/VOKFB.HLP", "new help");
  std::vector<std::string> changes;
  headless::SetFileChangeObserver([&changes](const FileChange& change) {
    static const char* const kKinds[] = {"write", "cut", "commit", "rename", "commit-dir"};
    changes.push_back(std::string(kKinds[change.kind]) + " " + change.file);
  });
  EXPECT_TRUE(installer::stage::MoveIntoPlace());
  installer::stage::Finish();
  headless::SetFileChangeObserver(nullptr);
  EXPECT_EQ(e2e::ReadHostFile(c + "/VOKFB/VOKFB.EXE"), "new program");
  EXPECT_EQ(e2e::ReadHostFile(c + "/VOKFB/HILFE/VOKFB.HLP"), "new help");
  EXPECT_FALSE(fs::exists(c + "/VOKFB/VOKKR.EXE"));
  EXPECT_FALSE(fs::exists(c + "/VOKFB/VOKNEU"));
  EXPECT_FALSE(fs::exists(c + "/VOKFB/VOKNEU.LST"));
  return changes;
}

TEST(StageDurable, EveryMoveIsOnTheDiskBeforeTheNextStep) {
  const std::string c = e2e::MakeTempDir("durable/C");
  const std::vector<std::string> expected = {
      // The staged files and their folders, then the list, whole, under its own name.
      "commit VOKFB.HLP", "commit VOKFB.EXE", "commit-dir VOKNEU", "commit-dir HILFE",
      // (a file created and committed has its directory entry committed with it)
      "write VOKNEU.TMP", "commit VOKNEU.TMP", "rename VOKNEU.LST", "commit-dir VOKFB",
      // Each move with the folders of both of its names, a folder it makes first.
      "commit-dir VOKFB", "rename VOKFB.HLP", "commit-dir HILFE", "commit-dir HILFE",
      "rename VOKFB.EXE", "commit-dir VOKFB", "commit-dir VOKNEU"};
  EXPECT_EQ(Moves(true, c), expected);
}

TEST(StageDurable, WithoutTheSettingNothingIsCommitted) {
  const std::string c = e2e::MakeTempDir("plain/C");
  const std::vector<std::string> changes = Moves(false, c);
  EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                          [](const std::string& s) { return s.starts_with("commit"); }),
            0);
  const auto rename = std::find(changes.begin(), changes.end(), "rename VOKNEU.LST");
  EXPECT_NE(rename, changes.end()) << "the list is still renamed whole";
}

}  // namespace
