// A child process of a test that talks with it through two pipes: the parent writes
// what the child reads, the child writes what the parent reads.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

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

}  // namespace testsupport
