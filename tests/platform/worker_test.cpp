// The worker thread: jobs in the order given, their results seen after the waits, a
// bounded number of jobs open, and the stop signals kept away from it.
#include "platform/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <vector>

namespace {

TEST(WorkerTest, JobsRunInOrderAndTheirResultsAreSeenAfterTheWait) {
  std::vector<int> done;
  for (int i = 0; i < 1000; ++i) worker::Give([&done, i] { done.push_back(i); });
  worker::WaitUntilDone();
  ASSERT_EQ(done.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(done[static_cast<std::size_t>(i)], i);
}

TEST(WorkerTest, WaitingForAtMostNLeavesNoMoreOpen) {
  std::atomic<int> finished = 0;
  std::atomic<bool> release = false;
  worker::Give([&] {
    while (!release) {
    }
    ++finished;
  });
  for (int i = 0; i < 3; ++i) worker::Give([&] { ++finished; });
  release = true;
  worker::WaitUntilAtMost(1);
  EXPECT_GE(finished.load(), 3) << "at most one of the four jobs may still be open";
  worker::WaitUntilDone();
  EXPECT_EQ(finished.load(), 4);
}

TEST(WorkerTest, TheStopSignalsAreBlockedOnTheWorkerThread) {
  sigset_t mask;
  sigemptyset(&mask);
  worker::Give([&mask] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); });
  worker::WaitUntilDone();
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
    EXPECT_EQ(sigismember(&mask, signal), 1) << "signal " << signal;
  }
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGTERM), 0) << "the caller's mask is as it was";
}

}  // namespace
