// The engine's stress workers (tests/database/stress_worker.cpp) split over two
// machines on one database on the GlusterFS volume in its database profile: all of
// them together; one killed in the middle of a change on one machine while the others
// go on on both; one whose machine is cut off from the network while it holds the
// engine-wide lock in the middle of a change, and which writes nothing more when its
// link comes back. No lock setting: the workers meet in the lock file beside the
// database. Each ends with the structural check and every reported record as
// last written, looked at in the server's brick once every machine has finished.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/database/stress_check.h"
#include "tests/machines/testbed.h"
#include "tests/support/host_files.h"

namespace {

using machines::Outcome, machines::TestBed;
using Clock = std::chrono::steady_clock;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bed_.Skipped()) GTEST_SKIP() << bed_.Why();
    ASSERT_TRUE(bed_.Ready());
  }

  std::string Dir() const { return bed_.Share(machines::kDatabaseProfile); }
  std::string Brick() const { return bed_.Brick(machines::kDatabaseProfile); }

  pid_t Worker(int machine, int id, int workers, int operations, const std::string& mode = "run",
               std::map<std::string, std::string> env = {}) {
    return bed_.Start(machine,
                      {STRESS_WORKER, Dir(), std::to_string(id), std::to_string(workers),
                       std::to_string(operations), std::to_string(1000 + id), mode},
                      env, Dir());
  }

  void ExpectEnded(const std::vector<Outcome>& outcomes, std::size_t from) {
    for (std::size_t i = from; i < outcomes.size(); ++i) {
      EXPECT_EQ(outcomes[i].status, 0) << "worker " << i << ":\n" << outcomes[i].output;
    }
  }

  TestBed bed_{2};
};

// Every read of another workstation's record sees it whole: on a network file system
// every read takes the engine-wide lock, which waits for a change being written back.
TEST_F(Engine, WorkstationsOnTwoMachinesKeepEveryRecordWhole) {
  const int workers = 8;
  std::vector<pid_t> pids;
  for (int id = 0; id < workers; ++id) {
    pids.push_back(Worker(1 + id % 2, id, workers, 150, "run", {}));
  }
  ExpectEnded(bed_.Wait(pids, std::chrono::seconds(240)), 0);
  const stress::Reports reports = stress::Replay(Brick(), workers);
  for (const std::string& c : reports.complaints) ADD_FAILURE() << c;
  EXPECT_GT(reports.changes, workers * 50);
  stress::CheckFile(Brick(), reports);
}

// Worker 0 on machine 1 dies at one of its writes; the others, on both machines, find
// its journal beside the database, undo its change once its locks are gone (a process
// of their own machine with the same process ID is not it) and go on. A read takes the
// engine-wide lock, so it undoes the dead one's half-written change before it looks:
// every record it reads is whole, and so is the file.
TEST_F(Engine, AWorkstationKilledInTheMiddleOfAChangeOnOneMachine) {
  const int workers = 6;
  std::vector<pid_t> pids;
  pids.push_back(Worker(1, 0, workers, 200, "run", {{"VOK_CRASH_AT_WRITE", "150"}}));
  for (int id = 1; id < workers; ++id) {
    pids.push_back(Worker(1 + id % 2, id, workers, 200, "run", {}));
  }
  const std::vector<Outcome> outcomes = bed_.Wait(pids, std::chrono::seconds(240));
  EXPECT_EQ(outcomes[0].status, 128 + SIGKILL) << outcomes[0].output;
  ExpectEnded(outcomes, 1);
  const stress::Reports reports = stress::Replay(Brick(), workers);
  for (const std::string& c : reports.complaints) ADD_FAILURE() << c;
  EXPECT_FALSE(reports.ended[0]);
  stress::CheckFile(Brick(), reports);
}

// Machine 1 is cut off while its worker holds the engine-wide lock in the middle of a
// change. The workers of machine 2 go on once the server has given up machine 1 and
// its locks; when the link is back and the worker goes on, it finds its lock lost and
// ends with the run time's error, and the database stays as the others left it.
TEST_F(Engine, AMachineCutOffWhileItHoldsTheLockWritesNothingWhenItComesBack) {
  const int workers = 4;
  std::vector<pid_t> pids;
  pids.push_back(Worker(1, 0, workers, 100, "pause"));
  for (int id = 1; id < workers; ++id) pids.push_back(Worker(2, id, workers, 100));
  const auto pausedBy = Clock::now() + std::chrono::seconds(120);
  while (stress::ReadReport(Brick(), 0).find("P\n") == std::string::npos &&
         Clock::now() < pausedBy) {
    usleep(20000);
  }
  ASSERT_NE(stress::ReadReport(Brick(), 0).find("P\n"), std::string::npos) << "no pause";
  ASSERT_TRUE(bed_.Cut(1));
  const std::vector<Outcome> others =
      bed_.Wait({pids.begin() + 1, pids.end()}, std::chrono::seconds(180));
  ExpectEnded(others, 0);
  const std::string database = Brick() + "/VOKFB";
  const std::string before = testsupport::ReadHostFile(database);
  const std::string journalBefore = testsupport::ReadHostFile(database + ".JNL");
  ASSERT_TRUE(bed_.Mend(1));
  ASSERT_EQ(bed_.Run(2, {"touch", Dir() + "/resume-0"}).status, 0);
  const Outcome back = bed_.Wait({pids[0]}, std::chrono::seconds(120))[0];
  EXPECT_NE(back.status, 0) << back.output;
  EXPECT_NE(back.output.find("Runtime error"), std::string::npos) << back.output;
  EXPECT_TRUE(testsupport::ReadHostFile(database) == before)
      << "the machine that came back wrote to the database";
  EXPECT_TRUE(testsupport::ReadHostFile(database + ".JNL") == journalBefore)
      << "it wrote its journal";
  const stress::Reports reports = stress::Replay(Brick(), workers);
  for (const std::string& c : reports.complaints) ADD_FAILURE() << c;
  stress::CheckFile(Brick(), reports);
}

}  // namespace
