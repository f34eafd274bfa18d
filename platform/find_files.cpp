// The directory search of DOS (FindFirst and FindNext over "*.*"), as one list: on its
// own so that programs which never search a directory do not carry it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/internal/drives.h"

namespace dos {

bool FindFiles(std::string_view directory, std::vector<FoundFile>& files) {
  files.clear();
  const drives::Resolved resolved = drives::Resolve(directory);
  if (resolved.error != 0) {
    SetIoResult(resolved.error);
    return false;
  }
  DIR* dir = resolved.exists && resolved.isDirectory ? opendir(resolved.hostPath.c_str()) : nullptr;
  if (dir == nullptr) {
    SetIoResult(kPathNotFound);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string hostName = entry->d_name;
    const std::string name = cp437::FromUtf8(hostName);
    struct stat info {};
    if (cp437::ToUtf8(name) != hostName ||
        lstat((resolved.hostPath + "/" + hostName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    files.push_back(
        {name, static_cast<std::int64_t>(info.st_size),
         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
  }
  closedir(dir);
  std::sort(files.begin(), files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  SetIoResult(kOk);
  return true;
}

}  // namespace dos
