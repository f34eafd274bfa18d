// Drives testbed.sh for the tests: up in the constructor, down in the destructor, and
// programs started on a machine through its `run` command.
#include "tests/machines/testbed.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child.h"
#include "tests/support/host_files.h"
#include "tests/support/shell.h"

namespace machines {
namespace {

using testsupport::ShellQuoted;

// The script's exit status for a host that cannot run the test bed; the constructor turns it into
// a skip instead of a failure.
constexpr int kCannotRunHere = 77;

}  // namespace

// Leaves the bed ready, skipped or failed. Once state_ is set the destructor runs "down", also
// after a skip or a failed "up"; an empty state_ means there is nothing to take down.
TestBed::TestBed(int machines) {
  char pattern[] = "/tmp/vok-testbed-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    why_ = "no temporary folder";
    ADD_FAILURE() << why_;
    return;
  }
  state_ = pattern;
  setenv("TESTBED_OWNER", std::to_string(getpid()).c_str(), 1);
  std::string output;
  const int status = Script({"up", state_, std::to_string(machines)}, output);
  if (status == kCannotRunHere) {
    skipped_ = true;
    why_ = output;
    return;
  }
  ready_ = status == 0;
  if (!ready_) ADD_FAILURE() << "the test bed did not come up:\n" << output;
}

TestBed::~TestBed() {
  if (state_.empty()) return;
  std::string output;
  if (Script({"down", state_}, output) != 0) ADD_FAILURE() << "test bed down: " << output;
  // The error code form does not throw when a file cannot be removed, which matters in a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(state_, ignored);
}

// The line goes through a shell, so each word is quoted. Both output streams are appended to
// output. A script that could not be started or was ended by a signal gives -1, which is neither
// success nor the skip status.
int TestBed::Script(const std::vector<std::string>& words, std::string& output) const {
  std::string command = ShellQuoted(TESTBED_SCRIPT);
  for (const std::string& w : words) command += " " + ShellQuoted(w);
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TestBed::Share(const std::string& volume) const {
  return state_ + "/share/" + volume;
}

std::string TestBed::Brick(const std::string& volume) const {
  return state_ + "/bricks/" + volume;
}

pid_t TestBed::Start(int machine, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment,
                     const std::string& cwd) {
  // The counter gives each program a file of its own, so programs running at once do not mix their
  // output.
  const std::string output = state_ + "/output-" + std::to_string(++started_);
  std::vector<std::string> words = {TESTBED_SCRIPT, "run", state_, std::to_string(machine)};
  words.insert(words.end(), argv.begin(), argv.end());
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(output.c_str(), "w", stdout);
    // Standard error shares the open file with standard output, so the two keep their order and do
    // not overwrite each other.
    if (out == nullptr || dup2(fileno(stdout), 2) < 0) _exit(126);
    // Set in the child only, so the test's own environment and later programs stay as they were.
    setenv("TESTBED_CWD", cwd.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
    // test process.
    _exit(127);
  }
  if (pid > 0) outputs_[pid] = output;
  return pid;
}

// Outcomes come in the order of pids. Each output entry is dropped once read, as the system may
// give the process ID out again.
std::vector<Outcome> TestBed::Wait(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  const std::vector<int> status = testsupport::WaitForAll(pids, limit);
  std::vector<Outcome> outcomes(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    outcomes[i].status = status[i];
    outcomes[i].output = testsupport::ReadHostFile(outputs_[pids[i]]);
    outputs_.erase(pids[i]);
  }
  return outcomes;
}

Outcome TestBed::Run(int machine, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment, const std::string& cwd,
                     std::chrono::seconds limit) {
  return Wait({Start(machine, argv, environment, cwd)}, limit)[0];
}

namespace {

// The children of a process, as the process table lists them.
std::vector<pid_t> Children(pid_t pid) {
  std::istringstream list(testsupport::ReadHostFile("/proc/" + std::to_string(pid) + "/task/" +
                                                    std::to_string(pid) + "/children"));
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// The process is stopped first so that it cannot start another child while its children are
// listed. They are killed before it, because children of a dead parent move to another one and
// would no longer be found here.
void KillTree(pid_t pid) {
  kill(pid, SIGSTOP);
  for (const pid_t child : Children(pid)) KillTree(child);
  kill(pid, SIGKILL);
}

}  // namespace

// The process ID from Start is that of the script, with the program below it, so the whole tree
// has to go. Wait still has to collect the status.
void TestBed::Kill(pid_t pid) {
  KillTree(pid);
}

bool TestBed::Cut(int machine) {
  std::string output;
  return Script({"cut", state_, std::to_string(machine)}, output) == 0;
}

bool TestBed::Mend(int machine) {
  std::string output;
  return Script({"mend", state_, std::to_string(machine)}, output) == 0;
}

}  // namespace machines
