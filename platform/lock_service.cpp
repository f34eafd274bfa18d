// The services behind the named locks: every lock granted on a single PC, and byte-
// range locks on one lock file shared by every workstation.
#include "platform/internal/lock_service.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/internal/network_files.h"
#include "platform/internal/owners.h"
#include "platform/internal/terminal.h"
#include "platform/runtime.h"

namespace lock_service {
namespace {

using Clock = std::chrono::steady_clock;

// Pauses between attempts at a refused byte: short at first, so that a lock held
// for a moment (the engine-wide lock) is taken soon after it is free.
constexpr auto kFirstPause = std::chrono::microseconds(50);
constexpr auto kLongestPause = std::chrono::milliseconds(2);

using Names = std::set<std::string, std::less<>>;

// Takes the name out of the set; false when it was not there.
bool Forget(Names& held, std::string_view name) {
  const auto it = held.find(name);
  if (it == held.end()) return false;
  held.erase(it);
  return true;
}

class SingleWorkstationService final : public Service {
 public:
  bool GrantsEverything() const override { return true; }
  bool Log(std::string_view name, int /*timeoutTicks*/) override {
    held_.emplace(name);
    return true;
  }
  bool Clear(std::string_view name) override { return Forget(held_, name); }

 private:
  std::set<std::string, std::less<>> held_;
};

// Advanced in a child process after every fork: a description opened before it is
// shared with the parent, and so are the parent's locks.
unsigned forkGeneration = 0;
void AfterForkInChild() {
  ++forkGeneration;
}

// The mapped page of the change count, guarded against a lock file cut shorter while
// it is mapped: a touch of the page past the file's end raises SIGBUS, whose handler
// puts a private page of zeros in its place and notes the loss; the next look at the
// count finds the note and ends the program with a message instead of the signal.
std::atomic<void*> guardedPage{nullptr};
volatile sig_atomic_t countLost = 0;
struct sigaction previousBusAction {};

extern "C" void OnBusError(int signal, siginfo_t* info, void* context) {
  void* page = guardedPage.load();
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto* at = static_cast<const char*>(info->si_addr);
  const auto* begin = static_cast<const char*>(page);
  if (page != nullptr && at >= begin && at < begin + pageSize &&
      mmap(page, pageSize, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
           0) != MAP_FAILED) {
    countLost = 1;
    return;
  }
  // Not the count's page: the fault happens again under the disposition before ours.
  sigaction(SIGBUS, &previousBusAction, nullptr);
  (void)signal;
  (void)context;
}

void GuardPage(void* page) {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previousBusAction) == 0;
  }();
  if (!installed) return;
  countLost = 0;
  guardedPage.store(page);
}

[[noreturn]] void Unusable(const SharedOptions& options, const std::string& cause) {
  terminal::Close(true);  // the message goes below the last screen, not into it
  if (!options.database.empty()) {
    std::fprintf(stderr, "lock file %s (beside the database %s): %s\n", options.path.c_str(),
                 options.database.c_str(), cause.c_str());
  } else {
    std::fprintf(stderr, "VOK_LOCKS: lock file %s: %s\n", options.path.c_str(), cause.c_str());
  }
  runtime::Halt(runtime::kBadSetting);
}

std::string WithReason(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// Why open() failed, in the words of the lock file's set-up; an existing file that
// cannot be written is named with its owner and mode.
std::string OpenFailure(int error, const char* path) {
  struct stat info {};
  switch (error) {
    case ELOOP:
      return "is a symbolic link; the lock file must be the file itself";
    case ENOENT:
      return "its folder does not exist";
    case EISDIR:
      return "is not a regular file";
    case EACCES:
    case EPERM:
    case EROFS:
      if (lstat(path, &info) == 0) {
        return WithReason(("cannot be opened for reading and writing: it " +
                           owners::OwnerAndMode(info) + "; every user of the package needs both")
                              .c_str(),
                          error);
      }
      return WithReason(
          "cannot be created in its folder; every user of the package must be able to write "
          "the folder or the file",
          error);
    default:
      return WithReason("cannot be opened", error);
  }
}

class SharedService final : public Service {
 public:
  explicit SharedService(SharedOptions options) : options_(std::move(options)) {
    static const bool registered = pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;
    (void)registered;
  }
  ~SharedService() override { CloseFile(); }
  SharedService(const SharedService&) = delete;
  SharedService& operator=(const SharedService&) = delete;

  void Open() override { EnsureOpen(); }

  bool Log(std::string_view name, int timeoutTicks) override {
    EnsureOpen();
    if (held_.count(name) != 0) return true;
    const std::uint64_t position = Position(name, options_.positionBits);
    int& count = counts_[position];
    if (count == 0 && !Acquire(position, timeoutTicks)) {
      counts_.erase(position);
      return false;
    }
    ++count;
    held_.emplace(name);
    return true;
  }

  bool Clear(std::string_view name) override {
    EnsureOpen();
    const auto it = held_.find(name);
    if (it == held_.end()) return false;
    held_.erase(it);
    const std::uint64_t position = Position(name, options_.positionBits);
    if (--counts_[position] == 0) {
      counts_.erase(position);
      SetLock(position, F_UNLCK);
    }
    return true;
  }

  bool ReadCount(std::uint64_t& count) override {
    EnsureOpen();
    if (mapped_ != nullptr) {
      // Whatever the caller read before comes before the count, as in a sequence lock.
      __atomic_thread_fence(__ATOMIC_SEQ_CST);
      count = FromFile(__atomic_load_n(mapped_, __ATOMIC_ACQUIRE));
      if (countLost != 0) CutShort();
      return true;
    }
    std::uint64_t bytes = 0;
    for (;;) {
      const ssize_t got = pread(fd_, &bytes, sizeof bytes, 0);
      if (got == static_cast<ssize_t>(sizeof bytes)) break;
      if (got >= 0) CutShort();
      if (errno == EINTR) continue;
      // Never equal to a count read before, so that whoever compares assumes a change.
      count = unreadable_--;
      return true;
    }
    count = FromFile(bytes);
    return true;
  }

  void AdvanceCount(std::uint64_t& count) override {
    WriteCount(count + 1);
    ++count;
  }

  void WriteCount(std::uint64_t count) {
    EnsureOpen();
    if (mapped_ != nullptr) {
      __atomic_store_n(mapped_, FromFile(count), __ATOMIC_RELEASE);
      // The count comes before whatever the caller writes next.
      __atomic_thread_fence(__ATOMIC_SEQ_CST);
      if (countLost != 0) CutShort();
      return;
    }
    const std::uint64_t bytes = FromFile(count);
    for (;;) {
      const ssize_t put = pwrite(fd_, &bytes, sizeof bytes, 0);
      if (put == static_cast<ssize_t>(sizeof bytes)) return;
      if (put < 0 && errno == EINTR) continue;
      Unusable(options_, WithReason("cannot be written (its change count)", put < 0 ? errno : EIO));
    }
  }

 private:
  // The count is stored little-endian whatever the host.
  static std::uint64_t FromFile(std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
    return v;
  }

  // The count is read at every take of the engine-wide lock and before every block read
  // outside it. On a local file system it is read through a shared mapping of the
  // file's first page rather than by a host call each time: the machine's page cache
  // keeps the mapping and the file one. On a network file system a mapping would show
  // the client's cache, never another machine's count, so there the count is read and
  // written by host calls through the descriptor opened with O_DIRECT. The file is
  // first made long enough to hold it (a longer file keeps its bytes: two programs doing
  // this at once change nothing).
  void MapCount() {
    struct stat info {};
    if (!network_files::Stat(fd_, network_, info)) return;
    if (info.st_size < static_cast<off_t>(sizeof(std::uint64_t)) &&
        ftruncate(fd_, sizeof(std::uint64_t)) != 0) {
      return;
    }
    if (network_) return;
    void* page = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (page == MAP_FAILED) return;
    mapped_ = static_cast<std::uint64_t*>(page);
    GuardPage(page);
  }

  void UnmapCount() {
    if (mapped_ != nullptr) {
      if (guardedPage.load() == mapped_) guardedPage.store(nullptr);
      munmap(mapped_, sizeof(std::uint64_t));
    }
    mapped_ = nullptr;
  }

  [[noreturn]] void CutShort() {
    Unusable(options_,
             "was cut shorter than its change count (bytes 0-7) while the program ran; end "
             "every program of the package, then start again");
  }

  void CloseFile() {
    UnmapCount();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // A child after fork shares the parent's open file description, and with it the
  // parent's locks: it opens a description of its own and starts holding nothing.
  void EnsureOpen() {
    if (fd_ >= 0 && generation_ == forkGeneration) return;
    CloseFile();
    held_.clear();
    counts_.clear();
    OpenFile();
    generation_ = forkGeneration;
  }

  // Opens the file, creating it with its mode set explicitly: the umask (022 on most
  // systems) would take the group's write permission from a shared file. A lock file
  // beside a database gets the database file's own permission bits and group.
  void OpenFile() {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    const char* path = options_.path.c_str();
    struct stat database {};
    const bool beside =
        !options_.database.empty() && stat(options_.database.c_str(), &database) == 0;
    const mode_t mode = beside ? (database.st_mode & 0666) : 0660;
    bool created = true;
    fd_ = open(path, flags | O_CREAT | O_EXCL, mode);
    if (fd_ < 0 && errno == EEXIST) {
      created = false;
      fd_ = open(path, flags);
    }
    if (fd_ < 0) Unusable(options_, OpenFailure(errno, path));
    struct stat info {};
    if (fstat(fd_, &info) != 0) Unusable(options_, WithReason("cannot be examined", errno));
    if (!S_ISREG(info.st_mode)) Unusable(options_, "is not a regular file");
    if (created) {
      fchmod(fd_, mode);
      if (beside && info.st_gid != database.st_gid &&
          fchown(fd_, uid_t(-1), database.st_gid) != 0) {
        // Not a member of the database's group: the file keeps this user's group.
      }
    }
    // A file system without byte-range locks (or one that keeps them on the client
    // only, unseen by other machines, which no test here can tell) refuses this probe.
    const std::uint64_t probe = Position("", options_.positionBits);
    if (!SetLock(probe, F_WRLCK) && errno != EAGAIN && errno != EACCES) {
      Unusable(options_, WithReason("its file system refuses byte-range locks", errno));
    }
    SetLock(probe, F_UNLCK);
    network_ = network_files::OnNetwork(fd_);
    if (network_) network_files::BypassCache(fd_);
    MapCount();
  }

  bool SetLock(std::uint64_t position, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(position);
    lock.l_len = 1;
    for (;;) {
      if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  // Tries for the byte until the time-out has passed. Errors other than a refusal (a
  // file server gone for a moment) count as refusals: the caller asks again.
  bool Acquire(std::uint64_t position, int timeoutTicks) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::int64_t{std::max(timeoutTicks, 0)} *
                                                 options_.tickMilliseconds);
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstPause);
    for (;;) {
      if (SetLock(position, F_WRLCK)) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::min(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::duration_cast<Clock::duration>(kLongestPause));
    }
  }

  SharedOptions options_;
  int fd_ = -1;
  unsigned generation_ = 0;  // forkGeneration when fd_ was opened
  std::set<std::string, std::less<>> held_;
  std::map<std::uint64_t, int> counts_;  // names held at each locked position
  std::uint64_t* mapped_ = nullptr;      // the count in the file's first page
  bool network_ = false;                 // on a network file system: never mapped
  std::uint64_t unreadable_ = ~std::uint64_t{0};
};

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return path;
  return std::string(buffer) + "/" + path;
}

}  // namespace

std::unique_ptr<Service> SingleWorkstation() {
  return std::make_unique<SingleWorkstationService>();
}

std::unique_ptr<Service> Shared(const SharedOptions& options) {
  return std::make_unique<SharedService>(options);
}

std::uint64_t Position(std::string_view name, int positionBits) {
  // FNV-1a over the bytes, then a finalizer that spreads every input bit over all
  // output bits, so that the top bits alone are as good as the whole hash.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  const int bits = std::clamp(positionBits, 1, 62);
  return h >> (64 - bits);
}

std::string LockFileBeside(const std::string& databaseHostPath) {
  const std::size_t slash = databaseHostPath.rfind('/');
  const std::size_t dot = databaseHostPath.rfind('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? databaseHostPath.substr(0, dot) : databaseHostPath) + ".LCK";
}

namespace {

// The default: the lock file beside each database the program opens. Every name is
// taken in the lock file of every database bound so far, in the order of their paths,
// so that two programs that share a database meet in its file and never wait for each
// other in opposite orders. Names taken before a database is bound are taken in its
// file when it is. The change count is the sum of the files' counts.
class BesideDatabaseService final : public Service {
  static constexpr int kRetakeTicks = 18;

 public:
  explicit BesideDatabaseService(int tickMilliseconds) : tick_(tickMilliseconds) {}

  bool Bind(const std::string& databaseHostPath) override {
    const std::string path = LockFileBeside(databaseHostPath);
    for (const auto& file : files_) {
      if (file.path == path) return true;
    }
    // A database not there yet may be created by this program or another at once: they
    // meet in its lock file too, made in its folder when that exists.
    struct stat database {};
    const bool exists = stat(databaseHostPath.c_str(), &database) == 0;
    const std::string folder = databaseHostPath.substr(0, databaseHostPath.rfind('/') + 1);
    if (!exists && (folder.empty() || access(folder.c_str(), F_OK) != 0)) return false;
    // A user who cannot change the database takes no locks on it: reading, such a
    // program cannot lock out those who write (a write lock needs the file open for
    // writing), and where it cannot create the lock file it needs none.
    if (access(exists ? databaseHostPath.c_str() : folder.c_str(), W_OK) != 0) {
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) return false;
      close(fd);
    }
    SharedOptions options;
    options.path = path;
    options.database = databaseHostPath;
    options.tickMilliseconds = tick_;
    Bound file{path, std::make_unique<SharedService>(options)};
    file.service->Open();
    for (const std::string& name : held_) {
      while (!file.service->Log(name, kRetakeTicks)) {
      }
    }
    const auto at =
        std::lower_bound(files_.begin(), files_.end(), path,
                         [](const Bound& b, const std::string& p) { return b.path < p; });
    files_.insert(at, std::move(file));
    return true;
  }

  bool Log(std::string_view name, int timeoutTicks) override {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].service->Log(name, timeoutTicks)) continue;
      for (std::size_t j = 0; j < i; ++j) files_[j].service->Clear(name);
      return false;
    }
    held_.emplace(name);
    return true;
  }

  bool Clear(std::string_view name) override {
    if (!Forget(held_, name)) return false;
    for (const auto& file : files_) file.service->Clear(name);
    return true;
  }

  bool ReadCount(std::uint64_t& count) override {
    count = 0;
    for (const auto& file : files_) {
      std::uint64_t one = 0;
      file.service->ReadCount(one);
      count += one;
    }
    return true;
  }

  void AdvanceCount(std::uint64_t& count) override {
    count = 0;
    for (const auto& file : files_) {
      std::uint64_t one = 0;
      file.service->ReadCount(one);
      file.service->AdvanceCount(one);
      count += one;
    }
  }

 private:
  struct Bound {
    std::string path;
    std::unique_ptr<Service> service;
  };
  int tick_;
  std::vector<Bound> files_;  // by path
  std::set<std::string, std::less<>> held_;
};

}  // namespace

std::unique_ptr<Service> FromSetting(const std::string& setting, int tickMilliseconds) {
  if (setting == "none") return SingleWorkstation();
  if (setting.empty())
    return std::make_unique<BesideDatabaseService>(std::max(tickMilliseconds, 0));
  SharedOptions options;
  options.path = Absolute(setting);
  options.tickMilliseconds = std::max(tickMilliseconds, 0);
  return Shared(options);
}

}  // namespace lock_service
