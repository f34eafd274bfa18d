// A second thread for work that the program hands off while it goes on with its own:
// jobs run one after another, in the order they were given. The thread has SIGHUP,
// SIGTERM and SIGINT blocked, so that they always reach the main thread, whose stop
// points end the program as before; the end of the program (runtime::Halt) waits for
// the job under way and those given before it.
#pragma once

#include <cstddef>
#include <functional>

namespace worker {

// Hands `job` to the worker thread, which is started at the first call. Whatever the
// caller wrote before the call is seen by the job.
void Give(std::function<void()> job);

// Returns once at most `jobs` of those given are not yet done: a caller that cycles
// through n buffers waits with n - 1 before it fills the next, which the oldest job had.
void WaitUntilAtMost(std::size_t jobs);

// Returns once every job given is done; whatever the jobs wrote is then seen by the
// caller. At once when no job was ever given.
void WaitUntilDone();

}  // namespace worker
