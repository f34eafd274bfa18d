// What opening a database file checks before the engine works on it: that the file is
// one of this engine's at all. Text, random bytes, zeros or a file cut short would
// otherwise be taken for a database, and every write would make it worse.
//   - the size is a whole number of 512-byte blocks, at least the three fixed ones;
//   - block 1 is a free-list block whose stack and link lie inside the file;
//   - block 0 (type directory) and block 2 (key directory) are the roots of trees whose
//     every node is a valid node block inside the file;
//   - every key directory entry names a tree root above block 2 inside the file.
// Only the fixed blocks and the directories are read, so the check costs a few block
// reads at every open; the key trees and records are the structural checker's
// business.
#include <set>
#include <string>
#include <vector>

#include "database/internal.h"
#include "database/journal.h"
#include "database/node.h"
#include "database/real48.h"
#include "platform/locks.h"

namespace db {
namespace {

struct FormatCheck {
  dos::File& f;
  std::int64_t fileBlocks;
  std::set<std::int64_t> visited;

  bool Load(Address a, Block& buf) {
    if (a.thousandths < 0 || SlotOf(a) != 0 || BlockOf(a) >= fileBlocks) return false;
    const bool read = f.ReadRecordAt(BlockOf(a), buf);
    return IoStatus() == 0 && read;
  }

  bool IsNodeBlock(Address a, Block& buf) {
    return Load(a, buf) && NodeValid(buf) && FreeBytes(buf) <= kEmptyNodeFree;
  }

  bool FreeListHead() {
    Block head;
    if (!Load(kFreeListHead, head) || BlockType(head) != kFreeListBlock) return false;
    if (!FreeListFreeValid(FreeBytes(head))) return false;
    const Address link = FreeListLink(head);
    return IsZero(link) ||
           (link.thousandths > 0 && BlockOf(link) >= 2 && BlockOf(link) < fileBlocks);
  }

  // The directory tree from `root`: every node valid, each entry's key of the
  // directory's length, and for the key directory each value a tree root's block.
  bool Directory(Address root, std::size_t keyLength, bool keyDirectory) {
    std::vector<std::pair<Address, int>> pending{{root, 1}};
    while (!pending.empty()) {
      const auto [at, depth] = pending.back();
      pending.pop_back();
      Block node;
      if (depth > kMaxDepth || !visited.insert(BlockOf(at)).second || !IsNodeBlock(at, node)) {
        return false;
      }
      const int n = EntryCount(node);
      for (int i = 1; i <= n; ++i) {
        if (EntryKeyBytes(node, i).size() != keyLength) return false;
        if (keyDirectory && !TreeRoot(EntryValue(node, i))) return false;
        if (IsInner(node)) pending.emplace_back(EntryChild(node, i), depth + 1);
      }
      if (IsInner(node)) pending.emplace_back(LeftmostChild(node), depth + 1);
    }
    return true;
  }

  bool TreeRoot(Address root) {
    return root.thousandths > 0 && SlotOf(root) == 0 && BlockOf(root) > 2 &&
           BlockOf(root) < fileBlocks;
  }
};

}  // namespace

std::string FormatProblem(dos::File& f) {
  const std::int64_t bytes = f.ByteSize();
  if (IoStatus() != 0) return "its size cannot be read";
  if (bytes % kBlockSize != 0) {
    return std::to_string(bytes) + " bytes: the file is cut inside block " +
           std::to_string(bytes / kBlockSize) + " (not a whole number of " +
           std::to_string(kBlockSize) + "-byte blocks)";
  }
  if (bytes < 3 * kBlockSize) {
    return std::to_string(bytes) + " bytes: shorter than the three fixed blocks";
  }
  FormatCheck check{f, bytes / kBlockSize, {}};
  if (!check.FreeListHead()) return "the free-list head (block 1) is damaged";
  if (!check.Directory(kTypeDirectory, kTypeDirectoryKeyLength, false)) {
    return "the type directory (block 0 and below) is damaged";
  }
  if (!check.Directory(kKeyDirectory, kKeyDirectoryKeyLength, true)) {
    return "the key directory (block 2 and below) is damaged or names a tree root outside "
           "the file";
  }
  return {};
}

bool FormatPlausible(dos::File& f) {
  return FormatProblem(f).empty();
}

std::string WhyNoDatabase(std::string_view path) {
  dos::File f;
  const bool opened = f.Reset(path, kBlockSize, true);
  if (const int io = IoStatus(); io != 0 || !opened) {
    return "it cannot be opened (" + std::string(dos::IoErrorText(io)) + ")";
  }
  const std::string problem = FormatProblem(f);
  f.Close();
  IoStatus();
  return problem;
}

bool DbIsDatabase(std::string_view path) {
  dos::File f;
  bool opened = f.Reset(path, kBlockSize);
  if (IoStatus() != 0 || !opened) {
    // Without the right to write, the file is looked at as it is.
    opened = f.Reset(path, kBlockSize, true);
    if (IoStatus() != 0 || !opened) return false;
  }
  // As the engine will see it: no other workstation halfway through a change, and the
  // change that one now gone left unfinished undone first. The engine-wide lock is the
  // one every workstation of this database meets: in the lock file beside it.
  locks::UseLockFileBeside(path);
  LockFileName("^");
  AttachJournal(f, path);
  LookAtJournal(f);
  const bool plausible = FormatPlausible(f);
  DetachJournal(f);
  UnlockFileName("^");
  f.Close();
  IoStatus();
  return plausible;
}

}  // namespace db
