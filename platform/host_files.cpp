// Plain files only, and new files never written through a link (host_files.h).
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host_files {
namespace {

// The default `met` is empty, which makes Reason word the error number. An entry that could be
// looked at but is no plain file passes the result of KindOf instead.
Opened Error(int error, std::string met = {}) {
  return Opened{-1, error, std::move(met)};
}

// Checks that the descriptor is a plain file, leaving its fstat in `info`, and makes it
// block again unless `leaveNonBlocking`; closes it and fails with EINVAL otherwise.
Opened Checked(int fd, bool leaveNonBlocking, struct stat& info) {
  if (fstat(fd, &info) != 0) {
    // The error number is saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    return Error(error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return Error(EINVAL, KindOf(info.st_mode));
  }
  if (leaveNonBlocking) return Opened{fd, 0, {}};
  const int flags = fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is taken out of the flags just read; the others stay as they were set.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    return Error(error);
  }
  return Opened{fd, 0, {}};
}

// For callers with no use for the fstat: the descriptor comes back blocking.
Opened Checked(int fd) {
  struct stat info {};
  return Checked(fd, false, info);
}

// Starts the open again when a signal interrupts it. With any other failure the result is negative
// and errno is left for the caller, who must read it before the next system call.
int OpenRetrying(const std::string& path, int flags, unsigned mode) {
  int fd = -1;
  do {
    fd = open(path.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A write may take fewer bytes than asked, so the loop goes on from where the last one stopped: of
// 100 bytes with 60 taken, the next call offers 40 from offset 60. Empty input succeeds without a
// system call.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO is put there: callers report errno after every
      // false.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What Replacement gathers before it writes.
constexpr std::size_t kGathered = 64 * 1024;

// Renames `from` to `to`; without `replace` only while `to` does not exist (the test and
// the rename in one step, a link to the file where renames cannot refuse).
bool PutInPlace(const std::string& from, const std::string& to, bool replace) {
  if (replace) return rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the kernel or the file system does not offer the flag. Others,
  // EEXIST among them, are the answer itself and go back in errno.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link refuses an existing name with EEXIST, so this way keeps the no-replace rule too.
  // Afterwards the file has both names, and the temporary one is dropped.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// The directory to sync after a rename: "a/b" gives "a", "/b" gives "/", and "b" without a slash
// gives ".".
std::string Directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string KindOf(unsigned mode) {
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "no plain file";
}

std::string Reason(const Opened& opened) {
  // `met` goes first, because the number beside it is EINVAL, whose text would not tell what was
  // found.
  if (!opened.met.empty()) return "not a plain file but " + opened.met;
  return std::strerror(opened.error);
}

std::string Failure(std::string_view verb, const std::string& path, const Opened& opened) {
  return "cannot " + std::string(verb) + " " + path + ": " + Reason(opened);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

Opened OpenPlainNonBlocking(const std::string& path, bool write, bool keepLink, struct stat& info) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. Both matter before the kind of the entry is known.
  const int flags =
      (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (keepLink ? O_NOFOLLOW : 0);
  const int fd = OpenRetrying(path, flags, 0);
  if (fd < 0) {
    // A FIFO without a reader refuses a non-blocking writer with ENXIO: say what it is.
    const int error = errno;
    // The look follows a link exactly when the open did. A link that was kept is left out of the
    // test below, so that its ELOOP is what the caller gets.
    const int looked = keepLink ? lstat(path.c_str(), &info) : stat(path.c_str(), &info);
    if (looked == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      return Error(EINVAL, KindOf(info.st_mode));
    }
    return Error(error);
  }
  return Checked(fd, true, info);
}

Opened OpenPlain(const std::string& path, bool write, bool keepLink) {
  struct stat info {};
  Opened opened = OpenPlainNonBlocking(path, write, keepLink, info);
  if (opened.fd < 0) return opened;
  // Blocking mode returns only here, after the check has shown a plain file.
  const int flags = fcntl(opened.fd, F_GETFL);
  if (flags < 0 || fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(opened.fd);
    return Error(error);
  }
  return opened;
}

Opened CreateNew(const std::string& path, unsigned mode) {
  const int fd =
      OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  // No check of the kind is needed: with O_CREAT and O_EXCL a successful open has made a new plain
  // file, and O_NONBLOCK was not set.
  if (fd < 0) return Error(errno);
  return Opened{fd, 0, {}};
}

Opened Rewrite(const std::string& path, unsigned mode) {
  struct stat info {};
  // lstat sees a link itself, so that a dangling one is not taken for a missing entry.
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Error(errno);
    return CreateNew(path, mode);
  }
  // Cutting a file with several names would empty it under all of them; unlink takes away this
  // name alone. An entry that is already gone (ENOENT) is fine, and one that appears before
  // CreateNew is refused there by O_EXCL.
  if (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return Error(errno);
    return CreateNew(path, mode);
  }
  if (!S_ISREG(info.st_mode)) return Error(EINVAL, KindOf(info.st_mode));
  // One name, a plain file: cut it. Should a link or a FIFO have taken its place since
  // the look, O_NOFOLLOW and the check after the open refuse it.
  const int fd =
      OpenRetrying(path, O_RDWR | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return Error(errno);
  return Checked(fd);
}

// ---- Replacement ------------------------------------------------------------------

Replacement::~Replacement() {
  Discard();
}

// May be called at any time and repeatedly: the descriptor is given up as it is closed, and an
// empty temporary_ means that there is no file to remove.
void Replacement::Discard() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

// The first error is kept, since later ones are often its consequences.
void Replacement::Fail(int error) {
  if (!failed_) error_ = "cannot write " + path_ + ": " + std::strerror(error);
  failed_ = true;
}

bool Replacement::Open(const std::string& path, unsigned mode) {
  // An object can be used again: an unfinished earlier file is dropped first.
  Discard();
  path_ = path;
  error_.clear();
  pending_.clear();
  failed_ = false;
  // The temporary name lies beside the file, so that the rename stays in its directory.
  std::string name = path + ".XXXXXX";
  // mkostemp writes the chosen name over the X's in `name` and creates the file with mode 0600,
  // which is why the mode is set below.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return false;
  }
  fd_ = fd;
  temporary_ = name;
  // The umask can be read only by setting it, so it is put back at once. With mode 0666 and a mask
  // of 022 the file gets 0644.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, static_cast<mode_t>(mode) & ~mask & 07777) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  return true;
}

bool Replacement::Flush() {
  // Catches writing without a successful Open, or after the file was finished.
  if (fd_ < 0) Fail(EBADF);
  if (!failed_ && !WriteAll(fd_, pending_)) Fail(errno);
  pending_.clear();
  return !failed_;
}

bool Replacement::Write(std::string_view bytes) {
  if (failed_) return false;
  pending_ += bytes;
  // Below 64 KiB the bytes are only gathered and the result is true, so a disk error may show at a
  // later Write or at the commit.
  return pending_.size() < kGathered || Flush();
}

// The order matters: gathered bytes out, fsync, close, rename. The name must not pass to the new
// file before its content is complete and, with `durable`, on the disk.
bool Replacement::Finish(bool durable, bool replace) {
  Flush();
  if (!failed_ && durable && fsync(fd_) != 0) Fail(errno);
  if (fd_ >= 0 && close(std::exchange(fd_, -1)) != 0 && errno != EINTR) Fail(errno);
  if (!failed_ && !PutInPlace(temporary_, path_, replace)) Fail(errno);
  if (failed_) {
    Discard();
    return false;
  }
  // The temporary name is gone after the rename; clearing it keeps Discard from unlinking
  // anything.
  temporary_.clear();
  if (durable) {
    // The rename is a change of the directory, so the directory needs an fsync of its own to make
    // it last.
    const int dir = OpenRetrying(Directory(path_), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    const bool synced = dir >= 0 && fsync(dir) == 0;
    if (!synced) Fail(errno);
    if (dir >= 0) close(dir);
    return synced;
  }
  return true;
}

bool Replacement::Commit(bool durable) {
  return Finish(durable, true);
}

bool Replacement::CommitNew(bool durable) {
  return Finish(durable, false);
}

host::Result<> ReplaceWhole(const std::string& path, std::string_view bytes, bool durable) {
  Replacement file;
  // Stops at the first step that fails; the destructor then removes the temporary file, and
  // Error() holds the reason.
  if (file.Open(path) && file.Write(bytes) && file.Commit(durable)) return {};
  return host::Fail(file.Error());
}

host::Result<std::string> ReadWhole(const std::string& path, std::size_t limit) {
  const Opened opened = OpenPlain(path);
  if (opened.fd < 0) return host::Fail(Failure("read", path, opened));
  std::string bytes;
  char buffer[65536];
  int failure = 0;
  for (;;) {
    const ssize_t n = read(opened.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    // Tested before the append, so `bytes` never grows past `limit`. A file of exactly `limit`
    // bytes passes.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) failure = EFBIG;
    if (failure != 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(opened.fd);
  // The number is wrapped in an Opened so that read errors are worded like those of the open.
  if (failure != 0) return host::Fail(Failure("read", path, Error(failure)));
  return bytes;
}

}  // namespace host_files
