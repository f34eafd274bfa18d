// The headless twin of the PC stand-in, for unit tests: a machine set up in memory
// with scripted keys, host directories as drives and a fixed date, whose screen can
// be read back. Programs get the same machine from the environment (runtime.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

struct Drive {
  char letter = 'C';
  std::vector<std::string> hostDirectories;  // more than one: a diskette set
};

struct Settings {
  std::vector<Drive> drives;  // letters not named are absent
  char currentDrive = 'C';
  std::string currentDirectory = "\\";  // DOS path on the current drive
  std::string keys;                     // key script text (notation of VOK_KEYS)
  bool monochrome = false;
  std::string date = "1992-01-31T10:20:30";
  std::string screenLog;    // transcript file, "" = none
  std::string printerFile;  // "" = discard
  // Named locks, in the notation of VOK_LOCKS: "none" grants every lock at once (one
  // workstation); "" is the per-user lock file of this machine; anything else is the
  // host path of the lock file that all workstations share.
  std::string locks = "none";
  int lockTickMilliseconds = 55;  // a clock tick of the lock time-outs
  // The emulator of DOS programs, as VOK_DOSBOX: "" = dosbox on PATH, "none" = none.
  std::string dosbox;
  // What programs write for crash safety is committed to the disk at the points they
  // order (VOK_DURABLE=1), so that it outlasts a power loss too.
  bool durable = false;
  // For crash tests: the process kills itself (SIGKILL) instead of making its N-th
  // change to a record file (a write or a truncation), counted from Start; 0 = never.
  int crashAtWrite = 0;
  // For crash tests: the process kills itself at the N-th dos::CrashPoint, counted
  // from Start; 0 = never.
  int crashAtStep = 0;
  // For tests of write errors: the N-th change to a record file, counted as for
  // crashAtWrite, is not made and fails with a disk write error (I/O result 101), as
  // on a full disk or a failing medium; the changes after it are made. 0 = never.
  int failAtWrite = 0;
};

// Resets every piece of platform state (video memory, cursor, keyboard queue,
// drives, open-file count, locks, beeps) and starts a headless machine.
void Start(const Settings& settings);

// Appends keys in the key-script notation to the keyboard queue.
void PushKeys(std::string_view script);

// The screen as the user sees it: rows 1..25 of 80 characters, code page 437 shown
// as UTF-8, trailing blanks kept.
std::string ScreenRow(int row);
std::vector<std::string> ScreenRows();
// Character (code page 437) and attribute of a cell of the real video area.
std::uint8_t CharAt(int column, int row);
std::uint8_t AttrAt(int column, int row);
// Speaker tones so far.
int BeepCount();

// Programs asked for through dos::Exec, in order, as the DOS names given, whether or
// not they could run.
const std::vector<std::string>& ExecutedPrograms();

// Every request to the lock service as it returns: a take (with whether it was
// granted) or a give-back (with whether the name was held). The observer runs inside
// the request, so it sees the screen as the waiting program left it. Start removes it.
struct LockCall {
  bool take = true;
  std::string name;
  bool result = false;
};
using LockObserver = std::function<void(const LockCall& call)>;
void SetLockObserver(LockObserver observer);

// Every change a record file is about to receive, for tests that check the order of
// writes: records written, the file cut, or what was written committed to the disk.
// `file` is the host file's name without its directory; `record` the first record
// written or the position of the cut. Start removes the observer.
// A rename (kRename: `file` the new name, `from` the old one) and a directory's
// entries committed to the disk (kCommitDirectory: `file` the directory's name) are
// reported as well; neither counts as a write for VOK_CRASH_AT_WRITE.
struct FileChange {
  enum Kind { kWrite, kTruncate, kCommit, kRename, kCommitDirectory } kind = kWrite;
  std::string file;
  std::int64_t record = 0;
  std::size_t records = 0;
  std::string from;
};
using FileChangeObserver = std::function<void(const FileChange& change)>;
void SetFileChangeObserver(FileChangeObserver observer);

// Replaces what runtime::Halt does after recording the end of the program. Tests set
// a handler that throws, so that a program end inside the code under test can be
// observed; the default exits the process.
using HaltHandler = std::function<void(int exitCode)>;
void SetHaltHandler(HaltHandler handler);

// Thrown by the handler that ThrowOnHalt installs.
struct Halted {
  int exitCode;
};
void ThrowOnHalt();

}  // namespace headless
