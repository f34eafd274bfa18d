// Record files and text files of the run time on host files. Every operation leaves
// its I/O result pending (dos.h); the printer device is reached by its DOS name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/host_files.h"
#include "platform/internal/drives.h"
#include "platform/internal/machine.h"
#include "platform/internal/network_files.h"
#include "platform/printer.h"

namespace dos {
namespace {

// Programs are run by their name alone (Exec), so a file created as a program is
// created executable on the host.
bool IsProgramName(const std::string& hostPath) {
  const std::size_t dot = hostPath.rfind('.');
  const std::size_t slash = hostPath.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = drives::DosUpper(hostPath.substr(dot));
  return extension == ".EXE" || extension == ".COM";
}

void MakeExecutable(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  if (fstat(fd, &info) == 0) fchmod(fd, (info.st_mode | 0111) & ~mask & 07777);
}

enum class Access { kRead, kReadWrite, kCreate, kAppend };

// Why the last open was refused, when the I/O result alone does not say it.
std::string& Refusal() {
  static std::string text;
  return text;
}

// Fails an open with 5 and says what stood in the way.
int Refuse(const drives::Resolved& resolved, const std::string& what) {
  const std::string name =
      resolved.dosComponents.empty() ? resolved.hostPath : resolved.dosComponents.back();
  Refusal() = name + ": " + what;
  SetIoResult(kAccessDenied);
  return -1;
}

// What a DOS path names for an open: a symbolic link as the last component is kept for
// writing (OpenHost refuses or replaces it) and followed for reading.
drives::Resolved ResolveFor(std::string_view path, Access access) {
  return drives::Resolve(
      path, access == Access::kRead ? drives::LastLink::kFollow : drives::LastLink::kKeep);
}

// Opens the host file of a DOS path; -1 with the I/O result set on failure. Only a
// plain file is opened, without waiting for a FIFO or a device. Writing never goes
// through a symbolic link: a new file replaces a link of its name (host_files::Rewrite),
// and a link is opened for reading only. A read-write open of a file the host refuses
// to write (a read-only distribution) falls back to reading: writes then fail with 5,
// as on a write-protected diskette.
// A read or read-write open leaves a plain file non-blocking, which a local file system
// ignores (Open makes a network file block), and its fstat in `info`; `stated` says so.
int OpenHost(const drives::Resolved& resolved, Access access, bool& readOnly, struct stat& info,
             bool& stated) {
  stated = false;
  Refusal().clear();
  readOnly = access == Access::kRead;
  const bool writes = access != Access::kRead;
  if (resolved.error != 0) {
    SetIoResult(resolved.error);
    return -1;
  }
  if (resolved.isDirectory) return Refuse(resolved, "a directory, not a plain file");
  if (!resolved.exists && access != Access::kCreate) {
    SetIoResult(kFileNotFound);
    return -1;
  }
  if (resolved.isLink && access != Access::kCreate) {
    return Refuse(resolved, "a symbolic link; nothing is written through a link");
  }
  const bool program = IsProgramName(resolved.hostPath);
  const bool plain = access == Access::kRead || access == Access::kReadWrite;
  host_files::Opened opened =
      access == Access::kCreate ? host_files::Rewrite(resolved.hostPath, program ? 0777 : 0666)
      : plain ? host_files::OpenPlainNonBlocking(resolved.hostPath, writes, true, info)
              : host_files::OpenPlain(resolved.hostPath, writes, true);
  if (opened.fd < 0 && access == Access::kReadWrite &&
      (opened.error == EACCES || opened.error == EROFS)) {
    opened = host_files::OpenPlainNonBlocking(resolved.hostPath, false, true, info);
    readOnly = opened.fd >= 0;
  }
  if (!opened.met.empty()) return Refuse(resolved, opened.met + ", not a plain file");
  if (opened.fd < 0) {
    SetIoResult(drives::FromErrno(opened.error, kAccessDenied));
    return -1;
  }
  if (access == Access::kAppend) {
    const int flags = fcntl(opened.fd, F_GETFL);
    if (flags < 0 || fcntl(opened.fd, F_SETFL, flags | O_APPEND) != 0) {
      close(opened.fd);
      SetIoResult(kAccessDenied);
      return -1;
    }
  }
  if (access == Access::kCreate && program) MakeExecutable(opened.fd);
  stated = plain;
  SetIoResult(kOk);
  return opened.fd;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The file system of the file last opened or stamped. The loaders open the same
// database for every line: a file that nobody changed since (the same device, inode and
// change time) still lies on the file system it lay on, without asking the host again.
struct LastFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t changedNs = -1;
  bool network = false;
};

LastFile& Last() {
  static LastFile last;
  return last;
}

void RememberFileSystem(const struct stat& info, bool network) {
  Last() = {info.st_dev, info.st_ino, Nanoseconds(info.st_ctim), network};
}

// Whether the open file lies on a network file system; `info` is its fstat or null.
bool LiesOnNetwork(int fd, const struct stat* info) {
  const LastFile& last = Last();
  if (info != nullptr && info->st_dev == last.device && info->st_ino == last.inode &&
      Nanoseconds(info->st_ctim) == last.changedNs) {
    return last.network;
  }
  const bool network = network_files::OnNetwork(fd);
  if (info != nullptr) RememberFileSystem(*info, network);
  return network;
}

// Makes a descriptor block again; closes it and fails with 5 when the host refuses.
bool MakeBlocking(int& fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return true;
  close(fd);
  fd = -1;
  SetIoResult(kAccessDenied);
  return false;
}

// Transfers all of `size` bytes unless the file ends or the host fails; returns the
// bytes moved, -1 on a host failure.
template <typename Call>
std::int64_t Transfer(Call call, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = call(done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool CloseHost(int fd) {
  if (close(fd) != 0 && errno != EINTR) {
    SetIoResult(drives::FromErrno(errno, kDiskWriteError));
    return false;
  }
  SetIoResult(kOk);
  return true;
}

std::uint64_t NextOpenSerial() {
  static std::uint64_t last = 0;
  return ++last;
}

// The machine's durability setting, and what tests watch of the record files.
struct RecordFileState {
  bool durable = false;
  int crashAt = 0;
  int changes = 0;  // writes and truncations so far
  headless::FileChangeObserver observer;
  int crashAtStep = 0;
  int steps = 0;   // crash points passed so far
  int failAt = 0;  // the change that fails with a disk write error
};

RecordFileState& Changes() {
  static RecordFileState state;
  return state;
}

// Called before a record file is changed. At the crash point the process ends as a
// kill ends it: nothing is flushed, no handler runs. False at the failure point: that
// change is not made and fails as a full disk or a failing medium fails it.
bool BeforeChange(headless::FileChange::Kind kind, const std::string& file, std::int64_t record,
                  std::size_t records) {
  RecordFileState& state = Changes();
  if (state.observer) state.observer({kind, file, record, records, {}});
  if (kind == headless::FileChange::kCommit) return true;
  if (++state.changes == state.crashAt) raise(SIGKILL);
  return state.changes != state.failAt;
}

std::string LastComponent(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

bool DurableWrites() {
  return Changes().durable;
}

void CrashPoint() {
  RecordFileState& state = Changes();
  if (++state.steps == state.crashAtStep) raise(SIGKILL);
}

std::string OpenRefusal() {
  return Refusal();
}

// ---- Record files -------------------------------------------------------------------

namespace {
// Sequential block transfers reach the host in large pieces, as through the disk
// buffers of DOS: BlockRead of a file opened for reading only reads ahead, BlockWrite
// gathers what it is given. Every other transfer, a size and Close hand the gathered
// bytes to the host first, and Seek and positional reads forget what was read ahead,
// so the records of a database always meet the host file as it is. A transfer at least
// as large as a piece goes to the host directly.
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::size_t kWriteBehind = 256 * 1024;
}  // namespace

struct File::Impl {
  int fd = -1;
  bool printer = false;
  bool readOnly = false;
  bool network = false;  // on a network file system: read and written around its cache
  std::size_t recordSize = 1;
  std::int64_t position = 0;  // in records
  std::uint64_t serial = 0;   // of the open that is current
  std::string name;           // host file name, for the observer
  std::string hostPath;       // of the open that is current
  struct stat atOpen {};      // the fstat of the open, when openedStated
  bool openedStated = false;
  std::string createdIn;            // host directory of a file this handle created, until committed
  std::vector<std::uint8_t> ahead;  // bytes read ahead from aheadOffset
  off_t aheadOffset = 0;
  std::vector<std::uint8_t> behind;  // bytes gathered for the host at behindOffset
  off_t behindOffset = 0;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (fd < 0) return;
    FlushWrites();
    close(fd);
  }

  bool Open(std::string_view path, std::size_t size, Access access) {
    if (fd >= 0 || printer) Close();
    recordSize = std::max<std::size_t>(size, 1);
    position = 0;
    const drives::Resolved resolved = ResolveFor(path, access);
    if (resolved.isDevice) {
      printer = printer::Open();
      serial = NextOpenSerial();
      SetIoResult(kOk);
      return true;
    }
    fd = OpenHost(resolved, access, readOnly, atOpen, openedStated);
    // Another machine's writes must be seen at once, and ours must reach the server.
    network = fd >= 0 && LiesOnNetwork(fd, openedStated ? &atOpen : nullptr);
    if (network && openedStated) network = MakeBlocking(fd);
    if (network) network_files::BypassCache(fd);
    if (fd >= 0) serial = NextOpenSerial();
    name = LastComponent(resolved.hostPath);
    hostPath = fd >= 0 ? resolved.hostPath : std::string();
    createdIn.clear();
    if (fd >= 0 && access == Access::kCreate) {
      createdIn = resolved.hostPath.substr(0, resolved.hostPath.size() - name.size());
    }
    return fd >= 0;
  }

  bool Close() {
    if (printer) {
      printer = false;
      SetIoResult(kOk);
      return true;
    }
    if (fd < 0) {
      SetIoResult(kFileNotOpen);
      return false;
    }
    const bool flushed = FlushWrites();
    ahead.clear();
    const bool closed = CloseHost(std::exchange(fd, -1));
    if (!flushed) SetIoResult(kDiskWriteError);
    return flushed && closed;
  }

  bool NotOpen() const {
    if (fd >= 0 || printer) return false;
    SetIoResult(kFileNotOpen);
    return true;
  }

  off_t Offset(std::int64_t record) const {
    return static_cast<off_t>(record * static_cast<std::int64_t>(recordSize));
  }

  // Hands the gathered bytes to the host; false (nothing pending any more) when the
  // host took fewer of them.
  bool FlushWrites() {
    if (behind.empty()) return true;
    const std::int64_t put = Transfer(
        [&](std::size_t done, std::size_t rest) {
          return pwrite(fd, behind.data() + done, rest, behindOffset + static_cast<off_t>(done));
        },
        behind.size());
    const bool ok = put == static_cast<std::int64_t>(behind.size());
    behind.clear();
    return ok;
  }

  // The host's bytes at offset, all of them unless the file ends; -1 on a failure.
  std::int64_t ReadHost(std::uint8_t* data, off_t offset, std::size_t size) {
    return Transfer(
        [&](std::size_t done, std::size_t rest) {
          return pread(fd, data + done, rest, offset + static_cast<off_t>(done));
        },
        size);
  }

  // As ReadHost, through the bytes read ahead.
  std::int64_t ReadAhead(std::uint8_t* data, off_t offset, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const off_t at = offset + static_cast<off_t>(done);
      const off_t end = aheadOffset + static_cast<off_t>(ahead.size());
      if ((at < aheadOffset || at >= end) && size - done >= kReadAhead) {
        // A read as large as a piece goes to the host directly, into the caller's buffer.
        ahead.clear();
        const std::int64_t got = ReadHost(data + done, at, size - done);
        return got < 0 ? -1 : static_cast<std::int64_t>(done) + got;
      }
      if (at < aheadOffset || at >= end) {
        ahead.resize(kReadAhead);
        const std::int64_t got = ReadHost(ahead.data(), at, kReadAhead);
        ahead.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        aheadOffset = at;
        if (got < 0) return -1;
        if (got == 0) break;
      }
      const auto from = static_cast<std::size_t>(at - aheadOffset);
      const std::size_t n = std::min(size - done, ahead.size() - from);
      std::copy_n(ahead.begin() + static_cast<std::ptrdiff_t>(from), n, data + done);
      done += n;
    }
    return static_cast<std::int64_t>(done);
  }

  // Whole records read at a record number; -1 on a host failure (I/O result 100).
  // Only sequential block reads of a file opened for reading go through the bytes
  // read ahead.
  std::int64_t Read(std::uint8_t* data, std::int64_t record, std::size_t records, bool sequential) {
    if (printer) {
      SetIoResult(kOk);
      return 0;
    }
    if (!FlushWrites()) {
      SetIoResult(kDiskWriteError);
      return -1;
    }
    if (!sequential) ahead.clear();
    const std::size_t size = records * recordSize;
    std::int64_t got = sequential && readOnly ? ReadAhead(data, Offset(record), size)
                                              : ReadHost(data, Offset(record), size);
    if (network && got >= 0 && got < static_cast<std::int64_t>(size)) {
      // A client may end a read at the length it last knew, though another machine has
      // made the file longer since: the length is asked of the server, and the rest read.
      struct stat info {};
      ahead.clear();
      if (network_files::Stat(fd, true, info) && info.st_size > Offset(record) + got) {
        const std::int64_t rest = ReadHost(data + got, Offset(record) + static_cast<off_t>(got),
                                           size - static_cast<std::size_t>(got));
        got = rest < 0 ? rest : got + rest;
      }
    }
    if (got < 0) {
      SetIoResult(kDiskReadError);
      return -1;
    }
    SetIoResult(kOk);
    return got / static_cast<std::int64_t>(recordSize);
  }

  // Whole records written at a record number. A host failure, a full disk or a file
  // opened read-only leaves 101 (5 for read-only) pending. Sequential block writes are
  // gathered; a failure of the host then shows at the call that hands them over.
  std::int64_t Write(const std::uint8_t* data, std::int64_t record, std::size_t records,
                     bool sequential) {
    const std::size_t bytes = records * recordSize;
    if (printer) {
      printer::Write(std::string(data, data + bytes));
      SetIoResult(kOk);
      return static_cast<std::int64_t>(records);
    }
    if (readOnly) {
      SetIoResult(kAccessDenied);
      return 0;
    }
    if (!BeforeChange(headless::FileChange::kWrite, name, record, records)) {
      SetIoResult(kDiskWriteError);
      return 0;
    }
    const off_t offset = Offset(record);
    // What would fill the gathered bytes at once goes to the host directly.
    if (sequential && (!behind.empty() || bytes < kWriteBehind)) {
      return Gather(data, offset, records);
    }
    if (!FlushWrites()) {
      SetIoResult(kDiskWriteError);
      return 0;
    }
    std::size_t put = 0;
    const std::int64_t result = Transfer(
        [&](std::size_t done, std::size_t rest) {
          const ssize_t n = pwrite(fd, data + done, rest, offset + static_cast<off_t>(done));
          if (n > 0) put = done + static_cast<std::size_t>(n);
          return n;
        },
        bytes);
    SetIoResult(result == static_cast<std::int64_t>(bytes) ? kOk : kDiskWriteError);
    return static_cast<std::int64_t>(put / recordSize);
  }

  std::int64_t Gather(const std::uint8_t* data, off_t offset, std::size_t records) {
    const std::size_t bytes = records * recordSize;
    const bool follows = offset == behindOffset + static_cast<off_t>(behind.size());
    if (!behind.empty() && !follows && !FlushWrites()) {
      SetIoResult(kDiskWriteError);
      return 0;
    }
    if (behind.empty()) {
      behind.reserve(kWriteBehind + bytes);
      behindOffset = offset;
    }
    behind.insert(behind.end(), data, data + bytes);
    if (behind.size() >= kWriteBehind && !FlushWrites()) {
      SetIoResult(kDiskWriteError);
      return 0;
    }
    SetIoResult(kOk);
    return static_cast<std::int64_t>(records);
  }

  bool Truncate() {
    if (printer) {
      SetIoResult(kOk);
      return true;
    }
    if (readOnly) {
      SetIoResult(kAccessDenied);
      return false;
    }
    if (!BeforeChange(headless::FileChange::kTruncate, name, position, 0)) {
      SetIoResult(kDiskWriteError);
      return false;
    }
    if (!FlushWrites()) {
      SetIoResult(kDiskWriteError);
      return false;
    }
    int result = 0;
    do {
      result = ftruncate(fd, Offset(position));
    } while (result != 0 && errno == EINTR);
    SetIoResult(result == 0 ? kOk : kDiskWriteError);
    return result == 0;
  }

  bool Commit() {
    if (printer) {
      SetIoResult(kOk);
      return true;
    }
    BeforeChange(headless::FileChange::kCommit, name, position, 0);
    bool ok = FlushWrites() && fdatasync(fd) == 0;
    if (ok && !createdIn.empty()) {
      // A new file outlasts a power loss only with its directory entry.
      const int dir = open(createdIn.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ok = dir >= 0 && fsync(dir) == 0;
      if (dir >= 0) close(dir);
      if (ok) createdIn.clear();
    }
    SetIoResult(ok ? kOk : kDiskWriteError);
    return ok;
  }
};

File::File() : impl_(std::make_unique<Impl>()) {}
File::~File() = default;
File::File(File&&) noexcept = default;
File& File::operator=(File&& other) noexcept = default;

bool File::Reset(std::string_view path, std::size_t recordSize, bool readOnly) {
  return impl_->Open(path, recordSize, readOnly ? Access::kRead : Access::kReadWrite);
}

bool File::Rewrite(std::string_view path, std::size_t recordSize) {
  return impl_->Open(path, recordSize, Access::kCreate);
}

bool File::IsOpen() const {
  return impl_ && (impl_->fd >= 0 || impl_->printer);
}

bool File::OnNetworkFileSystem() const {
  return impl_ && impl_->network;
}

const std::string& File::HostPath() const {
  static const std::string none;
  return IsOpen() && !impl_->printer ? impl_->hostPath : none;
}

std::uint64_t File::OpenSerial() const {
  return IsOpen() ? impl_->serial : 0;
}

std::size_t File::BlockRead(std::span<std::uint8_t> buffer, std::size_t records) {
  if (impl_->NotOpen()) return 0;
  records = std::min(records, buffer.size() / impl_->recordSize);
  const std::int64_t got = impl_->Read(buffer.data(), impl_->position, records, true);
  if (got <= 0) return 0;
  impl_->position += got;
  return static_cast<std::size_t>(got);
}

std::size_t File::BlockWrite(std::span<const std::uint8_t> buffer, std::size_t records) {
  if (impl_->NotOpen()) return 0;
  records = std::min(records, buffer.size() / impl_->recordSize);
  const std::int64_t put = impl_->Write(buffer.data(), impl_->position, records, true);
  impl_->position += put;
  return static_cast<std::size_t>(put);
}

bool File::Seek(std::int64_t record) {
  if (impl_->NotOpen()) return false;
  if (record < 0) {
    SetIoResult(kDiskReadError);
    return false;
  }
  impl_->position = record;
  impl_->ahead.clear();
  SetIoResult(kOk);
  return true;
}

bool File::ReadRecordAt(std::int64_t record, std::span<std::uint8_t> buffer) {
  if (!Seek(record)) return false;
  if (buffer.size() < impl_->recordSize) {
    SetIoResult(kDiskReadError);
    return false;
  }
  const std::int64_t got = impl_->Read(buffer.data(), record, 1, false);
  if (got != 1) return false;
  impl_->position = record + 1;
  return true;
}

bool File::WriteRecordAt(std::int64_t record, std::span<const std::uint8_t> buffer) {
  if (!Seek(record)) return false;
  if (buffer.size() < impl_->recordSize) {
    SetIoResult(kDiskWriteError);
    return false;
  }
  const std::int64_t put = impl_->Write(buffer.data(), record, 1, false);
  if (put != 1) return false;
  impl_->position = record + 1;
  return true;
}

bool File::Flush() {
  if (impl_->NotOpen()) return false;
  const bool flushed = impl_->FlushWrites();
  SetIoResult(flushed ? kOk : kDiskWriteError);
  return flushed;
}

bool File::Truncate() {
  if (impl_->NotOpen()) return false;
  return impl_->Truncate();
}

bool File::Commit() {
  if (impl_->NotOpen()) return false;
  return impl_->Commit();
}

std::int64_t File::FileSize() {
  const std::int64_t bytes = ByteSize();
  return bytes < 0 ? bytes : bytes / static_cast<std::int64_t>(impl_->recordSize);
}

std::int64_t File::ByteSize() {
  if (impl_->NotOpen()) return -1;
  if (impl_->printer) {
    SetIoResult(kOk);
    return 0;
  }
  if (!impl_->FlushWrites()) {
    SetIoResult(kDiskWriteError);
    return -1;
  }
  struct stat info {};
  if (!network_files::Stat(impl_->fd, impl_->network, info)) {
    SetIoResult(kDiskReadError);
    return -1;
  }
  SetIoResult(kOk);
  return static_cast<std::int64_t>(info.st_size);
}

namespace {
void StampOf(const struct stat& info, File::Stamp& stamp) {
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.bytes = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedNs = Nanoseconds(info.st_mtim);
  stamp.changedNs = Nanoseconds(info.st_ctim);
}
}  // namespace

bool File::HostStamp(Stamp& stamp) {
  if (impl_->NotOpen()) return false;
  struct stat info {};
  if (impl_->printer || !network_files::Stat(impl_->fd, impl_->network, info)) {
    SetIoResult(impl_->printer ? kFileNotOpen : kDiskReadError);
    return false;
  }
  StampOf(info, stamp);
  RememberFileSystem(info, impl_->network);
  SetIoResult(kOk);
  return true;
}

bool File::OpenStamp(Stamp& stamp) {
  if (impl_->NotOpen() || impl_->printer || impl_->network || !impl_->openedStated) {
    return HostStamp(stamp);
  }
  StampOf(impl_->atOpen, stamp);
  SetIoResult(kOk);
  return true;
}

std::int64_t File::FilePos() {
  if (impl_->NotOpen()) return -1;
  SetIoResult(kOk);
  return impl_->position;
}

bool File::Close() {
  return impl_->Close();
}

}  // namespace dos

namespace record_files {

void Reset(bool durable, int crashAtWrite, int crashAtStep, int failAtWrite) {
  dos::Changes() = dos::RecordFileState{durable, crashAtWrite, 0, {}, crashAtStep, 0, failAtWrite};
}

void Observe(const headless::FileChange& change) {
  if (const auto& observer = dos::Changes().observer) observer(change);
}

}  // namespace record_files

namespace headless {

void SetFileChangeObserver(FileChangeObserver observer) {
  dos::Changes().observer = std::move(observer);
}

}  // namespace headless

namespace dos {

// ---- Text files ---------------------------------------------------------------------

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kTextBuffer = 4096;
}  // namespace

struct TextFile::Impl {
  enum class Mode { kClosed, kInput, kOutput };
  Mode mode = Mode::kClosed;
  int fd = -1;
  bool printer = false;
  std::string buffer;  // input: bytes read ahead; output: bytes not yet written
  std::size_t next = 0;
  bool atCtrlZ = false;
  bool readFailed = false;

  bool Open(std::string_view path, Access access) {
    if (mode != Mode::kClosed) Close();
    buffer.clear();
    next = 0;
    atCtrlZ = readFailed = false;
    const drives::Resolved resolved = ResolveFor(path, access);
    bool readOnly = false;
    if (resolved.isDevice) {
      printer = printer::Open();
      SetIoResult(kOk);
    } else {
      struct stat info {};
      bool stated = false;
      fd = OpenHost(resolved, access, readOnly, info, stated);
      if (fd >= 0 && stated) MakeBlocking(fd);
      if (fd < 0) return false;
    }
    mode = access == Access::kRead ? Mode::kInput : Mode::kOutput;
    return true;
  }

  bool Flush() {
    if (printer) {
      printer::Write(buffer);
      buffer.clear();
      return true;
    }
    const std::int64_t put = Transfer(
        [&](std::size_t done, std::size_t rest) { return write(fd, buffer.data() + done, rest); },
        buffer.size());
    const bool ok = put == static_cast<std::int64_t>(buffer.size());
    buffer.clear();
    return ok;
  }

  bool Close() {
    if (mode == Mode::kClosed) {
      SetIoResult(kFileNotOpen);
      return false;
    }
    const bool flushed = mode != Mode::kOutput || Flush();
    mode = Mode::kClosed;
    printer = false;
    if (fd < 0) {
      SetIoResult(flushed ? kOk : kDiskWriteError);
      return flushed;
    }
    const bool closed = CloseHost(std::exchange(fd, -1));
    if (!flushed) SetIoResult(kDiskWriteError);
    return flushed && closed;
  }

  // The next byte without taking it; -1 at the end of the file or after a failure.
  int Peek() {
    if (atCtrlZ || printer) return -1;
    if (next == buffer.size()) {
      buffer.resize(kTextBuffer);
      ssize_t got = 0;
      do {
        got = read(fd, buffer.data(), kTextBuffer);
      } while (got < 0 && errno == EINTR);
      buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      next = 0;
      if (got < 0) readFailed = true;
      if (got <= 0) return -1;
    }
    const char c = buffer[next];
    if (c == kCtrlZ) {
      atCtrlZ = true;
      return -1;
    }
    return static_cast<unsigned char>(c);
  }

  bool CheckMode(Mode wanted) {
    if (mode == wanted) return true;
    SetIoResult(mode == Mode::kClosed    ? kFileNotOpen
                : wanted == Mode::kInput ? kFileNotOpenForInput
                                         : kFileNotOpenForOutput);
    return false;
  }
};

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}
TextFile::~TextFile() {
  if (impl_ && impl_->mode != Impl::Mode::kClosed) impl_->Close();
}
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    if (impl_ && impl_->mode != Impl::Mode::kClosed) impl_->Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool TextFile::Reset(std::string_view path) {
  return impl_->Open(path, Access::kRead);
}
bool TextFile::Rewrite(std::string_view path) {
  return impl_->Open(path, Access::kCreate);
}
bool TextFile::Append(std::string_view path) {
  return impl_->Open(path, Access::kAppend);
}

bool TextFile::IsOpen() const {
  return impl_ && impl_->mode != Impl::Mode::kClosed;
}

bool TextFile::Eof() {
  if (!impl_->CheckMode(Impl::Mode::kInput)) return true;
  const bool end = impl_->Peek() < 0;
  SetIoResult(impl_->readFailed ? kDiskReadError : kOk);
  return end;
}

bool TextFile::ReadLine(std::string& line, std::size_t maxLength) {
  line.clear();
  if (!impl_->CheckMode(Impl::Mode::kInput)) return false;
  if (impl_->Peek() < 0) {
    SetIoResult(impl_->readFailed ? kDiskReadError : kOk);
    return false;
  }
  for (int c = impl_->Peek(); c >= 0; c = impl_->Peek()) {
    ++impl_->next;
    if (c == '\n') break;
    if (c == '\r') {
      if (impl_->Peek() == '\n') ++impl_->next;
      break;
    }
    if (line.size() < maxLength) line.push_back(static_cast<char>(c));
  }
  if (impl_->readFailed) {
    SetIoResult(kDiskReadError);
    return false;
  }
  SetIoResult(kOk);
  return true;
}

bool TextFile::Write(std::string_view text) {
  if (!impl_->CheckMode(Impl::Mode::kOutput)) return false;
  impl_->buffer += text;
  const bool ok = impl_->buffer.size() < kTextBuffer || impl_->Flush();
  SetIoResult(ok ? kOk : kDiskWriteError);
  return ok;
}

bool TextFile::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

bool TextFile::Close() {
  return impl_->Close();
}

}  // namespace dos
