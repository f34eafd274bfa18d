// Host files by their host path, under the two rules that every reader and writer of
// the kit follows (the DOS files of dos.h go through here too):
//
// - Data is read or written only in a plain file. A path is opened without blocking and
//   looked at before a byte moves, so that a FIFO, a device or a socket in the place of a
//   file is an error that says what it met, not a program that waits for ever.
// - A file is written only as a new file, never through a symbolic link and never into
//   another name (a hard link) of an existing file: a new name is created exclusively,
//   and an existing file is replaced by a new one written beside it and renamed into
//   place, which replaces the entry itself, wherever a link there pointed.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace host_files {

// An open: a descriptor (opened with close-on-exec, blocking again), or the host's error
// number. For an entry that is no plain file, `met` says what it is ("a FIFO").
struct Opened {
  int fd = -1;
  int error = 0;
  std::string met;
};

// The reason of a failed open in words: "not a plain file but a FIFO", or the host's
// text for the error number.
std::string Reason(const Opened& opened);
// "cannot read PATH: REASON" for messages.
std::string Failure(std::string_view verb, const std::string& path, const Opened& opened);

// What a host entry is ("a plain file", "a FIFO", "a directory", "a character device",
// "a block device", "a socket", "a symbolic link"), from the mode that stat gives.
std::string KindOf(unsigned mode);

// Opens an existing plain file for reading, or for reading and writing with `write`.
// A symbolic link is followed unless `keepLink` (then the open fails with ELOOP). What is
// no plain file fails with EINVAL and `met`.
Opened OpenPlain(const std::string& path, bool write = false, bool keepLink = false);

// The same, leaving the file open with O_NONBLOCK (which a plain file on a local file
// system ignores) for a caller that clears it where it counts, and the open file's
// fstat in `info`.
Opened OpenPlainNonBlocking(const std::string& path, bool write, bool keepLink, struct stat& info);

// Creates a new file for reading and writing; any entry of that name, a dangling link
// included, fails with EEXIST and stays as it is. `mode` before the umask.
Opened CreateNew(const std::string& path, unsigned mode = 0666);

// A new, empty file under this name for reading and writing, as a run time's rewrite
// gives it: a symbolic link there is removed (the link itself, whatever it points to)
// and so is a plain file that has other names too, before the name is created anew; a
// plain file of that one name is cut to nothing. Anything else there (a directory, a
// FIFO, a device) fails with EINVAL and `met`, untouched.
Opened Rewrite(const std::string& path, unsigned mode = 0666);

// Whether an entry of that name exists, a dangling symbolic link included.
bool Exists(const std::string& path);

// A file that replaces `path` as a whole, or takes a new name: written under a temporary
// name beside it and renamed into place by Commit (or CommitNew). Until then, and when
// anything fails, the old entry stays as it was; the temporary file goes when the object
// does without a commit. What is written is gathered in pieces of 64 KiB.
class Replacement {
 public:
  Replacement() = default;
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the temporary file; false with Error() when the directory refuses it.
  bool Open(const std::string& path, unsigned mode = 0666);
  // Appends bytes; false with Error() on a failed or short write.
  bool Write(std::string_view bytes);
  // Renames the new file into place, replacing whatever entry has the name (after the
  // file reached the disk, with `durable`). False with Error(), the old entry unchanged,
  // when a write failed before or this fails.
  bool Commit(bool durable = false);
  // As Commit, but only while no entry of that name exists, a dangling link included:
  // otherwise false with "... File exists" and the entry untouched.
  bool CommitNew(bool durable = false);
  // "cannot write PATH: REASON" after a failure.
  const std::string& Error() const { return error_; }
  // The temporary file's name while open, for a writer that opens it itself (SQLite).
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  bool Flush();
  bool Finish(bool durable, bool replace);
  void Fail(int error);
  void Discard();

  std::string path_;
  std::string temporary_;
  std::string error_;
  std::string pending_;
  int fd_ = -1;
  bool failed_ = false;
};

// Replaces `path` with `bytes` as Replacement does; fails with "cannot write PATH:
// REASON".
host::Result<> ReplaceWhole(const std::string& path, std::string_view bytes, bool durable = false);

// Reads a whole plain file (following a link). Fails with "cannot read PATH: REASON",
// also for a file larger than `limit` bytes.
host::Result<std::string> ReadWhole(const std::string& path,
                                    std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace host_files
