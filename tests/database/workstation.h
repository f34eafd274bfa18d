// Workstations in child processes for the lock and crash tests: each is a fork of the
// test that starts a machine of its own on the same drive C and the same lock file,
// runs a body and ends with the body's result as exit status. Parent and child pass
// one-letter signals through two pipes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "database/engine.h"
#include "platform/headless.h"
#include "tests/support/child.h"
#include "tests/support/machine.h"

namespace db_test {

class Workstation {
 public:
  using Body = std::function<int(Workstation& self)>;

  Workstation(const headless::Settings& settings, const Body& body) {
    const testsupport::ChildEnds ends = testsupport::ForkWithPipes([&](int in, int out) {
      in_ = in;
      out_ = out;
      return Run(settings, body);
    });
    pid_ = ends.pid;
    in_ = ends.in;
    out_ = ends.out;
  }
  ~Workstation() {
    Kill();
    close(in_);
    close(out_);
  }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  void Send(char signal) {
    if (write(out_, &signal, 1) != 1) std::abort();
  }
  // True when the other side sent `signal` within the time.
  bool Await(char signal, int milliseconds = 10000) {
    pollfd p{in_, POLLIN, 0};
    char got = 0;
    return poll(&p, 1, milliseconds) == 1 && read(in_, &got, 1) == 1 && got == signal;
  }
  // The child's exit status, or -1 when it had not ended within the time (it is
  // killed then).
  int Wait(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return testsupport::ExitStatus(status);
      }
      if (std::chrono::steady_clock::now() > end) break;
      usleep(2000);
    }
    Kill();
    return -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    testsupport::KillAndWait(pid_);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  int Run(const headless::Settings& settings, const Body& body) {
    try {
      headless::Start(settings);
      headless::ThrowOnHalt();
      db::DbInit();
      return body(*this);
    } catch (const headless::Halted& halted) {
      return halted.exitCode;  // the program ended, with the run time's report for instance
    } catch (...) {
      return 98;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// The next program's start on the database VOKFB of `machine`: its opening looks at the
// journal and undoes a change that a program left unfinished. `when` names the moment
// in a failure.
inline void OpenAndCloseAsTheNextProgram(const headless::Settings& machine,
                                         const std::string& when = "") {
  testsupport::StartMachine(machine);
  db::DbInit();
  dos::File f;
  ASSERT_TRUE(db::DbOpen(f, "VOKFB")) << when;
  db::DbClose(f);
  db::DbShutdown();
}

// The id of a process that runs: the test's parent, on this machine and boot, as the
// owner field of a journal written here names its owner.
inline std::string LiveOwner(const std::string& deadOwner) {
  std::ifstream in("/proc/" + std::to_string(getppid()) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field, start;
  for (int i = 0; i < 20 && rest >> field; ++i) start = field;
  std::istringstream words(deadOwner);
  std::string host, boot;
  words >> host >> boot;
  return host + " " + boot + " " + std::to_string(getppid()) + " " + start;
}

// Runs `body` in a workstation that kills itself at its first, second, ... write to a
// record file (headless::Settings::crashAtWrite), until one run ends by itself, and
// lets `afterKill` look at the files after each kill. Returns the number of writes the
// body makes, -1 (with a failure) when a run ends otherwise.
inline int KillAtEveryWrite(headless::Settings settings, const Workstation::Body& body,
                            const std::function<void(int write)>& afterKill) {
  for (int n = 1; n < 100000; ++n) {
    settings.crashAtWrite = n;
    Workstation child(settings, body);
    const int status = child.Wait(60000);
    if (status == 0) return n - 1;
    EXPECT_EQ(status, 128 + SIGKILL) << "write " << n;
    if (status != 128 + SIGKILL) return -1;
    afterKill(n);
  }
  ADD_FAILURE() << "the body never ended";
  return -1;
}

// As KillAtEveryWrite, with the first, second, ... write failing with a disk write
// error instead (headless::Settings::failAtWrite): each run that meets its failing
// write ends with the run time's I/O error report (runtime::kRunError, 2), and
// `afterFailure` looks at the files. Returns the number of writes the body makes.
inline int FailAtEveryWrite(headless::Settings settings, const Workstation::Body& body,
                            const std::function<void(int write)>& afterFailure) {
  constexpr int kReported = 2;
  for (int n = 1; n < 100000; ++n) {
    settings.failAtWrite = n;
    Workstation child(settings, body);
    const int status = child.Wait(60000);
    if (status == 0) return n - 1;
    EXPECT_EQ(status, kReported) << "write " << n;
    if (status != kReported) return -1;
    afterFailure(n);
  }
  ADD_FAILURE() << "the body never ended";
  return -1;
}

}  // namespace db_test
