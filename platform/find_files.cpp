// The directory search of DOS (FindFirst and FindNext over "*.*"), as one list: on its
// own so that programs which never search a directory do not carry it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/internal/drives.h"

namespace dos {

namespace {

// The plain files of one host directory, named with `prefix` in front; the folders
// below follow when `deeper` (never through a symbolic link: lstat tells it apart).
void ListDirectory(const std::string& hostPath, const std::string& prefix, bool deeper,
                   std::vector<FoundFile>& files) {
  DIR* dir = opendir(hostPath.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(dir)) {
    const std::string hostName = entry->d_name;
    const std::string name = cp437::FromUtf8(hostName);
    struct stat info {};
    if (hostName == "." || hostName == ".." || cp437::ToUtf8(name) != hostName ||
        lstat((hostPath + "/" + hostName).c_str(), &info) != 0) {
      continue;
    }
    if (S_ISDIR(info.st_mode) && deeper) folders.push_back(hostName);
    if (!S_ISREG(info.st_mode)) continue;
    files.push_back(
        {prefix + name, static_cast<std::int64_t>(info.st_size),
         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
  }
  closedir(dir);
  for (const std::string& folder : folders) {
    ListDirectory(hostPath + "/" + folder, prefix + cp437::FromUtf8(folder) + "\\", true, files);
  }
}

}  // namespace

bool FindFiles(std::string_view directory, std::vector<FoundFile>& files, bool subdirectories) {
  files.clear();
  const drives::Resolved resolved = drives::Resolve(directory);
  if (resolved.error != 0) {
    SetIoResult(resolved.error);
    return false;
  }
  if (!resolved.exists || !resolved.isDirectory) {
    SetIoResult(kPathNotFound);
    return false;
  }
  ListDirectory(resolved.hostPath, "", subdirectories, files);
  std::sort(files.begin(), files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  SetIoResult(kOk);
  return true;
}

}  // namespace dos
