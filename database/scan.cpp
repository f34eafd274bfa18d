// The searches hold one node or slot at a time and nothing of the file besides.
#include "database/scan.h"

#include <algorithm>

#include "database/block.h"
#include "database/internal.h"
#include "database/node.h"
#include "database/walk.h"

namespace db {
namespace {

// Blocks outside the size taken by SearchOf are refused before any read. IoResult is asked for
// after every read, even one that returned false.
bool Load(ScanState& s, std::int64_t block, Block& buf) {
  if (block < 0 || block >= s.fileBlocks) return false;
  const bool read = s.file->ReadRecordAt(block, buf);
  return dos::IoResult() == 0 && read;
}

}  // namespace

ScanState SearchOf(dos::File& f) {
  const std::int64_t size = f.FileSize();
  dos::IoResult();
  // A size below zero becomes 0 blocks, so Load then refuses every block.
  return ScanState{&f, size < 0 ? 0 : size};
}

std::vector<Address> ChainRecords(ScanState& s, Address head) {
  std::vector<Address> records;
  FollowChain(*s.file, s.fileBlocks, head, {}, {},
              ChainLoopGuard(*s.file, s.fileBlocks, head, {}, {}),
              [&records](Address a) { records.push_back(a); });
  return records;
}

std::optional<Address> TreeValue(ScanState& s, const ScannedTree& tree, std::string_view key) {
  Address at = tree.root;
  // The depth limit also ends the descent when damaged child addresses lead round in a circle.
  for (int depth = 1; depth <= kMaxDepth; ++depth) {
    Block buf;
    if (at.thousandths < 0 || BlockOf(at) >= s.fileBlocks || !Load(s, BlockOf(at), buf) ||
        !NodeValid(buf)) {
      return std::nullopt;
    }
    // The last entry not above the key, 0 when the key is below them all.
    const int n = EntryCount(buf);
    // With keys B, D, F and a search for E, below stops at 2 (D): no match, so the descent goes on
    // through D's child.
    int below = 0;
    while (below < n && CompareKeys(EntryKey(buf, below + 1), key) <= 0) ++below;
    // Inner entries carry values too, so a match ends the search at any level.
    if (below > 0 && CompareKeys(EntryKey(buf, below), key) == 0) return EntryValue(buf, below);
    if (!IsInner(buf)) return std::nullopt;
    at = below == 0 ? LeftmostChild(buf) : EntryChild(buf, below);
  }
  return std::nullopt;
}

bool TreeReaches(ScanState& s, const ScannedTree& tree, std::string_view key, Address a) {
  const std::optional<Address> value = TreeValue(s, tree, key);
  if (!value) return false;
  if (value->thousandths >= 0) return *value == a;
  // A negative value is the negated chain head: -5.003 leads to slot 3 of block 5.
  const std::vector<Address> records = ChainRecords(s, Negated(*value));
  return std::find(records.begin(), records.end(), a) != records.end();
}

bool RecordBytes(ScanState& s, Address a, std::uint16_t type, std::vector<std::uint8_t>& bytes) {
  // Emptied first, so a reused vector keeps nothing of an earlier record.
  bytes.clear();
  return ReadPieces(*s.file, s.fileBlocks, a, type, {}, {}, {}, &bytes) >= 0;
}

}  // namespace db
