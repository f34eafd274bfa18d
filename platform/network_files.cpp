// Network file systems told by their statfs type, O_DIRECT, and stat from the server.
#include "platform/internal/network_files.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace network_files {
namespace {

// The statfs types of the Linux clients of network and cluster file systems.
constexpr std::array<std::uint32_t, 14> kNetworkTypes = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE (GlusterFS, sshfs, ...)
    0x00C36400,  // Ceph
    0x01021997,  // 9p
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
    0x0BD00BD0,  // Lustre
    0x73757245,  // Coda
    0x564C,      // NCP
};

}  // namespace

bool OnNetwork(int fd) {
  struct statfs info {};
  while (fstatfs(fd, &info) != 0) {
    if (errno != EINTR) return false;
  }
  const auto type = static_cast<std::uint32_t>(info.f_type);
  return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

bool BypassCache(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

bool Stat(int fd, bool network, struct stat& info) {
  if (!network) return fstat(fd, &info) == 0;
  struct statx x {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &x) != 0) {
    return fstat(fd, &info) == 0;
  }
  info = {};
  info.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  info.st_ino = x.stx_ino;
  info.st_mode = x.stx_mode;
  info.st_nlink = x.stx_nlink;
  info.st_uid = x.stx_uid;
  info.st_gid = x.stx_gid;
  info.st_size = static_cast<off_t>(x.stx_size);
  info.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  info.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  info.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  return true;
}

}  // namespace network_files
