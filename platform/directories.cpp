// The directory services of DOS on the drive table: current drive and directory,
// making, changing and removing directories, deleting files, drive sizes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/dos.h"
#include "platform/images.h"
#include "platform/internal/diskette_sets.h"
#include "platform/internal/drives.h"
#include "platform/internal/machine.h"

namespace dos {
namespace {

// The drive letter ('\0' = the current drive), or '\0' with I/O result 15 when it is
// absent.
char DriveOrFail(char letter) {
  // Success leaves the I/O result untouched; a caller that reports one sets kOk itself.
  letter = letter == '\0' ? CurrentDrive() : drives::DosUpper(letter);
  if (drives::Present(letter)) return letter;
  SetIoResult(kInvalidDrive);
  return '\0';
}

// Separators go only between components: none gives "C:\", while A and B give "C:\A\B" without a
// final backslash.
std::string Join(char letter, const std::vector<std::string>& components) {
  std::string path(1, letter);
  path += ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    path += (i ? "\\" : "") + components[i];
  }
  return path;
}

// Ends a call that DOS refuses, with `result` as the pending I/O result.
bool Refused(int result) {
  SetIoResult(result);
  return false;
}

// Ends a call with the host's answer to it: done, or the DOS number of the host's errno
// (access denied where DOS has none of its own).
bool HostAnswer(bool done) {
  SetIoResult(done ? kOk : drives::FromErrno(errno, kAccessDenied));
  return done;
}

// Resolves a path and reports a resolution error as the pending I/O result.
bool ResolveOrFail(std::string_view path, drives::Resolved& resolved,
                   drives::LastLink lastLink = drives::LastLink::kFollow) {
  resolved = drives::Resolve(path, lastLink);
  return resolved.error == 0 || Refused(resolved.error);
}

std::string ParentOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

std::string NameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool SyncDirectory(const std::string& hostDirectory) {
  record_files::Observe({.kind = headless::FileChange::kCommitDirectory,
                         .file = NameOf(hostDirectory),
                         .record = 0,
                         .records = 0,
                         .from = {}});
  const int dir = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  return ok;
}

// Gives -1 when the drive has no root directory or the host query fails, and sets no I/O result.
std::int64_t DriveSpace(char letter, bool freeSpace) {
  const std::string root = drives::RootDirectory(letter == '\0' ? CurrentDrive() : letter);
  struct statvfs info {};
  if (root.empty() || statvfs(root.c_str(), &info) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users, so space reserved for root is not
  // reported as free. Both counts are in units of f_frsize, and widening before the product keeps
  // large disks from overflowing a narrower type.
  const auto blocks = freeSpace ? info.f_bavail : info.f_blocks;
  return static_cast<std::int64_t>(blocks) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace

char CurrentDrive() {
  return drives::Current();
}

// An absent drive gives an empty string with kInvalidDrive pending; a present one gives at least
// its root, such as "C:\".
std::string GetDir(char drive) {
  const char letter = DriveOrFail(drive);
  if (letter == '\0') return {};
  SetIoResult(kOk);
  return Join(letter, drives::CurrentDirectory(letter));
}

bool ChDir(std::string_view path) {
  if (path.size() == 2 && path[1] == ':' && drives::IsDriveLetter(path[0])) {
    if (DriveOrFail(path[0]) == '\0') return false;
    drives::SetCurrent(path[0]);
    SetIoResult(kOk);
    return true;
  }
  drives::Resolved resolved;
  if (path.empty() || !ResolveOrFail(path, resolved)) {
    if (path.empty()) SetIoResult(kPathNotFound);
    return false;
  }
  if (!resolved.exists || !resolved.isDirectory) return Refused(kPathNotFound);
  drives::CurrentDirectory(resolved.drive) = resolved.dosComponents;
  drives::SetCurrent(resolved.drive);
  SetIoResult(kOk);
  return true;
}

bool MkDir(std::string_view path) {
  drives::Resolved resolved;
  if (!ResolveOrFail(path, resolved)) return false;
  if (resolved.exists || resolved.isDevice) return Refused(kAccessDenied);
  return HostAnswer(mkdir(resolved.hostPath.c_str(), 0777) == 0);
}

bool RmDir(std::string_view path) {
  drives::Resolved resolved;
  if (!ResolveOrFail(path, resolved, drives::LastLink::kKeep)) return false;
  if (!resolved.exists || !resolved.isDirectory) return Refused(kPathNotFound);
  if (resolved.dosComponents.empty() ||
      drives::CurrentDirectory(resolved.drive) == resolved.dosComponents) {
    return Refused(kCannotRemoveDirectory);  // the root or the drive's current directory
  }
  return HostAnswer(rmdir(resolved.hostPath.c_str()) == 0);
}

bool RemoveTree(std::string_view path) {
  drives::Resolved resolved;
  if (!ResolveOrFail(path, resolved, drives::LastLink::kKeep)) return false;
  if (!resolved.exists) {
    SetIoResult(kOk);
    return true;
  }
  const std::vector<std::string>& current = drives::CurrentDirectory(resolved.drive);
  const std::vector<std::string>& removed = resolved.dosComponents;
  if (removed.empty() || (current.size() >= removed.size() &&
                          std::equal(removed.begin(), removed.end(), current.begin()))) {
    return Refused(kCannotRemoveDirectory);
  }
  std::error_code error;
  std::filesystem::remove_all(resolved.hostPath, error);  // never follows a link
  SetIoResult(error ? drives::FromErrno(error.value(), kAccessDenied) : kOk);
  return !error;
}

std::int64_t DiskFree(char drive) {
  return DriveSpace(drive, true);
}
std::int64_t DiskSize(char drive) {
  return DriveSpace(drive, false);
}

// A symbolic link is deleted itself: deleting through it would remove a file that
// lives elsewhere under another name.
bool Erase(std::string_view path) {
  drives::Resolved resolved;
  if (!ResolveOrFail(path, resolved, drives::LastLink::kKeep)) return false;
  if (!resolved.exists) return Refused(kFileNotFound);
  if (resolved.isDirectory || resolved.isDevice) return Refused(kAccessDenied);
  return HostAnswer(unlink(resolved.hostPath.c_str()) == 0);
}

bool Rename(std::string_view from, std::string_view to) {
  drives::Resolved source;
  drives::Resolved target;
  if (!ResolveOrFail(from, source, drives::LastLink::kKeep) ||
      !ResolveOrFail(to, target, drives::LastLink::kKeep)) {
    return false;
  }
  if (!source.exists) return Refused(kFileNotFound);
  if (source.drive != target.drive) return Refused(kNotSameDevice);
  if (source.isDirectory || source.isDevice || target.isDirectory || target.isDevice) {
    return Refused(kAccessDenied);
  }
  record_files::Observe({.kind = headless::FileChange::kRename,
                         .file = NameOf(target.hostPath),
                         .record = 0,
                         .records = 0,
                         .from = NameOf(source.hostPath)});
  if (rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0) return HostAnswer(false);
  const std::string into = ParentOf(target.hostPath), outOf = ParentOf(source.hostPath);
  const bool durable =
      !DurableWrites() || (SyncDirectory(into) && (outOf == into || SyncDirectory(outOf)));
  SetIoResult(durable ? kOk : kDiskWriteError);
  return durable;
}

bool CommitDirectory(std::string_view path) {
  drives::Resolved resolved;
  if (!ResolveOrFail(path, resolved)) return false;
  if (!resolved.exists || !resolved.isDirectory) return Refused(kPathNotFound);
  const bool ok = SyncDirectory(resolved.hostPath);
  SetIoResult(ok ? kOk : kDiskWriteError);
  return ok;
}

bool IsLink(std::string_view path) {
  const drives::Resolved resolved = drives::Resolve(path, drives::LastLink::kKeep);
  return resolved.error == 0 && resolved.exists && resolved.isLink;
}

bool SetFileAttributes(std::string_view path, std::uint16_t /*attributes*/) {
  drives::Resolved resolved;
  if (!ResolveOrFail(path, resolved)) return false;
  if (!resolved.exists && !resolved.isDevice) return Refused(kFileNotFound);
  SetIoResult(kOk);
  return true;
}

bool SwapDiskette(char drive, bool back) {
  return drives::NextDiskette(drive, back);
}

// Only an absent drive gives an empty string; after other resolution errors the host path found so
// far is returned as it is. This function sets no I/O result itself, so failure shows only in the
// return value.
std::string HostPath(std::string_view dosPath) {
  const drives::Resolved resolved = drives::Resolve(dosPath);
  if (resolved.error == kInvalidDrive) return {};
  return resolved.hostPath;
}

std::string UserPath(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  const std::string image = diskette_sets::ImageOf(host);
  return image.empty() ? host : image;
}

std::string LongName(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  return host.empty() ? std::string() : images::LongPathOf(host);
}

}  // namespace dos
