// Owners and modes of host files for reports, and the permissions of the files kept
// beside a database.
#include "platform/internal/owners.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos.h"
#include "platform/internal/drives.h"

namespace owners {

std::string OwnerAndMode(const struct stat& info) {
  const struct passwd* user = getpwuid(info.st_uid);
  const struct group* group = getgrgid(info.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
  return std::string("belongs to ") +
         (user != nullptr ? std::string(user->pw_name) : std::to_string(info.st_uid)) + " (group " +
         (group != nullptr ? std::string(group->gr_name) : std::to_string(info.st_gid)) +
         "), mode " + mode;
}

}  // namespace owners

namespace dos {

bool TakePermissionsOf(std::string_view path, std::string_view like) {
  struct stat model {};
  if (lstat(drives::Resolve(like).hostPath.c_str(), &model) != 0) return false;
  const int fd = open(drives::Resolve(path).hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fchmod(fd, model.st_mode & 0666) == 0;
  if (ok && info.st_gid != model.st_gid && fchown(fd, uid_t(-1), model.st_gid) != 0) {
    // Not a member of the database's group: the file keeps this user's group.
  }
  close(fd);
  return ok;
}

std::string WriteRefusal(std::string_view path) {
  const std::string host = drives::Resolve(path).hostPath;
  struct stat info {};
  if (host.empty() || lstat(host.c_str(), &info) != 0 || access(host.c_str(), W_OK) == 0) return {};
  return owners::OwnerAndMode(info);
}

}  // namespace dos
