// Inside the stand-in: the drive table and the resolution of DOS paths to host paths.
// Only platform/ and its tests include this header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"
#include "platform/result.h"

namespace drives {

// Replaces the drive table: every letter not named is absent. Each drive starts with
// its first diskette and its root as current directory; `current` becomes the
// current drive when it is present.
void Configure(const std::vector<headless::Drive>& mapping, char current);

// Makes the drive whose host directory holds `hostDirectory` (the deepest root wins)
// current, with that directory as its current directory. False when no drive holds
// it, or when a directory on the way has a name without a code page 437 spelling;
// nothing changes then.
bool EnterHostDirectory(const std::string& hostDirectory);

// Parses a VOK_DRIVES value ("A=/dir;C=/d1|/d2"). A diskette image in place of a
// directory becomes a private copy of its files (diskette_sets::DirectoryOf). Fails
// with a message naming the faulty part.
host::Result<std::vector<headless::Drive>> ParseDriveSetting(std::string_view text);

// The VOK_DRIVES value that describes the table as it is now (each diskette set
// starting with the diskette in the drive), for programs started by Exec. Drives
// whose host path cannot be written in the notation are left out.
std::string DriveSetting();

// A drive that has a diskette set ('\0' when none): 'A' when it has one.
char DisketteDrive();
// "2/3 (DISK2.IMG)": the diskette in a drive, the size of its set, and the name of
// the folder or image it came from.
std::string DisketteLabel(char drive);

// The drive table, for the directory services. Present: the letter names a drive;
// the other calls need a present drive.
bool Present(char letter);
bool IsDriveLetter(char c);
char Current();
void SetCurrent(char letter);
// The current directory of a drive: DOS components from the root, in capitals.
std::vector<std::string>& CurrentDirectory(char letter);
// The real host directory of the diskette or disk in a drive; "" when absent or gone.
std::string RootDirectory(char letter);
// The next diskette of a set goes in (after the last the first again; with `back` the
// one before, before the first the last); its root becomes the current directory.
// False when the drive holds no set of two or more.
bool NextDiskette(char letter, bool back);

// What a DOS path names on the host.
struct Resolved {
  int error = 0;             // I/O result when the path cannot be used (2, 3, 5, 15)
  bool exists = false;       // the last component names an existing host entry
  bool isDirectory = false;  // ... that is a directory
  bool isDevice = false;     // the printer device ("LPT1", "PRN")
  bool isLink = false;       // the last component is a symbolic link, kept as it is
  char drive = 'C';
  std::string hostPath;  // existing: its real host path; new: parent + name in capitals
  std::vector<std::string> dosComponents;  // from the root, in capitals
};
// What a symbolic link as the last component stands for: its target (to open a file)
// or the link itself (to delete the entry, never what it points to).
enum class LastLink { kFollow, kKeep };

// Resolves a DOS path. error is 15 for an absent drive, 3 when a directory on the
// way is missing (or the path is malformed), 5 when the entry leads outside the
// drive (a symbolic link that points out of it). A missing last component is no
// error: exists is false and hostPath names the file to create. With kKeep a link as
// the last component is an existing entry that is no directory (isLink), wherever it
// points; hostPath is the link's own path.
Resolved Resolve(std::string_view dosPath, LastLink lastLink = LastLink::kFollow);

// Upper case of a code page 437 character as DOS folds names (ASCII and the letters
// with an upper-case form in the code page).
char DosUpper(char c);
std::string DosUpper(std::string_view text);

// The I/O result for a host errno value; `fallback` for errors without a DOS meaning.
int FromErrno(int error, int fallback);

}  // namespace drives
