// The worker thread: a queue of jobs under one mutex, one condition for "a job is
// given" and one for "a job is done".
#include "platform/worker.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace worker {
namespace {

// Made once and never destroyed: the thread may still wait for jobs while the program
// exits, and must not meet a queue that the exit has torn down.
struct Queue {
  std::mutex mutex;
  std::condition_variable given;
  std::condition_variable done;
  std::deque<std::function<void()>> jobs;
  std::size_t open = 0;  // given and not yet done, the running one included
};

Queue* queue = nullptr;

void Serve(Queue* q) {
  std::unique_lock lock(q->mutex);
  for (;;) {
    q->given.wait(lock, [q] { return !q->jobs.empty(); });
    std::function<void()> job = std::move(q->jobs.front());
    q->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    --q->open;
    q->done.notify_all();
  }
}

// The thread inherits the signal mask of the thread that makes it: the stop signals
// are blocked around its start, so that none can ever be delivered to it.
void StartThread(Queue* q) {
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  std::thread(Serve, q).detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void Give(std::function<void()> job) {
  if (queue == nullptr) {
    queue = new Queue;
    StartThread(queue);
  }
  {
    const std::lock_guard lock(queue->mutex);
    queue->jobs.push_back(std::move(job));
    ++queue->open;
  }
  queue->given.notify_one();
}

void WaitUntilAtMost(std::size_t jobs) {
  if (queue == nullptr) return;
  std::unique_lock lock(queue->mutex);
  queue->done.wait(lock, [jobs] { return queue->open <= jobs; });
}

void WaitUntilDone() {
  WaitUntilAtMost(0);
}

}  // namespace worker
