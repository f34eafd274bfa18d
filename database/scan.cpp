// The scan keeps one node per tree level, the record being read and two bytes per
// block of the file (which structure reached the block first); a file holds at most
// ten million blocks, so that note is bounded as well.
#include "database/scan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "database/block.h"
#include "database/check.h"
#include "database/internal.h"
#include "database/node.h"
#include "database/real48.h"
#include "database/walk.h"

namespace db {
namespace {

constexpr std::uint16_t kMaxTypeNumber = 65532;

// The checker's words for blocks, trees and keys.
std::string BlockText(std::int64_t b) {
  return "block " + std::to_string(b);
}

std::string TreeLabel(std::uint16_t type, std::uint16_t k) {
  return "tree " + std::to_string(type) + "/" + std::to_string(k);
}

std::string KeyText(std::string_view key) {
  return FindingKeyText(key);
}

bool Load(ScanState& s, std::int64_t block, Block& buf) {
  if (block < 0 || block >= s.fileBlocks) return false;
  const bool read = s.file->ReadRecordAt(block, buf);
  return dos::IoResult() == 0 && read;
}

// Gives the block to `owner` (an index into ownerNames); false, with the checker's
// finding, when another structure reached it first.
bool Own(ScanState& s, std::int64_t block, std::uint16_t owner) {
  std::uint16_t& first = s.owners[std::size_t(block)];
  if (first != 0) {
    s.report(BlockText(block) + ": reachable twice (" + s.ownerNames[first - 1u] + ", " +
             s.ownerNames[owner - 1u] + ")");
    return false;
  }
  first = owner;
  return true;
}

// Whether the checker reads the node's entries, with the checker's findings on its
// layout and its keys' order.
bool NodeReadable(ScanState& s, std::int64_t b, const Block& buf) {
  std::size_t end = 0;
  const WalkReport report = [&s](std::string finding) { s.report(finding); };
  if (!NodeEntriesReadable(b, buf, report, end)) return false;
  ReportKeyOrder(b, buf, report);
  return true;
}

using RawVisitor = std::function<void(const std::string& key, Address value)>;

std::uint16_t NewOwner(ScanState& s, const std::string& label) {
  // More structures than a 16-bit note can tell apart share the last name; only a
  // file with tens of thousands of key trees gets there.
  if (s.ownerNames.size() < 65535) s.ownerNames.push_back(label);
  return std::uint16_t(s.ownerNames.size());
}

// One tree in key order, its nodes claimed as the checker claims them.
void WalkTree(ScanState& s, const std::string& label, Address root, const RawVisitor& visit) {
  const std::uint16_t owner = NewOwner(s, label);
  TreeWalk w;
  w.file = s.file;
  w.fileBlocks = s.fileBlocks;
  w.label = label;
  w.report = [&s](std::string finding) { s.report(finding); };
  w.enter = [&s, owner](std::int64_t b) { return Own(s, b, owner); };
  w.layout = [&s](std::int64_t b, const Block& buf) { return NodeReadable(s, b, buf); };
  w.entry = [&s, &visit](const std::string& key, Address value) {
    visit(key, value);
    return !s.stopped;
  };
  db::WalkTree(w, root);
  if (w.lost) s.lost = true;
}

// ---- Chains and records -----------------------------------------------------------------

WalkReport Reporter(ScanState& s) {
  return [&s](std::string finding) { s.report(finding); };
}

// The records of a key entry: the value itself, or the records of its chain, followed
// as the checker follows them.
void EntryRecords(ScanState& s, Address value, const std::string& what,
                  const std::function<void(Address)>& record) {
  if (value.thousandths >= 0) {
    record(value);
    return;
  }
  const Address head = Negated(value);
  const WalkReport report = Reporter(s);
  const SlotClaim guard = ChainLoopGuard(*s.file, s.fileBlocks, head, what, report);
  if (!FollowChain(*s.file, s.fileBlocks, head, what, report, guard, record)) s.lost = true;
}

// Follows a record's pieces into s.record; false, with the checker's finding, when they
// cannot be followed.
bool ReadRecord(ScanState& s, Address a, std::uint16_t type, const std::string& what) {
  s.record.clear();
  return ReadPieces(*s.file, s.fileBlocks, a, type, what, Reporter(s), {}, &s.record) >= 0;
}

}  // namespace

std::vector<Address> ChainRecords(ScanState& s, Address head) {
  std::vector<Address> records;
  FollowChain(*s.file, s.fileBlocks, head, {}, {},
              ChainLoopGuard(*s.file, s.fileBlocks, head, {}, {}),
              [&records](Address a) { records.push_back(a); });
  return records;
}

namespace {

struct DirectoryEntry {
  std::string key;
  Address value;
};

std::vector<DirectoryEntry> WalkDirectory(ScanState& s, const std::string& label, Address root) {
  std::vector<DirectoryEntry> entries;
  const RawVisitor collect = [&entries](const std::string& key, Address value) {
    entries.push_back(DirectoryEntry{key, value});
  };
  WalkTree(s, label, root, collect);
  return entries;
}

// The types that the type directory names, by number, with the checker's findings on
// its entries.
std::map<std::uint16_t, std::string> TypeNames(ScanState& s) {
  std::map<std::uint16_t, std::string> names;
  for (const DirectoryEntry& e : WalkDirectory(s, "type directory", kTypeDirectory)) {
    const std::int64_t number = BlockOf(e.value);
    if (const std::string finding = TypeEntryFinding(e.key, e.value); !finding.empty()) {
      s.report(finding);
      continue;
    }
    if (!names.emplace(std::uint16_t(number), e.key).second) {
      s.report("type directory: type number " + std::to_string(number) + " given twice");
    }
  }
  return names;
}

}  // namespace

bool ScanDirectories(ScanState& s, dos::File& f, const FindingSink& report,
                     std::vector<ScannedType>& types) {
  s = ScanState{};
  s.file = &f;
  s.report = report;
  const std::int64_t size = f.FileSize();
  dos::IoResult();
  s.fileBlocks = size < 0 ? 0 : size;
  types.clear();
  if (s.fileBlocks < 3) {
    s.report("file of " + std::to_string(s.fileBlocks) + " blocks: fixed blocks 0 to 2 missing");
    return false;
  }
  s.owners.assign(std::size_t(s.fileBlocks), 0);
  const std::map<std::uint16_t, std::string> names = TypeNames(s);
  std::map<std::uint16_t, ScannedType> byNumber;
  for (const auto& [number, name] : names) byNumber[number] = ScannedType{name, number, {}};
  for (const DirectoryEntry& e : WalkDirectory(s, "key directory", kKeyDirectory)) {
    if (e.key.size() != 4) {
      s.report("key directory: key " + KeyText(e.key) + " is not 4 bytes");
      continue;
    }
    const auto type = std::uint16_t(256 * std::uint8_t(e.key[0]) + std::uint8_t(e.key[1]));
    const auto k = std::uint16_t(std::uint8_t(e.key[2]) + 256 * std::uint8_t(e.key[3]));
    const bool internal = type == kFreeSpaceType || type == kChainType;
    if (!internal && names.count(type) == 0) {
      s.report("key directory: type " + std::to_string(type) + " is not in the type directory");
    }
    if (BlockOf(e.value) <= 2 || BlockOf(e.value) >= s.fileBlocks || SlotOf(e.value) != 0) {
      s.report(TreeLabel(type, k) + ": root " + AddressText(e.value) + " is not a tree block");
      continue;
    }
    // The internal trees and numbers no type can have sort last, so leaving them out
    // changes no block's owner.
    if (type > kMaxTypeNumber) continue;
    ScannedType& t = byNumber[type];
    t.number = type;
    t.trees.push_back(ScannedTree{k, e.value});
  }
  for (auto& [number, type] : byNumber) types.push_back(std::move(type));
  return true;
}

void ScanTree(ScanState& s, const ScannedType& type, const ScannedTree& tree, RecordReading reading,
              const EntryVisitor& visit) {
  const std::string label = TreeLabel(type.number, tree.keyNumber);
  s.stopped = false;
  s.lost = false;
  if (s.lengthType != type.number) {
    s.lengthType = type.number;
    s.recordLength = -1;
  }
  const RawVisitor expand = [&](const std::string& key, Address value) {
    const std::string what = label + " key " + KeyText(key);
    int records = 0;
    EntryRecords(s, value, what, [&](Address a) {
      ++records;
      if (s.stopped) return;
      ScannedEntry entry{key, a, false, {}};
      const std::string recordWhat = label + " record " + AddressText(a);
      if (reading == RecordReading::kQuiet) {
        const FindingSink report = std::exchange(s.report, [](const std::string&) {});
        entry.read = ReadRecord(s, a, type.number, recordWhat);
        s.report = report;
        entry.record = s.record;
      } else if (reading == RecordReading::kReported && ReadRecord(s, a, type.number, recordWhat)) {
        const int length = int(s.record.size());
        if (s.recordLength < 0) s.recordLength = length;
        if (length != s.recordLength) {
          s.report(recordWhat + ": length " + std::to_string(length) +
                   ", other records of the type " + std::to_string(s.recordLength));
        }
        entry.read = true;
        entry.record = s.record;
      }
      if (!visit(entry)) s.stopped = true;
    });
    if (value.thousandths < 0 && records < 2) {
      s.report(what + ": chain of fewer than two records");
    }
  };
  WalkTree(s, label, tree.root, expand);
}

std::optional<Address> TreeValue(ScanState& s, const ScannedTree& tree, std::string_view key) {
  Address at = tree.root;
  for (int depth = 1; depth <= kMaxDepth; ++depth) {
    Block buf;
    if (at.thousandths < 0 || BlockOf(at) >= s.fileBlocks || !Load(s, BlockOf(at), buf) ||
        !NodeValid(buf)) {
      return std::nullopt;
    }
    // The last entry not above the key, 0 when the key is below them all.
    const int n = EntryCount(buf);
    int below = 0;
    while (below < n && CompareKeys(EntryKey(buf, below + 1), key) <= 0) ++below;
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
  const std::vector<Address> records = ChainRecords(s, Negated(*value));
  return std::find(records.begin(), records.end(), a) != records.end();
}

}  // namespace db
