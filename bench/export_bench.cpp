// vokdb export of a large package database against vokdb dump of the same file, in one
// run: the file is written first (N accounts through the accounts module, both keys,
// monthly amounts; N = 100000 or the first argument), then each command runs as a
// process of its own with its output discarded or written to a temporary directory,
// and its wall time and peak resident memory are printed with their ratios to the
// dump's. The file is written by a child process, so that the processes measured
// start from a small parent.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/accounts_file.h"

namespace {

namespace fs = std::filesystem;

struct Measured {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

Measured Run(const std::vector<std::string>& args, const std::string& output) {
  std::fflush(stdout);  // or the child's own stdout would write it once more
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(output.c_str(), "w", stdout) == nullptr) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(VOKDB_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VOKDB_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKilobytes = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string pattern = (fs::temp_directory_path() / "vokexportbench-XXXXXX").string();
  const fs::path dir(mkdtemp(pattern.data()));
  if (fork() == 0) {
    testsupport::WriteAccounts(dir, count);
    _exit(0);
  }
  int written = 0;
  wait(&written);
  const std::string file = (dir / "VOKFB").string();
  std::printf("%d accounts, %.1f MB file\n", count, double(fs::file_size(file)) / 1e6);

  struct Command {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Command> commands = {
      {"vokdb dump", {"dump", file}},
      {"vokdb export --sqlite", {"export", file, "--sqlite", (dir / "out.db").string()}},
      {"vokdb export --csv", {"export", file, "--csv", (dir / "csv").string()}},
      {"vokdb export --json", {"export", file, "--json"}},
      {"vokdb export --jsonl", {"export", file, "--jsonl"}},
  };
  std::printf("| command | seconds | peak memory, MB | time / dump | memory / dump |\n");
  std::printf("|---|---|---|---|---|\n");
  Measured dump;
  for (const Command& c : commands) {
    const Measured m = Run(c.args, "/dev/null");
    if (dump.seconds == 0) dump = m;
    std::printf("| `%s` | %.2f | %.1f | %.2f | %.2f |%s\n", c.name, m.seconds,
                double(m.peakKilobytes) / 1024, m.seconds / dump.seconds,
                double(m.peakKilobytes) / double(dump.peakKilobytes),
                m.status == 0 ? "" : " (failed)");
  }
  fs::remove_all(dir);
  return 0;
}
