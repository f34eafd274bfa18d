// DOS drives on host directories: the drive table, the current drive and the
// current directory of each drive, and DOS names resolved case-insensitively inside
// a drive's host directory.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/internal/diskette_sets.h"
#include "platform/internal/drives.h"
#include "platform/pieces.h"

namespace drives {
namespace {

struct DriveState {
  std::vector<std::string> hostDirectories;  // the diskette set; one for a hard disk
  std::size_t diskette = 0;                  // the one in the drive
  std::vector<std::string> current;          // current directory, DOS components
  // The real host path of the diskette in the drive, once worked out ("" = not yet).
  mutable std::string realRoot;
};

struct DriveTable {
  std::array<std::optional<DriveState>, 26> drives;
  char current = 'C';
};

DriveTable& Table() {
  static DriveTable table;
  return table;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

DriveState* Drive(char letter) {
  letter = DosUpper(letter);
  if (letter < 'A' || letter > 'Z') return nullptr;
  auto& slot = Table().drives[letter - 'A'];
  return slot ? &*slot : nullptr;
}

// The real (symbolic links resolved) host path; "" when it does not exist.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

// The real host directory of the diskette or disk in the drive; "" when it has gone.
// Resolving the whole host path costs one system call per component of it, and every
// DOS path lookup needs the root: so it is resolved once and afterwards only checked
// to be there still.
std::string RootOf(const DriveState& drive) {
  struct stat info {};
  if (!drive.realRoot.empty() && stat(drive.realRoot.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    return drive.realRoot;
  }
  drive.realRoot = RealPath(drive.hostDirectories[drive.diskette]);
  return drive.realRoot;
}

bool Inside(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// A host name as a DOS name; "" when the host name has no exact code page 437 form
// (such an entry can only be reached by its exact spelling).
std::string DosNameOf(const std::string& hostName) {
  std::string name = cp437::FromUtf8(hostName);
  if (cp437::ToUtf8(name) != hostName) return {};
  return name;
}

// A host entry and what lstat says about it (a symbolic link is not followed).
struct Entry {
  std::string name;
  struct stat info {};
};

// The host entry of `directory` whose name equals `dosName` ignoring case: the exact
// spelling first, then the one in capitals, else the first matching name in byte
// order.
std::optional<Entry> FindEntry(const std::string& directory, const std::string& dosName) {
  Entry found;
  const std::array<std::string, 2> spellings = {cp437::ToUtf8(dosName),
                                                cp437::ToUtf8(DosUpper(dosName))};
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    if (i > 0 && spellings[i] == spellings[0]) break;
    if (lstat(JoinHost(directory, spellings[i]).c_str(), &found.info) == 0) {
      found.name = spellings[i];
      return found;
    }
  }
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  const std::string wanted = DosUpper(dosName);
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    const std::string name = DosNameOf(hostName);
    if (name.empty() || DosUpper(name) != wanted) continue;
    if (!best || hostName < *best) best = hostName;
  }
  closedir(dir);
  if (!best || lstat(JoinHost(directory, *best).c_str(), &found.info) != 0) return std::nullopt;
  found.name = *best;
  return found;
}

bool IsDeviceName(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const std::string upper = DosUpper(name);
  return upper == "LPT1" || upper == "PRN";
}

// A DOS path taken apart: drive, whether it starts at the root, its components.
struct DosPath {
  char drive = 'C';
  bool absolute = false;
  std::vector<std::string> parts;
};

DosPath Split(std::string_view path) {
  DosPath result;
  result.drive = Table().current;
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    result.drive = DosUpper(path[0]);
    path.remove_prefix(2);
  }
  result.absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) result.parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) result.parts.push_back(part);
  return result;
}

// Applies "." and ".." (which stops at the root) and removes trailing points ("VOKFB."
// is VOKFB). False for a component that is no DOS name.
bool Normalise(const DriveState& drive, const DosPath& path, std::vector<std::string>& out) {
  out = path.absolute ? std::vector<std::string>{} : drive.current;
  for (std::string part : path.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    while (!part.empty() && part.back() == '.') part.pop_back();
    if (part.empty() || part.find_first_of(std::string_view("\0*?:", 4)) != std::string::npos) {
      return false;
    }
    out.push_back(part);
  }
  return true;
}

// Walks the components below the drive's real root; fills `result`. The directory
// walked is always a real path, so an entry that is no symbolic link is a real path
// too; only a link has to be resolved and checked against the root.
void Walk(const std::string& root, const std::vector<std::string>& parts, LastLink lastLink,
          Resolved& result) {
  std::string directory = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::optional<Entry> entry = FindEntry(directory, parts[i]);
    if (!entry) {
      if (!last) {
        result.error = dos::kPathNotFound;
        return;
      }
      result.hostPath = JoinHost(directory, cp437::ToUtf8(DosUpper(parts[i])));
      result.dosComponents.push_back(DosUpper(parts[i]));
      return;
    }
    std::string real = JoinHost(directory, entry->name);
    struct stat info = entry->info;
    if (last && lastLink == LastLink::kKeep && S_ISLNK(info.st_mode)) {
      result.dosComponents.push_back(DosUpper(cp437::FromUtf8(entry->name)));
      result.exists = result.isLink = true;
      result.hostPath = real;
      return;
    }
    if (S_ISLNK(info.st_mode)) {
      real = RealPath(real);
      if (real.empty() || !Inside(real, root) || stat(real.c_str(), &info) != 0) {
        // A dangling link or one leading out of the drive: never followed.
        result.error = last ? dos::kAccessDenied : dos::kPathNotFound;
        return;
      }
    }
    result.dosComponents.push_back(DosUpper(cp437::FromUtf8(entry->name)));
    if (last) {
      result.exists = true;
      result.isDirectory = S_ISDIR(info.st_mode);
      result.hostPath = real;
      return;
    }
    if (!S_ISDIR(info.st_mode)) {
      result.error = dos::kPathNotFound;
      return;
    }
    directory = real;
  }
}

}  // namespace

char DosUpper(char c) {
  // Pairs of (lower, upper) beyond ASCII: ü é å ä ç æ ñ ö.
  static constexpr std::pair<unsigned char, unsigned char> kPairs[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  for (const auto& [lower, upper] : kPairs) {
    if (static_cast<unsigned char>(c) == lower) return static_cast<char>(upper);
  }
  return c;
}

std::string DosUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = DosUpper(c);
  return out;
}

Resolved Resolve(std::string_view dosPath, LastLink lastLink) {
  Resolved result;
  const DosPath path = Split(dosPath);
  result.drive = path.drive;
  const DriveState* drive = Drive(path.drive);
  if (drive == nullptr) {
    result.error = dos::kInvalidDrive;
    return result;
  }
  std::vector<std::string> parts;
  if (!Normalise(*drive, path, parts)) {
    result.error = dos::kPathNotFound;
    return result;
  }
  if (!parts.empty() && IsDeviceName(parts.back())) {
    result.isDevice = true;
    return result;
  }
  const std::string root = RootOf(*drive);
  if (root.empty()) {
    result.error = dos::kPathNotFound;  // the drive's host directory has gone
    return result;
  }
  if (parts.empty()) {
    result.exists = result.isDirectory = true;
    result.hostPath = root;
    return result;
  }
  Walk(root, parts, lastLink, result);
  return result;
}

void Configure(const std::vector<headless::Drive>& mapping, char current) {
  DriveTable& table = Table();
  table = DriveTable{};
  for (const headless::Drive& drive : mapping) {
    const char letter = DosUpper(drive.letter);
    if (letter < 'A' || letter > 'Z' || drive.hostDirectories.empty()) continue;
    table.drives[letter - 'A'] = DriveState{drive.hostDirectories, 0, {}, {}};
  }
  table.current = DosUpper(current);
  if (Drive(table.current) != nullptr) return;
  for (char letter : std::string_view("CABDEFGHIJKLMNOPQRSTUVWXYZ")) {
    if (Drive(letter) != nullptr) {
      table.current = letter;
      return;
    }
  }
}

bool EnterHostDirectory(const std::string& hostDirectory) {
  const std::string real = RealPath(hostDirectory);
  if (real.empty()) return false;
  char bestLetter = 0;
  std::string bestRoot;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const DriveState* drive = Drive(letter);
    if (drive == nullptr) continue;
    const std::string root = RootOf(*drive);
    if (!root.empty() && Inside(real, root) && root.size() > bestRoot.size()) {
      bestLetter = letter;
      bestRoot = root;
    }
  }
  if (bestLetter == 0) return false;
  std::vector<std::string> components;
  std::string rest =
      real.substr(std::min(real.size(), bestRoot.size() + (bestRoot == "/" ? 0 : 1)));
  for (const std::string_view piece : pieces::EndedBy(rest, '/')) {
    const std::string name = DosNameOf(std::string(piece));
    if (name.empty()) return false;  // a host name that no DOS path can spell
    components.push_back(DosUpper(name));
  }
  Drive(bestLetter)->current = components;
  Table().current = bestLetter;
  return true;
}

host::Result<std::vector<headless::Drive>> ParseDriveSetting(std::string_view text) {
  std::vector<headless::Drive> mapping;
  for (const std::string_view item : pieces::Split(text, ';')) {
    if (item.empty()) continue;
    if (item.size() < 3 || !IsLetter(item[0]) || item[1] != '=') {
      return host::Fail("\"" + std::string(item) + "\" is not LETTER=DIRECTORY");
    }
    headless::Drive drive{DosUpper(item[0]), {}};
    for (const std::string_view dir : pieces::Split(item.substr(2), '|')) {
      if (!dir.empty()) drive.hostDirectories.emplace_back(dir);
    }
    for (std::string& dir : drive.hostDirectories) {
      host::Result<std::string> directory = diskette_sets::DirectoryOf(dir);
      if (!directory) return host::Fail(std::string(1, drive.letter) + "=" + directory.Error());
      dir = *directory;
    }
    if (drive.hostDirectories.empty()) {
      return host::Fail(std::string(1, drive.letter) + "= names no directory");
    }
    mapping.push_back(drive);
  }
  return mapping;
}

std::string DriveSetting() {
  std::string setting;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const DriveState* drive = Drive(letter);
    if (drive == nullptr) continue;
    std::string item(1, letter);
    item += '=';
    bool writable = true;
    const std::size_t count = drive->hostDirectories.size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string dir = RealPath(drive->hostDirectories[(drive->diskette + i) % count]);
      if (dir.empty() || dir.find_first_of(";|") != std::string::npos) writable = false;
      item += (i ? "|" : "") + dir;
    }
    if (!writable) continue;
    setting += (setting.empty() ? "" : ";") + item;
  }
  return setting;
}

char DisketteDrive() {
  const DriveState* a = Drive('A');
  if (a != nullptr && a->hostDirectories.size() > 1) return 'A';
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    const DriveState* drive = Drive(letter);
    if (drive != nullptr && drive->hostDirectories.size() > 1) return letter;
  }
  return '\0';
}

std::string DisketteLabel(char letter) {
  const DriveState* drive = Drive(letter);
  if (drive == nullptr) return {};
  const std::string& directory = drive->hostDirectories[drive->diskette];
  const std::string name = directory.substr(directory.rfind('/') + 1);
  return std::to_string(drive->diskette + 1) + "/" + std::to_string(drive->hostDirectories.size()) +
         (name.empty() ? "" : " (" + name + ")");
}

int FromErrno(int error, int fallback) {
  switch (error) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ELOOP:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return dos::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskWriteError;
    default:
      return fallback;
  }
}

bool Present(char letter) {
  return Drive(letter) != nullptr;
}

char Current() {
  return Table().current;
}

void SetCurrent(char letter) {
  Table().current = DosUpper(letter);
}

std::vector<std::string>& CurrentDirectory(char letter) {
  return Drive(letter)->current;
}

std::string RootDirectory(char letter) {
  const DriveState* drive = Drive(letter);
  return drive == nullptr ? std::string() : RootOf(*drive);
}

bool NextDiskette(char letter, bool back) {
  DriveState* drive = Drive(letter);
  const std::size_t count = drive == nullptr ? 0 : drive->hostDirectories.size();
  if (count < 2) return false;
  drive->diskette = (drive->diskette + (back ? count - 1 : 1)) % count;
  drive->current.clear();
  drive->realRoot.clear();
  return true;
}

bool IsDriveLetter(char c) {
  return IsLetter(c);
}

}  // namespace drives
