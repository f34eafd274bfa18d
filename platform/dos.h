// DOS drives, directories and files as the run time offers them, mapped onto host
// directories.
//
// Paths are DOS paths in code page 437 ("C:\VOKFB\VOKFB.", "A:INSTALL.VFB",
// "VOKFM"): a drive letter with colon is optional, "\" separates components, and
// lookup is case-insensitive. Names are created on the host in capitals; a name that
// ends in "." has no extension ("VOKFB." is the host file VOKFB). A DOS path never
// reaches outside its drive's host directory: ".." stops at the drive's root and a
// host path is just a name inside the drive.
//
// Every operation leaves an I/O result pending, as the run time does with I/O checking
// off: 0 on success or one of the numbers below. IoResult() reads and clears it. An
// operation that finds a result already pending still runs and replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// I/O result numbers of the run time.
enum IoError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kCannotRemoveDirectory = 16,
  kNotSameDevice = 17,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kInvalidNumericFormat = 106,
};

// Returns the pending I/O result and clears it.
int IoResult();
// Sets the pending I/O result (for layers that report their own errors).
void SetIoResult(int result);
// The meaning of an I/O result number, in English, for the run-time error report.
std::string_view IoErrorText(int result);

// ---- Drives and directories ------------------------------------------------------

// The current drive as a letter 'A'..'Z'.
char CurrentDrive();
// Current directory of a drive ('\0' = the current drive) as "C:\DATEN" or "C:\".
// An absent drive gives "" and I/O result 15.
std::string GetDir(char drive = '\0');
// Changes directory (and drive, when the path names one); "A:" alone selects drive
// A as the current drive. False with I/O result 3 (or 15 for an absent drive) when the
// directory does not exist; the current directory is then unchanged.
bool ChDir(std::string_view path);
// Creates one directory. False with 3 when its parent is missing, 5 when it exists.
bool MkDir(std::string_view path);
// Removes an empty directory; a symbolic link is no directory here (3), so what it
// points to is never removed.
bool RmDir(std::string_view path);
// Removes a directory with everything in it; a symbolic link inside (or the path
// itself when it is one) is removed itself, never what it points to. True also when
// nothing of that name exists; False with 16 for the root or the drive's current
// directory (or one that holds it), 5 when the host refuses.
bool RemoveTree(std::string_view path);

// Free bytes and total bytes of a drive ('\0' = current), -1 for an absent drive.
std::int64_t DiskFree(char drive);
std::int64_t DiskSize(char drive);

// Gives a file another name on the same drive, replacing a file of that name in one
// step: at every moment `to` names the old file or the new one, never none and never
// a part. Neither may be a directory (5); a symbolic link `from` is moved itself, a
// link `to` is replaced itself, never what it points to. False with 2 when `from`
// does not exist, 17 across drives. With DurableWrites, the directories of both names
// are committed to the disk before it returns.
bool Rename(std::string_view from, std::string_view to);
// Returns once the entries of a directory (files created, renamed or deleted in it)
// are on the disk. False with 3 when it is no directory, 101 on a host error.
bool CommitDirectory(std::string_view path);

// Deletes a file. False with 2 when it does not exist. A symbolic link is deleted
// itself, wherever it points (also outside the drive or nowhere); its target stays.
bool Erase(std::string_view path);
// Whether the last component of the path is a symbolic link, wherever it points (also
// nowhere). False for a plain file, a directory and a missing entry; no I/O result.
bool IsLink(std::string_view path);
// Accepted for an existing file (the attribute bits have no host meaning except that
// a host file stays writable); False with 2 when the file does not exist.
bool SetFileAttributes(std::string_view path, std::uint16_t attributes);

// Gives the file at `path` the permission bits and group of the file at `like` (a
// file kept beside a database gets the database file's, whatever the umask). The group
// stays where this user is no member of `like`'s. False when either is missing.
bool TakePermissionsOf(std::string_view path, std::string_view like);
// Why this user cannot write the existing file at `path`: "belongs to alice (group
// books), mode 0644"; empty when it can, or when there is no such file.
std::string WriteRefusal(std::string_view path);

// A file of a directory as FindFiles lists it: its name (code page 437, as the host
// spells it), its size in bytes and a stamp that changes whenever the file is written.
struct FoundFile {
  std::string name;
  std::int64_t size = 0;
  std::int64_t stamp = 0;
};
// The plain files of a directory, sorted by name, as a search for "*.*" finds them:
// no directories, no symbolic links, no names without a code page 437 spelling.
// False with 3 when the directory does not exist. With `subdirectories`, the files of
// the folders below it as well, each named by its path from `directory` ("SUB\FILE");
// a folder that is a symbolic link is not entered.
bool FindFiles(std::string_view directory, std::vector<FoundFile>& files,
               bool subdirectories = false);

// Puts the next diskette of a diskette set into the drive (see VOK_DRIVES "|"): after
// the last comes the first again; with `back`, the one before (before the first, the
// last). The drive's current directory returns to its root. False when the drive
// holds no set of two or more diskettes.
bool SwapDiskette(char drive, bool back = false);

// The host path that a DOS path names (for tests and error reports); "" when the
// drive is absent.
std::string HostPath(std::string_view dosPath);
// The host file or folder a DOS path comes from as the user gave it, for records: a
// path on a drive that holds a diskette image names the image file itself (its private
// copy is gone when the program ends); any other path is its HostPath.
std::string UserPath(std::string_view dosPath);
// The long name that a later system wrote beside the short name of a file or folder on
// a diskette image, as a path from the image's root ("Zusatz Programme/Kleines
// Programm.exe"), for records; "" when it has none (or the drive holds no image).
std::string LongName(std::string_view dosPath);

// ---- Date, time, programs ----------------------------------------------------------

struct Date {
  int year = 1980, month = 1, day = 1, dayOfWeek = 2;
};
struct Time {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};
// The DOS date and time (fixed by VOK_DATE when it is set).
Date GetDate();
Time GetTime();

// Runs a program synchronously without a command interpreter. The program name is
// looked up case-insensitively in the current directory; a host executable found
// there (a "#!" script or an ELF binary) runs in that directory, on the user's
// terminal, with the command line split at blanks as its arguments and VOK_DRIVES
// set to the drives as they are now. Any other .EXE or .COM is a DOS program (with
// an "MZ" header, or without one as a memory image that DOS loads like a .COM) and
// runs in DOSBox instead, without a window, with every drive mounted at its letter and
// the current drive and directory as here (VOK_DOSBOX, runtime.h). Returns false (I/O
// result 2) when no such file exists or it cannot run (no emulator for a DOS program,
// or a file that is neither). DosExitCode then tells how the program ended.
bool Exec(std::string_view program, std::string_view commandLine);
// How the program of the last Exec ended, as the run time reports it: its exit code
// (high byte 0), or for a program ended by a signal 1 in the high byte (as for a DOS
// program ended by Ctrl-C) and the signal number in the low byte. 0 when the last
// Exec ran nothing.
int DosExitCode();
// What the DOS program of the last Exec wrote to its standard output (code page 437,
// at most 64 KiB), as it was shown at the cursor; "" for a host program, which writes
// to the terminal itself.
const std::string& ProgramOutput();
// Why the last Exec could not run its program, in code page 437 as the screen showed
// it (no emulator, DOSBox failed, ...); "" when it ran or was not found.
const std::string& ProgramFailure();

// The host shell command that carries out a DOS command ("C:\VOKFB", a start batch
// file) later through the kit's command runner vok-run (beside this program, else on
// PATH), with the hard disks (C: and up) at their host directories as here:
// VOK_DRIVES='C=/home/user/C' /usr/bin/vok-run 'C:\VOKFB'. UTF-8; "" when a host
// directory cannot be written into it.
std::string StartCommand(std::string_view dosCommand);

// ---- Files ---------------------------------------------------------------------------

// Whether the machine's setting asks programs to commit what they write for crash
// safety to the disk at the points they order (VOK_DURABLE=1, runtime.h).
bool DurableWrites();
// A point of a crash-safe sequence of changes that a crash test may pick: with
// VOK_CRASH_AT_STEP=N (runtime.h) the process ends at the N-th of these points as a
// kill ends it, before the change that follows the point.
void CrashPoint();

// What the last open of a file (File or TextFile) met in the place of a plain file, when
// that is why it failed with I/O result 5 ("KT.3: a FIFO, not a plain file"); "" after
// any other outcome.
std::string OpenRefusal();

// Only plain files are opened: a FIFO, a device or a directory in the place of a file
// fails the open at once with 5 (OpenRefusal says what it was). Nothing is written
// through a symbolic link: Rewrite makes a new file in the place of a link, or of a file
// that has other names too (hard links), and leaves what they point to alone; an open
// for writing of an existing name that is a link fails with 5.
//
// An untyped (record) file: Reset opens an existing file for reading and writing,
// Rewrite creates or truncates one; positions and sizes count records of the size
// given at opening. The special name "LPT1" opens the printer device (printer.h).
// A file created with extension .EXE or .COM is made executable on the host.
class File {
 public:
  File();
  ~File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Reset(std::string_view path, std::size_t recordSize, bool readOnly = false);
  bool Rewrite(std::string_view path, std::size_t recordSize);
  bool IsOpen() const;
  // Whether the open file lies on a network file system (NFS, SMB, FUSE, Ceph, 9p),
  // where it is read and written around the client's cache and another machine's
  // writes reach this one only through the server.
  bool OnNetworkFileSystem() const;
  // The host path the current open resolved to; empty while closed and for the printer.
  const std::string& HostPath() const;
  // A number that names the current open of this file: different for every successful
  // Reset or Rewrite of any File in the program, 0 while closed. Closing and opening
  // the same path again gives a new number.
  std::uint64_t OpenSerial() const;
  // Reads up to `records` records into `buffer` (which must hold them). Returns the
  // number of whole records read; a short read at the end of the file is no error
  // (I/O result 0), a host failure sets 100. A file opened for reading only is read
  // ahead in pieces of 64 KiB for the block reads that follow one another; a block read
  // of 64 KiB or more goes to the host directly.
  std::size_t BlockRead(std::span<std::uint8_t> buffer, std::size_t records);
  // Writes `records` records from `buffer`. Returns the number written; a host failure
  // or a full disk sets 101. The records are gathered and handed to the host when
  // 256 KiB have come together (a block of that size or more, with nothing gathered
  // before it, is handed over at once), and before any other transfer, a size and Close; a
  // failure of the host shows (as 101, nothing written) at the call that hands them
  // over, Close included.
  std::size_t BlockWrite(std::span<const std::uint8_t> buffer, std::size_t records);
  // Moves to a record number. Seeking beyond the end is allowed (the file grows when
  // written there). A negative record number fails with I/O result 100.
  bool Seek(std::int64_t record);
  // Reads or writes one record at a record number in a single host call, leaving the
  // position after it. Same results as Seek followed by BlockRead/BlockWrite of 1.
  bool ReadRecordAt(std::int64_t record, std::span<std::uint8_t> buffer);
  bool WriteRecordAt(std::int64_t record, std::span<const std::uint8_t> buffer);
  // Hands the records that BlockWrite gathered to the host now, so that they are in
  // the file should the program end the next moment. False with 101 when the host
  // took fewer of them.
  bool Flush();
  // Cuts the file at the current position, as the run time's Truncate does. False with
  // 101 when the host refuses (5 for a file opened read-only).
  bool Truncate();
  // Returns once every record written so far and the file's size are on the disk, as
  // the commit-file service does; for a file this handle created, its directory entry
  // too. False with 101 when the host reports an error.
  bool Commit();
  // Size in whole records; -1 with 103 when not open.
  std::int64_t FileSize();
  // Size in bytes, a last part record included (DOS: a seek to the end); -1 with 103
  // when not open.
  std::int64_t ByteSize();
  // Which host file is open and what it looked like at this call, in one host call:
  // false with 103 when not open (or the printer), 100 when the host cannot tell.
  // Two opens of one file give the same device and inode; any later write of the file
  // by anybody changes the modification or change time.
  struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bytes = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  bool HostStamp(Stamp& stamp);
  // The stamp as the current open found the file, for a caller that has changed nothing
  // since the open (a local file: from the open's own fstat; else as HostStamp).
  bool OpenStamp(Stamp& stamp);
  std::int64_t FilePos();
  // Closes; False with the host's error mapped when closing fails, 103 when not open.
  bool Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A text file of code page 437 lines. ReadLine reads up to a line end (CR LF, LF or a
// lone CR) and keeps at most `maxLength` characters of it, skipping the rest of the
// line, as the run time's ReadLn into a string[maxLength] does. A Ctrl-Z (1A hex)
// marks the end of the file. WriteLine ends lines with CR LF.
class TextFile {
 public:
  TextFile();
  ~TextFile();
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool Reset(std::string_view path);    // open for reading
  bool Rewrite(std::string_view path);  // create or truncate for writing
  bool Append(std::string_view path);   // open for writing at the end; 2 when missing
  bool IsOpen() const;
  // True at the end of the file (or at a Ctrl-Z).
  bool Eof();
  // False at the end of the file or on an error (I/O result 100 or 104).
  bool ReadLine(std::string& line, std::size_t maxLength = 255);
  bool Write(std::string_view text);
  bool WriteLine(std::string_view text);
  bool Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
