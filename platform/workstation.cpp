// This process as other processes can later name it, and whether a process so named
// has ended: from the process table on this machine, through the lock service for
// another. Apart from the lock service's own file, so that a program that takes no
// locks links none of it.
#include "platform/internal/workstation.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/internal/lock_service.h"
#include "platform/internal/machine.h"
#include "platform/locks.h"

namespace workstation {
namespace {

constexpr std::size_t kBootIdLength = 8;

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host(name);
  for (char& c : host) {
    if (c == ' ') c = '_';
  }
  return host;
}

// The first kilobyte of a small file of the process table; empty when it cannot be read.
std::string Head(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return std::string(buffer, n > 0 ? std::size_t(n) : 0);
}

std::string FirstLine(const std::string& path) {
  const std::string head = Head(path);
  return head.substr(0, head.find('\n'));
}

// Whether PID names a process rather than one of the threads of a process: the table
// answers for a thread's id too, with a start time of its own.
bool IsProcess(const std::string& pid) {
  return Head("/proc/" + pid + "/status").find("\nTgid:\t" + pid + "\n") != std::string::npos;
}

// The words of a text, as separated by blanks.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(' ', at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', begin), text.size());
    words.emplace_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

std::string BootId() {
  const std::string id = FirstLine("/proc/sys/kernel/random/boot_id");
  return id.empty() ? "noboot" : id.substr(0, kBootIdLength);
}

struct ProcessStat {
  char state = '?';
  std::string start;
};

// The state and the start time (fields 3 and 22) of /proc/PID/stat; the process name
// in parentheses before them may hold any character, so fields count from its end.
bool ReadStat(const std::string& pid, ProcessStat& stat) {
  const std::string line = FirstLine("/proc/" + pid + "/stat");
  const std::size_t name = line.rfind(')');
  if (name == std::string::npos) return false;
  const std::vector<std::string> rest = Words(std::string_view(line).substr(name + 1));
  if (rest.size() < 20) return false;
  stat.state = rest[0].empty() ? '?' : rest[0][0];
  stat.start = rest[19];
  return true;
}

struct Parts {
  std::string host, boot, pid, start;
};

bool Split(std::string_view id, Parts& parts) {
  const std::vector<std::string> words = Words(id);
  if (words.size() != 4 || words[2].empty()) return false;
  parts = {words[0], words[1], words[2], words[3]};
  return parts.pid.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

namespace {

std::string& CachedId() {
  static std::string id;
  return id;
}

extern "C" void ForgetIdInChild() {
  CachedId().clear();
}

}  // namespace

std::string ProcessId() {
  std::string& id = CachedId();
  if (!id.empty()) return id;
  static const bool registered = pthread_atfork(nullptr, nullptr, ForgetIdInChild) == 0;
  (void)registered;
  const std::string pid = std::to_string(getpid());
  ProcessStat self;
  ReadStat(pid, self);
  id = HostName() + " " + BootId() + " " + pid + " " + (self.start.empty() ? "0" : self.start);
  return id;
}

std::optional<bool> LocalProcessGone(std::string_view id) {
  Parts parts;
  if (!Split(id, parts)) return false;  // nothing can be told of a name of no process
  if (parts.host != HostName() || parts.boot != BootId()) return std::nullopt;
  ProcessStat process;
  if (!ReadStat(parts.pid, process)) {
    // Gone only when the process table has no such entry; one that cannot be read
    // (another user's, a table mounted with hidepid) may well still run.
    struct stat entry {};
    return stat(("/proc/" + parts.pid).c_str(), &entry) != 0 && errno == ENOENT;
  }
  return process.start != parts.start || process.state == 'Z' || process.state == 'X' ||
         !IsProcess(parts.pid);
}

}  // namespace workstation

namespace locks {
namespace {

// The lock a running workstation holds under its id. No engine lock name begins so.
std::string PresenceName(std::string_view id) {
  return "@" + std::string(id);
}

}  // namespace

std::string WorkstationId() {
  static std::string present;  // the id whose lock this process holds
  static int presentIn = -1;   // in the lock service of this generation
  int generation = 0;
  lock_service::Service& service = lock_service::Current(generation);
  const std::string id = workstation::ProcessId();
  if (present != id || presentIn != generation) {
    service.Log(PresenceName(id), 0);
    present = id;
    presentIn = generation;
  }
  return id;
}

bool IsWorkstationId(std::string_view id) {
  workstation::Parts parts;
  return workstation::Split(id, parts);
}

bool WorkstationGone(std::string_view id) {
  if (id == WorkstationId()) return false;
  if (const std::optional<bool> local = workstation::LocalProcessGone(id)) return *local;
  int generation = 0;
  lock_service::Service& service = lock_service::Current(generation);
  const std::string name = PresenceName(id);
  if (!service.Log(name, 0)) return false;
  service.Clear(name);
  return true;
}

}  // namespace locks
