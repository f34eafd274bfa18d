// Inside the stand-in: the services behind the named locks of locks.h. Only platform/
// and its tests include this header.
//
// The shared service keeps every lock as a one-byte write lock on an open file
// description (F_OFD_SETLK) of one lock file. Each name is hashed to a byte position;
// the kernel (or the file server) then does the exclusion between processes and
// drops a process's locks when it ends, however it ends. Two names that share a
// position exclude each other across processes, which is safe; inside one process a
// count per position keeps the byte locked until the last name on it is given back.
//
// Bytes 0-7 of the file hold the change count of locks.h (little-endian), which the
// locks do not keep anybody from reading or writing. On a local file system each
// program maps that page; on a network file system (network_files.h) it reads and
// writes the eight bytes through a descriptor opened with O_DIRECT, since a mapping
// there shows the client's cache and never another machine's count. A lock file cut
// shorter than the count while a program uses it ends that program with the lock
// file's report (runtime::kBadSetting) at its next look at the count, mapped or not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lock_service {

// What a lock service offers; one implementation per kind of network.
class Service {
 public:
  virtual ~Service() = default;
  // Takes the name; waits at most timeoutTicks ticks while another process holds it.
  // A name this process holds is granted again at once (and given back once).
  virtual bool Log(std::string_view name, int timeoutTicks) = 0;
  // Gives the name back; true when it was held.
  virtual bool Clear(std::string_view name) = 0;
  // Opens the service now and tries it once; ends the program (runtime::kBadSetting)
  // with the cause when it cannot be used.
  virtual void Open() {}
  // True when every name is granted at once, whoever holds it.
  virtual bool GrantsEverything() const { return false; }
  // The change count of locks.h; a service without one keeps none. AdvanceCount takes
  // the count as last read or advanced by the caller and leaves the new one in it.
  virtual bool ReadCount(std::uint64_t& /*count*/) { return false; }
  virtual void AdvanceCount(std::uint64_t& /*count*/) {}
  // The program opens the database at this host path (the default service takes the
  // lock file beside it from now on; the others need nothing). True when its locks are
  // taken where they belong from now on, false when they are not (yet) bound.
  virtual bool Bind(const std::string& /*databaseHostPath*/) { return true; }
};

// A PC without a network: every lock is granted at once.
std::unique_ptr<Service> SingleWorkstation();

struct SharedOptions {
  std::string path;           // host path of the lock file
  std::string database;       // the database it lies beside ("" the file VOK_LOCKS names)
  int tickMilliseconds = 55;  // a clock tick of the time-outs
  int positionBits = 62;      // positions lie in [0, 2^positionBits)
};

// Byte-range locks on the lock file. The file is opened by Open or at the first
// request (again in a child process after fork, whose locks are its own). A new file
// gets mode 0660, or beside a database the database file's own permission bits and
// group, whatever the umask; a symbolic link is refused. When the file cannot be
// opened or locked at all, the program ends with a message naming the file and the
// cause, and for a file it may not write, its owner and mode (runtime::kBadSetting):
// going on without the locks could damage a shared database.
std::unique_ptr<Service> Shared(const SharedOptions& options);

// The byte position of a name: a 64-bit hash, its top positionBits bits.
std::uint64_t Position(std::string_view name, int positionBits);

// The lock file beside a database: its host path with the extension LCK (VOKFB.LCK
// beside VOKFB).
std::string LockFileBeside(const std::string& databaseHostPath);

// The service the lock setting names: "none" every lock granted; "" the lock file
// beside each database the program opens (see Bind), taken by everybody who may change
// that database: a user who may only read it takes no locks on it, so that nobody who
// cannot write the books can lock out those who can; anything else the host path of
// one shared lock file (a relative one is taken from the host's current directory now).
std::unique_ptr<Service> FromSetting(const std::string& setting, int tickMilliseconds);

}  // namespace lock_service
