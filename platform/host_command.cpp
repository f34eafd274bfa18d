// Host tools run without a shell: fork and execve with a prepared argument vector and
// environment, standard output read line by line, a time limit and a file-size limit;
// a terminating signal for the program ends the tool at once.
#include "platform/internal/host_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/pieces.h"
#include "platform/runtime.h"

#include "platform/host_files.h"

extern char** environ;

namespace host_command {
namespace {

// Tested before a block is appended, so the text can pass it: 4095 bytes held plus a full block of
// 4096 make 8191.
constexpr std::size_t kErrorTextLimit = 4096;

// Starts from our own environment, leaves out what the command sets or removes by prefix, then
// adds the command's values. Dropping the inherited entry first keeps a name from appearing twice.
// An empty value only removes: {"HOME", ""} gives the tool no HOME at all.
std::vector<std::string> Environment(const Command& command) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    bool drop = command.environment.contains(name);
    for (const std::string& prefix : command.removePrefixes)
      drop = drop || name.starts_with(prefix);
    if (!drop) variables.push_back(variable);
  }
  for (const auto& [name, value] : command.environment) {
    if (!value.empty()) variables.push_back(name + "=" + value);
  }
  return variables;
}

// In the child after fork: only async-signal-safe calls until execve.
[[noreturn]] void Child(const std::string& path, char* const* argv, char* const* envp,
                        const Command& command, int out, int err, int devNull) {
  setpgid(0, 0);  // so that a kill reaches whatever the tool starts
  // The copies made by dup2 lack the close-on-exec flag, so these three stay open in the tool
  // while the descriptors they came from close at execve.
  dup2(devNull, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // Run takes status 127 without error text as "not started", so a directory that cannot be
  // entered is reported the same way as a failed execve.
  if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(127);
  if (command.maxFileBytes > 0) {
    const rlimit limit{command.maxFileBytes, command.maxFileBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Ignored signals stay ignored across execve. With the defaults back, a tool ends when its
  // reader is gone or a file passes the size limit.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  execve(path.c_str(), argv, envp);
  _exit(127);
}

// A line longer than this is handed on cut to this length, the rest of it dropped: a
// tool that prints without line ends cannot make us keep (or search) more.
constexpr std::size_t kLineLimit = 64 * 1024;

// The part of a line read so far. Every byte that arrives is looked at once.
struct PartLine {
  std::string text;
  bool cut = false;  // the line reached kLineLimit; the rest up to its end is dropped
};

// Feeds the whole lines in `chunk` to the reader; false when it wants the tool stopped.
// Without a reader nothing is kept.
bool TakeLines(PartLine& line, std::string_view chunk, const Command& command) {
  if (!command.onLine) return true;
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (!line.cut) {
      const std::size_t room = kLineLimit - line.text.size();
      line.text.append(piece.substr(0, room));
      line.cut = piece.size() > room;
    }
    if (end == std::string_view::npos) return true;
    chunk.remove_prefix(end + 1);
    const bool more = command.onLine(line.text);
    line = PartLine{};
    if (!more) return false;
  }
  return true;
}

void Kill(pid_t child) {
  // The negative number addresses the process group. The second call reaches the child even if it
  // has not yet run setpgid.
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
}

using Deadline = std::chrono::steady_clock::time_point;

// Reads both pipes until they close, the reader stops, or the time is up.
void Collect(pid_t child, int out, int err, const Command& command, Deadline deadline,
             Outcome& outcome) {
  PartLine line;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timedOut = true;
      Kill(child);
      return;
    }
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (runtime::PendingStop() != 0) {
      outcome.interrupted = true;
      Kill(child);
      return;
    }
    if (ready < 0 && errno != EINTR) break;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        fd.fd = -1;
        --open;
      } else if (fd.fd == out) {
        if (!TakeLines(line, std::string_view(buffer, static_cast<std::size_t>(n)), command)) {
          outcome.stoppedByReader = true;
          Kill(child);
          return;
        }
      } else if (outcome.errorText.size() < kErrorTextLimit) {
        outcome.errorText.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  if (!line.text.empty() && command.onLine && !command.onLine(line.text)) {
    outcome.stoppedByReader = true;
  }
}

// A tool that closed its output (or handed it to /dev/null) may still run: its time
// limit holds until it has ended, not only until its pipes close. Leaves it unreaped.
void WaitUntil(pid_t child, Deadline deadline, Outcome& outcome) {
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    const int r = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((r == 0 && info.si_pid != 0) || (r < 0 && errno != EINTR)) return;
    if (runtime::PendingStop() != 0) {
      outcome.interrupted = true;
      Kill(child);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      outcome.timedOut = true;
      Kill(child);
      return;
    }
    poll(nullptr, 0, 10);
  }
}

}  // namespace

std::string Find(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  const std::string directories = path == nullptr ? "/usr/bin:/bin" : path;
  for (const std::string_view directory : pieces::Split(directories, ':')) {
    if (directory.empty()) continue;
    const std::string candidate = std::string(directory) + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

Outcome Run(const Command& command) {
  Outcome outcome;
  const std::string path = command.arguments.empty() ? "" : Find(command.arguments[0]);
  if (path.empty()) return outcome;
  std::vector<std::string> arguments = command.arguments;
  std::vector<std::string> environment = Environment(command);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  int out[2], err[2];
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return outcome;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(devNull);
    return outcome;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]), close(devNull);
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) Child(path, argv.data(), envp.data(), command, out[1], err[1], devNull);
  close(out[1]), close(err[1]), close(devNull);
  if (child > 0) {
    outcome.started = true;
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(command.timeoutSeconds);
    Collect(child, out[0], err[0], command, deadline, outcome);
    int status = 0;
    if (!outcome.timedOut && !outcome.stoppedByReader && !outcome.interrupted)
      WaitUntil(child, deadline, outcome);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.finished =
        WIFEXITED(status) && !outcome.timedOut && !outcome.stoppedByReader && !outcome.interrupted;
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (outcome.finished && outcome.exitStatus == 127 && outcome.errorText.empty()) {
      outcome.started = false;  // execve failed
    }
  }
  close(out[0]), close(err[0]);
  return outcome;
}

namespace {

int RemoveEntry(const char* path, const struct stat* /*info*/, int /*type*/, FTW* /*walk*/) {
  ::remove(path);
  // Zero lets the walk go on after an entry that could not be removed.
  return 0;
}

}  // namespace

void RemoveTree(const std::string& path) {
  // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
  // FTW_PHYS removes symbolic links themselves and does not follow them.
  if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeDirectories(const std::string& path) {
  // Makes each leading part in turn, for "/a/b" first "/a" and then "/a/b"; the search starts at 1
  // to pass over the root. EEXIST also covers a plain file of that name, so the last line checks
  // for a directory.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsDirectory(path);
}

bool WriteFile(const std::string& path, const std::string& text) {
  return static_cast<bool>(host_files::ReplaceWhole(path, text));
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::uint64_t FileBytes(const std::string& path) {
  struct stat info {};
  // A missing file and an empty one both give 0.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

// A helper process that waits for the end of this one (its pipe closes, however we
// end) and then removes the private directory.
void StartReaper(const std::string& directory) {
  int fds[2];
  // Close-on-exec keeps the write end out of the tools started later, which could otherwise hold
  // the pipe open after this process has ended.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::string rm = access("/bin/rm", X_OK) == 0 ? "/bin/rm" : "/usr/bin/rm";
  std::string argv0 = "rm", flags = "-rf", dashes = "--", target = directory;
  char* argv[] = {argv0.data(), flags.data(), dashes.data(), target.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    // Ignored here and, through execve, in rm as well, so that an interrupt at the terminal does
    // not end the helper before it has cleaned up.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(signal, SIG_IGN);
    setsid();
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO), dup2(devNull, STDOUT_FILENO), dup2(devNull, STDERR_FILENO);
    }
    // With its own copy of the write end open, the helper would wait for itself forever.
    close(fds[1]);
    char c = 0;
    while (read(fds[0], &c, 1) != 0 && errno == EINTR) {
    }
    char* envp[] = {nullptr};
    execve(rm.c_str(), argv, envp);
    _exit(0);
  }
  close(fds[0]);
  if (devNull >= 0) close(devNull);
  if (child < 0) close(fds[1]);
  // The write end stays open, unseen, until this process ends.
}

std::string MakePrivateDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  std::string pattern = base + "/vok-XXXXXX";
  // mkdtemp writes the name it chose into the pattern. The second try therefore starts from a
  // fresh one, in /tmp.
  if (mkdtemp(pattern.data()) == nullptr) {
    pattern = "/tmp/vok-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
  }
  char real[PATH_MAX];
  if (realpath(pattern.c_str(), real) == nullptr) return {};
  StartReaper(real);
  return real;
}

}  // namespace

const std::string& PrivateDirectory() {
  // Made at the first call and kept for the life of the process, even when the result is "" for
  // failure.
  static const std::string directory = MakePrivateDirectory();
  return directory;
}

// The pointers lead into the strings themselves, so the vector must outlive them and not change
// meanwhile. The null pointer at the end is what execve needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace host_command
