// Several workstations, each a process of stress_worker, on one database through the
// shared lock service (the first to come creates it); afterwards the file passes the
// structural check and holds exactly the records the workstations reported, each as
// last written. Also: a workstation killed while it holds the engine-wide lock stops
// the others only until it is gone; one killed in the middle of a change leaves it to
// the others to undo, and they go on; and a kill in the middle of a node split is
// undone whole when the record operation is one unit.
//
// Settings for a longer run by hand: VOK_STRESS_WORKERS (8), VOK_STRESS_OPERATIONS
// (1000 each), VOK_STRESS_SEED. VOK_LOCKS is passed to the workers as it is set
// ("none": no locks at all, which the check is expected to catch); unset, they share
// a lock file of the test's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/check.h"
#include "fixture.h"
#include "stress_check.h"
#include "stress_record.h"
#include "tests/support/child.h"
#include "workstation.h"

namespace db_test {
namespace {

using stress::Reports;

using Clock = std::chrono::steady_clock;

int Setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value == nullptr ? otherwise : std::atoi(value);
}

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartMachine(testsupport::MachineOn(dir_.path()));
    const char* locks = std::getenv("VOK_LOCKS");
    locks_ = locks != nullptr ? locks : (dir_.path() / "locks").string();
  }

  pid_t Spawn(int id, int workers, int operations, bool park, int crashAtWrite = 0) {
    const std::string seed = std::to_string(Setting("VOK_STRESS_SEED", 1) * 1000 + id);
    const std::vector<std::string> args = {
        STRESS_WORKER,           dir_.path().string(),       std::to_string(id),
        std::to_string(workers), std::to_string(operations), seed,
        park ? "park" : "run"};
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      setenv("VOK_LOCKS", locks_.c_str(), 1);
      if (crashAtWrite > 0) setenv("VOK_CRASH_AT_WRITE", std::to_string(crashAtWrite).c_str(), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  std::string ReportText(int id) const {
    return ReadHostFile(dir_.path() / ("report-" + std::to_string(id)));
  }

  Reports Replay(int workers) const { return stress::Replay(dir_.path(), workers); }
  void CheckFile(const Reports& reports) { stress::CheckFile(dir_.path(), reports); }
  // After worker 0 was killed: the others ended well, worker 0 never reported its end,
  // and the file (its journal too) holds every change that was reported.
  void ExpectTheOthersWentOn(const std::vector<int>& status, int workers) {
    for (int id = 1; id < workers; ++id) {
      EXPECT_EQ(status[std::size_t(id)], 0)
          << "worker " << id << (status[std::size_t(id)] < 0 ? " hangs" : "");
    }
    const Reports reports = Replay(workers);
    for (const std::string& c : reports.complaints) ADD_FAILURE() << c;
    EXPECT_FALSE(reports.ended[0]);
    CheckFile(reports);
  }

  TempDir dir_;
  std::string locks_;
};

TEST_F(StressTest, WorkstationsKeepEveryRecordWhole) {
  const int workers = Setting("VOK_STRESS_WORKERS", 8);
  const int operations = Setting("VOK_STRESS_OPERATIONS", 1000);
  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int id = 0; id < workers; ++id) pids.push_back(Spawn(id, workers, operations, false));
  const auto status =
      testsupport::WaitForAll(pids, std::chrono::seconds(60 + workers * operations / 20));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int id = 0; id < workers; ++id) {
    EXPECT_EQ(status[std::size_t(id)], 0) << "worker " << id << (status[id] < 0 ? " hangs" : "");
  }
  const Reports reports = Replay(workers);
  for (const std::string& c : reports.complaints) ADD_FAILURE() << c;
  std::printf("%d processes, %d operations each (%ld changes), %.1f s, locks: %s\n", workers,
              operations, reports.changes, seconds, locks_.c_str());
  CheckFile(reports);
}

TEST_F(StressTest, KilledWorkstationLeavesNoLockBehind) {
  const int workers = 6;
  const int operations = 150;
  std::vector<pid_t> pids;
  for (int id = 0; id < workers; ++id) pids.push_back(Spawn(id, workers, operations, id == 0));
  const auto parkedBy = Clock::now() + std::chrono::seconds(60);
  while (ReportText(0).find("P\n") == std::string::npos && Clock::now() < parkedBy) usleep(5000);
  ASSERT_NE(ReportText(0).find("P\n"), std::string::npos) << "worker 0 did not park";
  // With the engine-wide lock held by worker 0 the others stop within an operation.
  usleep(400 * 1000);
  std::vector<std::string> before;
  for (int id = 1; id < workers; ++id) before.push_back(ReportText(id));
  usleep(300 * 1000);
  for (int id = 1; id < workers; ++id) {
    EXPECT_EQ(ReportText(id), before[std::size_t(id - 1)]) << "worker " << id << " went on";
  }
  kill(pids[0], SIGKILL);
  const auto status = testsupport::WaitForAll(pids, std::chrono::seconds(120));
  EXPECT_EQ(status[0], 128 + SIGKILL);
  ExpectTheOthersWentOn(status, workers);
}

// A workstation that dies in the middle of a change (at one of its writes, chosen by
// the seed) leaves its journal behind; the others undo it at their next step and go
// on, and the file holds every change that was reported, the dead one's last either
// whole or not at all.
TEST_F(StressTest, WorkstationKilledInTheMiddleOfAChange) {
  const int workers = 6;
  const int operations = 300;
  std::mt19937 rng(unsigned(Setting("VOK_STRESS_SEED", 1)));
  const int crashAt = std::uniform_int_distribution<int>(100, 400)(rng);
  std::vector<pid_t> pids;
  for (int id = 0; id < workers; ++id) {
    pids.push_back(Spawn(id, workers, operations, false, id == 0 ? crashAt : 0));
  }
  const auto status = testsupport::WaitForAll(pids, std::chrono::seconds(120));
  EXPECT_EQ(status[0], 128 + SIGKILL) << "at write " << crashAt;
  ExpectTheOthersWentOn(status, workers);  // the journal too: the others have undone it
}

// Six workstations of which one or two are killed from outside, at moments the seed
// picks, while the rest go on: none of those that live ever reads a record no one
// wrote, and the file holds every change that was reported, the dead ones' last ones
// whole or not at all. VOK_STRESS_SEED picks the victims and how far each gets; a soak
// of many seeds, outside CI, is tests/database/outside_kill_soak.sh.
TEST_F(StressTest, WorkstationsKilledFromOutsideWhileTheOthersGoOn) {
  const int workers = 6;
  const int operations = Setting("VOK_STRESS_OPERATIONS", 800);
  std::mt19937 rng(unsigned(Setting("VOK_STRESS_SEED", 1)));
  const int victims = 1 + std::uniform_int_distribution<int>(0, 1)(rng);
  std::vector<pid_t> pids;
  for (int id = 0; id < workers; ++id) pids.push_back(Spawn(id, workers, operations, false));
  std::vector<bool> killed(workers, false);
  // Each victim is killed once its report has grown to a length the seed picks.
  for (int v = 0; v < victims; ++v) {
    const int id = std::uniform_int_distribution<int>(0, workers - 1)(rng);
    const std::size_t lines = std::size_t(std::uniform_int_distribution<int>(20, 400)(rng));
    const auto until = Clock::now() + std::chrono::seconds(30);
    auto count = [&] {
      const std::string text = ReportText(id);
      return std::size_t(std::count(text.begin(), text.end(), '\n'));
    };
    while (count() < lines && Clock::now() < until) usleep(200);
    kill(pids[std::size_t(id)], SIGKILL);
    killed[std::size_t(id)] = true;
  }
  const auto status = testsupport::WaitForAll(pids, std::chrono::seconds(120));
  int died = 0;
  for (int id = 0; id < workers; ++id) {
    const int s = status[std::size_t(id)];
    if (killed[std::size_t(id)] && s == 128 + SIGKILL) {
      ++died;
      continue;
    }
    EXPECT_EQ(s, 0) << "worker " << id << ":\n" << ReportText(id);
  }
  EXPECT_GT(died, 0) << "the kills came after the work";
  const Reports reports = Replay(workers);
  for (const std::string& c : reports.complaints) ADD_FAILURE() << c;
  // A victim killed after the others had ended left its change to the next program.
  headless::Settings next = testsupport::MachineOn(dir_.path());
  next.locks = locks_;
  OpenAndCloseAsTheNextProgram(next);
  CheckFile(reports);
}

// The record operation whose insertion splits a leaf for the first time after the
// root's own split, found on a scratch file built the same way: after it the root has
// three children.
int FirstLeafSplit(bool unit) {
  dos::File f;
  db::RecordTypeDesc st;
  if (!db::DbCreate(f, "SCOUT")) return -1;
  db::DbOpenType(f, st, "ST", 30);
  int split = -1;
  for (int n = 0; n < 1000 && split < 0; ++n) {
    const auto rec = MakeRecord(stress::Key(1, n), 30);
    if (unit) db::DbBeginUnit();
    if (!db::DbAllocate(f, st)) break;
    db::DbInsertKey(f, st, 1, db::RecordKey(rec), st.positions[0]);
    db::DbWrite(f, st, rec);
    if (unit) db::DbEndUnit();
    db::Block root;
    const db::KeyCursor* x = db::GetCursor(f, st, 1);
    if (x != nullptr && db::ReadBlock(f, x->root, root) && db::IsInner(root) &&
        db::EntryCount(root) >= 2) {
      split = n;
    }
  }
  db::DbCloseType(st);
  db::DbClose(f);
  return split;
}

// A workstation killed in a leaf split, in the middle of writing the blocks of the
// change back. When the record operation is one unit, the next workstation finds the
// file as before the operation; when each engine call is a unit of its own, the split
// is undone whole, but the allocation before it stays: a record no key reaches.
TEST_F(StressTest, KillInTheMiddleOfASplit) {
  struct Case {
    const char* why;
    bool unit;
    std::size_t findings;
  };
  const std::vector<Case> cases = {
      {"one unit", true, 0},
      {"engine calls one by one", false, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.path() / "VOKFB");
    std::filesystem::remove(dir_.path() / "VOKFB.JNL");
    std::filesystem::remove(dir_.path() / "SCOUT");
    std::filesystem::remove(dir_.path() / "SCOUT.JNL");
    headless::Settings settings = testsupport::MachineOn(dir_.path());
    settings.locks = (dir_.path() / "locks").string();
    Workstation victim(settings, [unit = c.unit](Workstation& self) {
      const int split = FirstLeafSplit(unit);
      if (split < 0) return 4;
      dos::File f;
      db::RecordTypeDesc st;
      if (!db::DbOpen(f, "VOKFB") && !db::DbCreate(f, "VOKFB")) return 1;
      db::DbOpenType(f, st, "ST", 30);
      // From the split's insertion on: the second block write of the file.
      bool armed = false;
      int writes = 0;
      headless::SetFileChangeObserver([&](const headless::FileChange& change) {
        if (armed && change.file == "VOKFB" && ++writes == 2) raise(SIGKILL);
      });
      for (int n = 0; n < 1000; ++n) {
        const auto rec = MakeRecord(stress::Key(1, n), 30);
        if (unit) db::DbBeginUnit();
        if (!db::DbAllocate(f, st)) return 2;
        armed = n == split;
        db::DbInsertKey(f, st, 1, db::RecordKey(rec), st.positions[0]);
        db::DbWrite(f, st, rec);
        if (unit) db::DbEndUnit();
        self.Send('a');
      }
      return 3;
    });
    int added = 0;
    while (victim.Await('a', 5000)) ++added;
    ASSERT_EQ(victim.Wait(60000), 128 + SIGKILL) << c.why;
    EXPECT_FALSE(db::CheckJournal("VOKFB").empty()) << c.why << ": left unfinished";
    headless::Start(settings);
    db::DbInit();
    dos::File f;
    ASSERT_TRUE(db::DbOpen(f, "VOKFB")) << "the file-name lock went with the victim";
    db::RecordTypeDesc st;
    db::DbOpenType(f, st, "ST", 30);
    for (int n = 0; n < added; ++n) {
      EXPECT_TRUE(db::DbFind(f, st, 1, stress::Key(1, n))) << c.why << ": record " << n;
    }
    EXPECT_FALSE(db::DbFind(f, st, 1, stress::Key(1, added))) << c.why << ": the one killed";
    db::DbCloseType(st);
    const db::CheckReport check = db::CheckDatabase(f);
    db::DbClose(f);
    db::DbShutdown();
    std::string findings;
    for (const std::string& line : check.findings) findings += line + "\n";
    EXPECT_EQ(check.findings.size(), c.findings) << c.why << ":\n" << findings;
    if (c.findings > 0) {
      EXPECT_NE(findings.find("not reached from any key"), std::string::npos) << findings;
    }
    EXPECT_TRUE(db::CheckJournal("VOKFB").empty()) << c.why << ": undone at the open";
  }
}

}  // namespace
}  // namespace db_test
