// Child processes of a test: one that talks with it through two pipes (the parent
// writes what the child reads, the child writes what the parent reads), the exit
// status of a child, and waiting for children up to a deadline.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace testsupport {

struct ChildEnds {
  pid_t pid = -1;
  int in = -1;   // the parent's end that reads what the child writes
  int out = -1;  // the parent's end that writes what the child reads
};

// Forks; the child runs `body` with its own two ends (it reads from the first, writes
// to the second) and ends with its result as exit status. Aborts when no pipe or
// process can be had, since no test could go on.
inline ChildEnds ForkWithPipes(const std::function<int(int in, int out)>& body) {
  int down[2];
  int up[2];
  if (pipe(down) != 0 || pipe(up) != 0) std::abort();
  ChildEnds ends;
  ends.pid = fork();
  if (ends.pid < 0) std::abort();
  if (ends.pid == 0) {
    close(down[1]);
    close(up[0]);
    _exit(body(down[0], up[1]));
  }
  close(down[0]);
  close(up[1]);
  ends.in = up[0];
  ends.out = down[1];
  return ends;
}

// The exit status of an ended child as a shell gives it: its own, or 128 + the signal
// that ended it.
inline int ExitStatus(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Ends the child at once and waits for it, so that it leaves no zombie.
inline void KillAndWait(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Waits for every child of `pids` until `limit` has passed; their exit statuses in
// order, -1 for each that still ran then (it is killed).
inline std::vector<int> WaitForAll(const std::vector<pid_t>& pids,
                                   std::chrono::milliseconds limit) {
  std::vector<int> status(pids.size(), -1);
  std::size_t left = pids.size();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (left > 0 && std::chrono::steady_clock::now() < end) {
    for (std::size_t i = 0; i < pids.size(); ++i) {
      int s = 0;
      if (status[i] != -1 || waitpid(pids[i], &s, WNOHANG) != pids[i]) continue;
      status[i] = ExitStatus(s);
      --left;
    }
    usleep(5000);
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (status[i] == -1) KillAndWait(pids[i]);
  }
  return status;
}

}  // namespace testsupport
