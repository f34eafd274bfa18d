// The shared lock service: exclusion between processes, names that share a byte,
// locks of a process that ends, time-outs, the child after fork, the lock file.
#include "platform/locks.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/internal/lock_service.h"
#include "platform/internal/workstation.h"
#include "platform/runtime.h"
#include "tests/platform/fixture.h"
#include "tests/support/child.h"

namespace platform_test {
namespace {

// A second workstation in a child process: takes and gives back names on request
// through its own service on the same lock file.
class OtherProcess {
 public:
  explicit OtherProcess(const lock_service::SharedOptions& options) {
    const testsupport::ChildEnds ends = testsupport::ForkWithPipes([&options](int in, int out) {
      Serve(*lock_service::Shared(options), in, out);
      return 0;
    });
    pid_ = ends.pid;
    to_ = ends.out;
    from_ = ends.in;
  }
  ~OtherProcess() {
    close(to_);
    close(from_);
    Kill();
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  bool Take(const std::string& name, int ticks = 0) {
    return Ask("T" + std::to_string(ticks) + " " + name);
  }
  bool Clear(const std::string& name) { return Ask("C0 " + name); }
  void Kill() {
    if (pid_ <= 0) return;
    testsupport::KillAndWait(pid_);
    pid_ = -1;
  }

 private:
  // Reads byte by byte so that nothing behind the newline is taken from the pipe and lost to the
  // next call. False means end of input or an error; a partial line does not count.
  static bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c = 0;
    while (read(fd, &c, 1) == 1) {
      if (c == '\n') return true;
      line.push_back(c);
    }
    return false;
  }
  // Answers one request at a time, in order, until the parent closes its end or an answer cannot
  // be written.
  static void Serve(lock_service::Service& service, int in, int out) {
    std::string line;
    while (ReadLine(in, line)) {
      // Only the first blank separates, so a name keeps its own blanks: "T0 17.003^KT      "
      // yields 0 ticks and the name with all its trailing blanks.
      const std::size_t blank = line.find(' ');
      const std::string name = line.substr(blank + 1);
      const int ticks = std::atoi(line.substr(1, blank - 1).c_str());
      const bool result = line[0] == 'T' ? service.Log(name, ticks) : service.Clear(name);
      if (write(out, result ? "1\n" : "0\n", 2) != 2) break;
    }
  }
  // Blocks until the answer line is there, so when Take or Clear returns the child has finished
  // the request and the test may rely on the new state.
  bool Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != ssize_t(line.size())) return false;
    std::string answer;
    return ReadLine(from_, answer) && answer == "1";
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

class LockServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::ThrowOnHalt();
    Start(lockFile());
  }
  void Start(const std::string& locks, int tick = 10) {
    headless::Settings settings = testsupport::MachineOn(root_.path());
    settings.locks = locks;
    settings.lockTickMilliseconds = tick;
    headless::Start(settings);
  }
  std::string lockFile() const { return (root_.path() / "locks").string(); }
  lock_service::SharedOptions Options(int bits = 62) const {
    lock_service::SharedOptions options;
    options.path = lockFile();
    options.tickMilliseconds = 10;
    options.positionBits = bits;
    return options;
  }

  TempDir root_;
};

TEST_F(LockServiceTest, NameHeldByOneProcessIsRefusedToTheOther) {
  OtherProcess other(Options());
  const std::string name = "^^";
  ASSERT_TRUE(locks::LogLogicalRecord(name, 0));
  EXPECT_FALSE(other.Take(name));
  EXPECT_TRUE(other.Take("^VOKFB")) << "another name is free";
  // Asking again is granted but not counted: the single Clear below frees the name for the other
  // process.
  EXPECT_TRUE(locks::LogLogicalRecord(name, 0)) << "asked again by its holder";
  EXPECT_TRUE(locks::ClearLogicalRecord(name));
  EXPECT_TRUE(other.Take(name)) << "one give-back releases a name asked for twice";
  EXPECT_FALSE(locks::ClearLogicalRecord(name)) << "no longer held";
  EXPECT_FALSE(locks::LogLogicalRecord(name, 0));
  // Still held by the other process since its Take above.
  EXPECT_FALSE(locks::LogLogicalRecord("^VOKFB", 0));
  EXPECT_TRUE(other.Clear(name));
  EXPECT_TRUE(locks::LogLogicalRecord(name, 0));
}

// With two positions only, names are bound to share one: the byte stays locked until
// the last of them is given back.
TEST_F(LockServiceTest, NamesSharingAPositionKeepItUntilTheLastIsGivenBack) {
  std::string a = "0";
  std::string b;
  std::string c;
  // Tries "1", "2", ... until b shares the position of a and c lies on the other one. Further
  // names on a position already covered are passed over.
  for (int i = 1; b.empty() || c.empty(); ++i) {
    const std::string name = std::to_string(i);
    if (lock_service::Position(name, 1) == lock_service::Position(a, 1)) {
      if (b.empty()) b = name;
    } else if (c.empty()) {
      c = name;
    }
  }
  // The service is used directly because the number of position bits is set in its options.
  auto mine = lock_service::Shared(Options(1));
  OtherProcess other(Options(1));
  ASSERT_TRUE(mine->Log(a, 0));
  ASSERT_TRUE(mine->Log(b, 0));
  EXPECT_FALSE(other.Take(b));
  EXPECT_TRUE(mine->Clear(a));
  EXPECT_FALSE(other.Take(a)) << "b still holds the shared byte";
  EXPECT_TRUE(other.Take(c)) << "the other position is free";
  EXPECT_TRUE(mine->Clear(b));
  EXPECT_TRUE(other.Take(a));
  // Nobody holds the name b now, but the other process holds a, and with it the byte they share.
  EXPECT_FALSE(mine->Log(b, 0));
}

TEST_F(LockServiceTest, LocksOfAKilledProcessVanish) {
  OtherProcess other(Options());
  const std::string name = "17.003^KT      ";
  ASSERT_TRUE(other.Take(name));
  EXPECT_FALSE(locks::LogLogicalRecord(name, 0));
  other.Kill();
  // No Clear was ever sent; the name is free only because its holder has ended.
  EXPECT_TRUE(locks::LogLogicalRecord(name, 0));
}

// The start time (field 22) of /proc/PATH/stat, counted from the end of the name.
std::string StartTime(const std::string& path) {
  std::ifstream in("/proc/" + path + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) rest >> field;
  return field;
}

// "HOST BOOT" of this process's id, to which a test adds the process it names.
std::string ThisMachine() {
  const std::string id = workstation::ProcessId();
  return id.substr(0, id.find(' ', id.find(' ') + 1));
}

TEST(WorkstationTest, OnlyARunningProcessOfThisMachineIsALivingWorkstation) {
  // A thread of this process, started now: its id and start time look like a process's,
  // but no workstation is named by a thread (a forged journal's owner can be).
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  pid_t tid = 0;
  std::thread thread([&] {
    std::unique_lock lock(m);
    tid = gettid();
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return tid != 0; });
  }
  const std::string threadId = ThisMachine() + " " + std::to_string(tid) + " " +
                               StartTime("self/task/" + std::to_string(tid));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);

  struct Case {
    std::string id;
    std::optional<bool> gone;
    const char* why;
  } const cases[] = {
      {workstation::ProcessId(), false, "this process runs"},
      {threadId, true, "a thread is no process"},
      {ThisMachine() + " " + std::to_string(child) + " 1", true, "an ended child"},
      {"elsewhere " + ThisMachine().substr(ThisMachine().find(' ') + 1) + " 1 1", std::nullopt,
       "another machine: only the lock service can tell"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workstation::LocalProcessGone(c.id), c.gone) << c.why << ": " << c.id;
  }
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  thread.join();
}

TEST_F(LockServiceTest, RefusalAfterTheTimeOut) {
  OtherProcess other(Options());
  ASSERT_TRUE(other.Take("^^"));
  // With ticks of 10 ms the refusal must take at least 0 and 50 ms. The 500 ms on top allow for a
  // busy machine.
  for (const int ticks : {0, 5}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(locks::LogLogicalRecord("^^", ticks));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(10 * ticks)) << ticks << " ticks";
    EXPECT_LT(waited, std::chrono::milliseconds(10 * ticks + 500)) << ticks << " ticks";
  }
  // A name given back while the request waits is granted within its time-out.
  OtherProcess late(Options());
  ASSERT_TRUE(late.Take("1.000^"));
  // The request below blocks this process, so a helper sends the Clear through the pipe ends it
  // inherited. It does so after about 50 ms, well within the 100 ticks (1000 ms) of the request.
  const pid_t releaser = fork();
  if (releaser == 0) {
    usleep(50 * 1000);
    // A normal return would run the copied OtherProcess destructors here and kill the servers the
    // parent still uses.
    _exit(late.Clear("1.000^") ? 0 : 1);
  }
  EXPECT_TRUE(locks::LogLogicalRecord("1.000^", 100));
  int status = 0;
  waitpid(releaser, &status, 0);
}

TEST_F(LockServiceTest, ChildAfterForkHoldsNothingOfItsParent) {
  ASSERT_TRUE(locks::LogLogicalRecord("^^", 0));
  const pid_t child = fork();
  // The child has a copy of the parent's memory, including any record that "^^" is held, yet must
  // be refused like a stranger. Expectations that fail in the child would not reach the parent's
  // test result, so the three answers travel in the exit code.
  if (child == 0) {
    const bool refused = !locks::LogLogicalRecord("^^", 0);
    const bool notHeld = !locks::ClearLogicalRecord("^^");
    const bool ownLock = locks::LogLogicalRecord("^VOKFB", 0);
    _exit(refused && notHeld && ownLock ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  OtherProcess other(Options());
  EXPECT_FALSE(other.Take("^^")) << "the child's end left the parent's lock alone";
  EXPECT_TRUE(other.Take("^VOKFB")) << "the child's own lock went with it";
}

TEST_F(LockServiceTest, SingleWorkstationGrantsWhatAnotherProcessHolds) {
  OtherProcess other(Options());
  ASSERT_TRUE(other.Take("^^"));
  // The other process still holds "^^" in the file. Without shared locks it is granted all the
  // same, but the service keeps its own account: the second Clear fails.
  Start("none");
  EXPECT_TRUE(locks::LogLogicalRecord("^^", 0));
  EXPECT_TRUE(locks::ClearLogicalRecord("^^"));
  EXPECT_FALSE(locks::ClearLogicalRecord("^^"));
}

// Without a setting the locks of a database lie in the lock file beside it, created
// with the database file's own permission bits whatever the umask; names taken before
// the database was opened are taken there too.
TEST_F(LockServiceTest, WithoutASettingTheLocksLieBesideTheDatabase) {
  const fs::path database = root_.path() / "VOKFB";
  WriteHostFile(database, "");
  ASSERT_EQ(chmod(database.c_str(), 0640), 0);
  Start("");
  locks::SetLockMode(1);
  ASSERT_TRUE(locks::LogLogicalRecord("@early", 0));
  const mode_t saved = umask(077);
  locks::UseLockFileBeside("C:\\VOKFB");
  umask(saved);
  ASSERT_TRUE(locks::LogLogicalRecord("^^", 0));
  struct stat info {};
  ASSERT_EQ(stat((root_.path() / "VOKFB.LCK").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  lock_service::SharedOptions beside = Options();
  beside.path = lock_service::LockFileBeside(database.string());
  OtherProcess other(beside);
  EXPECT_FALSE(other.Take("^^"));
  EXPECT_FALSE(other.Take("@early"));
  EXPECT_TRUE(other.Take("^VOKFB"));
  EXPECT_TRUE(locks::ClearLogicalRecord("^^"));
  EXPECT_TRUE(other.Take("^^"));
  EXPECT_EQ(lock_service::LockFileBeside("/d/VOKFM"), "/d/VOKFM.LCK");
  EXPECT_EQ(lock_service::LockFileBeside("/d.x/BOOKS.DAT"), "/d.x/BOOKS.LCK");
}

// A path bound before is not looked up again before an open; the open's own lookup
// binds the file it found when the folders changed in between, with the names held.
TEST_F(LockServiceTest, APathThatNamesAnotherDatabaseAtTheOpenBindsItsLockFile) {
  const fs::path folder = root_.path() / "D";
  fs::create_directory(folder);
  WriteHostFile(folder / "VOKFB", "");
  Start("");
  locks::SetLockMode(1);
  locks::UseLockFileBeside("C:\\D\\VOKFB");
  ASSERT_TRUE(locks::LogLogicalRecord("^D\\VOKFB", 0));
  fs::rename(folder, root_.path() / "E");
  const fs::path now = root_.path() / "d";  // the same DOS name, another host path
  fs::create_directory(now);
  WriteHostFile(now / "VOKFB", "");
  locks::UseLockFileBeside("C:\\D\\VOKFB");
  dos::File database;
  ASSERT_TRUE(database.Reset("C:\\D\\VOKFB", 512));
  locks::UseLockFileOf("C:\\D\\VOKFB", database);
  lock_service::SharedOptions beside = Options();
  beside.path = (now / "VOKFB.LCK").string();
  OtherProcess other(beside);
  EXPECT_FALSE(other.Take("^D\\VOKFB")) << "the name held is taken in the new file's lock file";
  ASSERT_TRUE(locks::LogLogicalRecord("^^", 0));
  EXPECT_FALSE(other.Take("^^"));
  EXPECT_TRUE(locks::ClearLogicalRecord("^^"));
  EXPECT_TRUE(other.Take("^^"));
  database.Close();
}

// The engine sets the lock mode once at start: a lock file that cannot be used ends
// the program there, before any lock is asked for, with the file and the cause.
TEST_F(LockServiceTest, UnusableLockFileEndsTheProgramAtTheStart) {
  const fs::path elsewhere = root_.path() / "elsewhere";
  WriteHostFile(elsewhere, "kept");
  fs::create_symlink(elsewhere, root_.path() / "link");
  struct Case {
    const char* why;
    std::string setting;  // VOK_LOCKS
    std::string report;   // the whole first line of the report
  };
  const std::string dir = root_.path().string();
  const std::vector<Case> cases = {
      {"a directory", dir, "VOK_LOCKS: lock file " + dir + ": is not a regular file"},
      {"a symbolic link", dir + "/link",
       "VOK_LOCKS: lock file " + dir +
           "/link: is a symbolic link; the lock file must be the "
           "file itself"},
      {"a folder that does not exist", dir + "/none/locks",
       "VOK_LOCKS: lock file " + dir + "/none/locks: its folder does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Start(c.setting);
    testing::internal::CaptureStderr();
    try {
      locks::SetLockMode(1);
      ADD_FAILURE() << "the program went on without its locks";
    } catch (const headless::Halted& halted) {
      EXPECT_EQ(halted.exitCode, runtime::kBadSetting);
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.substr(0, report.find('\n')), c.report);
  }
  EXPECT_EQ(ReadHostFile(elsewhere), "kept") << "a link's target is never touched";
}

// Every user of the package opens a shared lock file for writing, whatever the umask
// of the one who happened to create it.
TEST_F(LockServiceTest, SharedLockFileIsCreatedWritableForTheGroup) {
  // Under umask 022 a plain create with 0660 would end as 0640, without the group's write
  // permission. The expected 0660 therefore shows that the umask has no say.
  const mode_t saved = umask(022);
  locks::SetLockMode(1);
  // Restored before the first ASSERT, which could leave the test early.
  umask(saved);
  struct stat info {};
  ASSERT_EQ(stat(lockFile().c_str(), &info), 0) << "created when the engine starts";
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  // An existing file keeps the mode its owner gave it.
  ASSERT_EQ(chmod(lockFile().c_str(), 0600), 0);
  // The second start meets a file that already exists; its 0600 must not be widened to 0660.
  Start(lockFile());
  locks::SetLockMode(1);
  ASSERT_EQ(stat(lockFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// A lock file cut shorter than its change count while a program maps it: the next look
// at the count, read or written, ends the program with the lock file's report, not a
// bus error.
TEST_F(LockServiceTest, ALockFileCutShorterEndsTheProgramWithAReport) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "writing the count" : "reading the count");
    Start(lockFile());
    locks::SetLockMode(1);
    std::uint64_t count = 0;
    ASSERT_TRUE(locks::ReadChangeCount(count));
    ASSERT_EQ(truncate(lockFile().c_str(), 0), 0);
    testing::internal::CaptureStderr();
    try {
      if (write) {
        locks::AdvanceChangeCount(count);
      } else {
        locks::ReadChangeCount(count);
      }
      ADD_FAILURE() << "the program went on with a lock file cut short";
    } catch (const headless::Halted& halted) {
      EXPECT_EQ(halted.exitCode, runtime::kBadSetting);
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("VOK_LOCKS: lock file " + lockFile() + ": was cut shorter"),
              std::string::npos)
        << report;
  }
}

}  // namespace
}  // namespace platform_test
