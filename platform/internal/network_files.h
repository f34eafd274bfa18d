// Files on a network file system: told apart from local ones by the file system's
// type, and read and written around the client's cache there.
//
// A client of a network file system (NFS, SMB/CIFS, FUSE, Ceph, 9p and the like) may
// answer a read or a stat from its own cache, seeing neither another machine's writes
// nor its new length until the cache expires, whatever byte-range locks say. Files that
// several machines change under the package's locks (a database, its journal, the lock
// file) are therefore opened with O_DIRECT there, and their length and times are asked
// of the server (statx with AT_STATX_FORCE_SYNC). On a local file system the one page
// cache of the machine is coherent for every process, and nothing changes.
#pragma once

#include <sys/stat.h>

namespace network_files {

// Whether the open file lies on a network file system (by its statfs type).
bool OnNetwork(int fd);

// Sets O_DIRECT on the open file; false when the host refuses it.
bool BypassCache(int fd);

// fstat, asking the server when `network` is true.
bool Stat(int fd, bool network, struct stat& info);

}  // namespace network_files
