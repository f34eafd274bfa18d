// Named locks between workstations: the logical-record service of a network shell.
//
// A lock is a name (code page 437 bytes). A name held by one workstation is refused to
// every other until it is given back; a workstation that asks again for a name it
// holds gets it at once, and one give-back releases it. Locks vanish when the process
// ends, however it ends.
//
// The service is the machine's lock setting (VOK_LOCKS, runtime.h): byte-range locks
// on the lock file beside each database (the default) or on one lock file that
// VOK_LOCKS names, shared by all workstations, or, in the single-workstation mode of a
// PC without a network, every lock granted at once.
#pragma once

#include <cstdint>
#include <string_view>

namespace dos {
class File;
}  // namespace dos

namespace locks {

// Sets the lock mode of the shell (mode 1: time-outs in clock ticks). The result is
// not reported; the engine calls it once at start. The lock service is opened and
// tried here, so that a lock file that cannot be used ends the program (with
// runtime::kBadSetting and the cause) before it has changed anything on disk.
void SetLockMode(int mode);

// False in the single-workstation mode while nobody watches the requests: every take
// is then granted and every name is free, so a caller may count its locks as granted
// without building their names or asking for them.
bool NamesNeeded();

// Takes the named lock for this workstation. Waits at most `timeoutTicks` clock ticks
// (55 ms each; VOK_LOCK_TICK_MS shortens them for tests) while another workstation
// holds it. Returns true when granted. A lock file that cannot be used ends the
// program with runtime::kBadSetting, since going on without locks could damage a
// shared database.
bool LogLogicalRecord(std::string_view name, int timeoutTicks);

// Gives the named lock back. Returns true when it was held and is now released.
bool ClearLogicalRecord(std::string_view name);

// A name of this workstation's process that other workstations can later ask after
// with WorkstationGone (the owner of a database change, for instance). From the first
// call on, the process holds a lock of its own under that name until it ends.
std::string WorkstationId();

// Whether the process that WorkstationId named has ended: on this machine the process
// table tells (a process whose entry exists but cannot be read has not ended); for
// another machine, whether its lock is still held. False for an id that no process
// could have had: a name that cannot be read is no proof that its process has ended.
bool WorkstationGone(std::string_view id);
// Whether the text has the form of a WorkstationId.
bool IsWorkstationId(std::string_view id);

// A count kept in the lock service's own file and shared by every workstation that
// uses it: a program that changes a shared file advances it, so that another can tell
// whether anything may have changed since it last looked. False when the service keeps
// none (a single workstation, where no other program changes anything). A count that
// cannot be read comes back as a value never seen before.
//
// Where the count lives and how it is read: bytes 0-7 of the lock file, little-endian.
// On a local file system every program maps the file's first page, so reading the
// count costs no host call and every process of the machine sees one page. On a network
// file system (NFS, SMB, FUSE, Ceph, 9p: the type statfs gives) the count is read and
// written with pread and pwrite through a descriptor opened with O_DIRECT, so that each
// read asks the server and sees every machine's last write; the database and its
// journal are read and written the same way there, and their lengths asked of the
// server. The count is therefore coherent wherever the locks are, and a program may
// trust what it read before as long as the count is the one it last saw. A lock file
// cut shorter than the count while the program runs ends it with the lock file's report
// (runtime::kBadSetting), not with a signal.
bool ReadChangeCount(std::uint64_t& count);
// Advances the count from `count`, the value this program last read under its lock or
// advanced, and leaves the new value in it; callers keep writers apart by a lock of
// their own. A lock file that cannot be written ends the program as an unusable one
// does.
void AdvanceChangeCount(std::uint64_t& count);

// The program opens the database at this DOS path. Without a lock setting the locks
// of every database lie in a lock file beside it (VOKFB.LCK beside VOKFB), so that
// every program that opens it meets the same locks, whoever runs it and on whichever
// machine; from this call on the program takes its locks there too. A lock file that
// this user cannot use while the user may change the database ends the program as an
// unusable one does, naming the file, its owner and its mode.
void UseLockFileBeside(std::string_view databasePath);
// The same for the database open in `database` under that DOS path, by the host file
// the open found: when the path names another file than at the last call (the drives
// or the folders changed), the locks held are taken in that file's lock file too.
void UseLockFileOf(std::string_view databasePath, const dos::File& database);

}  // namespace locks
