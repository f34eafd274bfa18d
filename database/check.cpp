// The structural checker. It reads blocks straight from the file (never through the
// engine's block reader, whose out-of-range read ends the program), keeps a note of
// which structure owns each block and slot, and reports what does not fit.
#include "database/check.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "database/block.h"
#include "database/internal.h"
#include "database/node.h"
#include "database/real48.h"

namespace db {
namespace {

constexpr std::uint16_t kMaxTypeNumber = 65532;

std::string BlockText(std::int64_t b) {
  return "block " + std::to_string(b);
}

std::string KeyText(std::string_view key) {
  std::string text;
  for (unsigned char c : key) {
    if (c >= 32 && c < 127) {
      text += char(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  return text;
}

struct Entry {
  std::string key;
  Address value;
};

struct Checker {
  dos::File& f;
  CheckReport& report;
  std::int64_t fileBlocks = 0;
  std::map<std::int64_t, std::string> blockOwner;
  std::map<std::int64_t, std::string> slotOwner;  // address thousandths -> owner

  void Find(std::string text) {
    // A badly damaged file could give findings without end; the first thousand say
    // enough.
    if (report.findings.size() < 1000) report.findings.push_back(std::move(text));
  }

  bool Load(std::int64_t block, Block& buf) {
    if (block < 0 || block >= fileBlocks) return false;
    const bool read = f.ReadRecordAt(block, buf);
    return IoStatus() == 0 && read;
  }

  // Claims a block for one structure; false (with a finding) when another has it.
  bool Own(std::int64_t block, const std::string& owner) {
    auto [it, fresh] = blockOwner.emplace(block, owner);
    if (!fresh) Find(BlockText(block) + ": reachable twice (" + it->second + ", " + owner + ")");
    return fresh;
  }

  bool OwnSlot(Address a, const std::string& owner) {
    auto [it, fresh] = slotOwner.emplace(a.thousandths, owner);
    if (!fresh) {
      Find("slot " + AddressText(a) + ": used twice (" + it->second + ", " + owner + ")");
    }
    return fresh;
  }

  // ---- Nodes and trees ------------------------------------------------------------

  // Checks one node's own layout; false when it cannot be read as a node at all.
  bool CheckNodeLayout(std::int64_t b, const Block& buf) {
    const std::string where = BlockText(b);
    if (!NodeValid(buf)) {
      Find(where + ": not a valid node (type, entry count or positions)");
      return false;
    }
    const bool inner = IsInner(buf);
    const int n = EntryCount(buf);
    std::size_t end = 19 + 2 * std::size_t(n);
    for (int i = 1; i <= n; ++i) {
      const std::size_t position = GetWord(buf, 19 + 2 * std::size_t(i - 1));
      if (position - 1 != end) {
        Find(where + " entry " + std::to_string(i) + ": not packed after the entry before");
        return false;
      }
      end += EntryFootprint(inner, buf[position - 1]) - 2;
    }
    if (end > kBlockSize) {
      Find(where + ": entries run past the block");
      return false;
    }
    const int free = FreeBytes(buf);
    const bool freeOk =
        n == 0 ? (free == 493 || free == kEmptyNodeFree) : free == int(kBlockSize - end);
    if (!freeOk) {
      Find(where + ": free bytes " + std::to_string(free) + ", entries leave " +
           std::to_string(kBlockSize - end));
    }
    if (GetWord(buf, 15) != 0) Find(where + ": bytes 15-16 not zero");
    if (!inner && !IsZero(LeftmostChild(buf))) Find(where + ": leaf with a leftmost child");
    for (int i = 1; i < n; ++i) {
      if (CompareKeys(EntryKey(buf, i), EntryKey(buf, i + 1)) >= 0) {
        Find(where + " entry " + std::to_string(i + 1) + ": key out of order");
      }
    }
    return true;
  }

  struct TreeWalk {
    std::string label;
    CheckedTree* info = nullptr;
    int leafDepth = -1;
    std::vector<Entry> entries;
  };

  void WalkNode(TreeWalk& t, Address at, int depth, const std::optional<std::string>& low,
                const std::optional<std::string>& high) {
    const std::int64_t b = BlockOf(at);
    if (at.thousandths < 0 || b < 0 || b >= fileBlocks) {
      Find(t.label + ": child block " + AddressText(at) + " outside the file");
      return;
    }
    if (depth > kMaxDepth) {
      Find(t.label + ": deeper than " + std::to_string(kMaxDepth) + " levels at " + BlockText(b));
      return;
    }
    if (!Own(b, t.label)) return;
    Block buf;
    if (!Load(b, buf)) {
      Find(BlockText(b) + ": cannot be read");
      return;
    }
    if (!CheckNodeLayout(b, buf)) return;
    ++t.info->nodes;
    const int n = EntryCount(buf);
    const bool inner = IsInner(buf);
    for (int i = 1; i <= n; ++i) {
      const std::string key = EntryKey(buf, i);
      if ((low && CompareKeys(key, *low) <= 0) || (high && CompareKeys(key, *high) >= 0)) {
        Find(BlockText(b) + " entry " + std::to_string(i) + ": key out of order with its parent");
      }
    }
    if (!inner) {
      if (t.leafDepth < 0) t.leafDepth = depth;
      if (t.leafDepth != depth) {
        Find(BlockText(b) + ": leaf at depth " + std::to_string(depth) + ", others at " +
             std::to_string(t.leafDepth));
      }
      for (int i = 1; i <= n; ++i) t.entries.push_back(Entry{EntryKey(buf, i), EntryValue(buf, i)});
      return;
    }
    // In key order: leftmost subtree, entry 1, its right subtree, entry 2, ...
    std::vector<std::string> keys;
    std::vector<Entry> own;
    std::vector<Address> children{LeftmostChild(buf)};
    for (int i = 1; i <= n; ++i) {
      keys.push_back(EntryKey(buf, i));
      own.push_back(Entry{keys.back(), EntryValue(buf, i)});
      children.push_back(EntryChild(buf, i));
    }
    for (std::size_t c = 0; c < children.size(); ++c) {
      const std::optional<std::string> lo = c == 0 ? low : std::optional<std::string>(keys[c - 1]);
      const std::optional<std::string> hi =
          c == keys.size() ? high : std::optional<std::string>(keys[c]);
      if (IsZero(children[c])) {
        Find(BlockText(b) + ": inner node with child 0");
      } else {
        WalkNode(t, children[c], depth + 1, lo, hi);
      }
      if (c < own.size()) t.entries.push_back(own[c]);
    }
  }

  std::vector<Entry> WalkTree(const std::string& label, Address root, CheckedTree& info) {
    TreeWalk t{label, &info, -1, {}};
    WalkNode(t, root, 1, std::nullopt, std::nullopt);
    info.entries = std::int64_t(t.entries.size());
    info.depth = t.leafDepth;
    return std::move(t.entries);
  }

  // ---- Slots, records and chains --------------------------------------------------

  // The slot at a in a data block; false with a finding when there is none.
  bool LoadSlot(Address a, Block& buf, Slot& slot, const std::string& what) {
    if (a.thousandths <= 0 || BlockOf(a) >= fileBlocks) {
      Find(what + ": address " + AddressText(a) + " outside the file");
      return false;
    }
    if (!Load(BlockOf(a), buf) || BlockType(buf) != kDataBlock) {
      Find(what + ": address " + AddressText(a) + " is not in a data block");
      return false;
    }
    if (!SlotOffset(buf, a, slot) || slot.length == 0) {
      Find(what + ": no slot " + AddressText(a));
      return false;
    }
    return true;
  }

  // Follows a record's pieces; its length, or -1 when it cannot be followed.
  int CheckRecord(Address a, std::uint16_t type, const std::string& what,
                  std::vector<std::uint8_t>* bytes = nullptr) {
    int length = 0;
    Address at = a;
    for (int piece = 0; piece < kPositions; ++piece) {
      Block buf;
      Slot slot;
      if (!LoadSlot(at, buf, slot, what)) return -1;
      const std::uint16_t found = SlotTypeNumber(buf, slot);
      if (found != type) {
        Find(what + ": slot " + AddressText(at) + " holds type " + std::to_string(found) +
             ", not " + std::to_string(type));
        return -1;
      }
      if (!OwnSlot(at, what)) return -1;
      const int content = SlotContentSize(slot);
      const int carried = slot.length < 0 ? content - 8 : content - 2;
      if (carried < 0) {
        Find(what + ": slot " + AddressText(at) + " too short for a piece");
        return -1;
      }
      if (bytes != nullptr) {
        bytes->insert(bytes->end(), buf.begin() + std::ptrdiff_t(slot.offset + 2),
                      buf.begin() + std::ptrdiff_t(slot.offset + 2 + std::size_t(carried)));
      }
      length += carried;
      if (slot.length > 0) return length;
      at = GetAddress(buf, slot.offset + 2 + std::size_t(carried));
    }
    Find(what + ": more than " + std::to_string(kPositions) + " pieces");
    return -1;
  }

  // The records of a key entry: the value itself, or the records of its chain.
  std::vector<Address> EntryRecords(const Entry& e, const std::string& what) {
    if (e.value.thousandths >= 0) return {e.value};
    std::vector<Address> records;
    Address slot = Negated(e.value);
    for (;;) {
      Block buf;
      Slot s;
      const std::string chainWhat = what + " chain";
      if (!LoadSlot(slot, buf, s, chainWhat)) break;
      if (s.length != 14 || SlotTypeNumber(buf, s) != kChainType) {
        Find(chainWhat + ": slot " + AddressText(slot) + " is not a chain slot");
        break;
      }
      if (!OwnSlot(slot, chainWhat)) break;  // also ends a chain that loops
      const Address first = GetAddress(buf, s.offset + 2);
      const Address second = GetAddress(buf, s.offset + 8);
      records.push_back(first);
      if (second.thousandths > 0) {
        records.push_back(second);
        break;
      }
      if (IsZero(second)) {
        Find(chainWhat + ": slot " + AddressText(slot) + " links to 0");
        break;
      }
      slot = Negated(second);
    }
    return records;
  }
};

std::string TreeLabel(std::uint16_t type, std::uint16_t k) {
  return "tree " + std::to_string(type) + "/" + std::to_string(k);
}

void CheckDirectories(Checker& c, std::map<std::uint16_t, std::string>& types,
                      std::vector<std::pair<CheckedTree, std::vector<Entry>>>& trees) {
  CheckReport& report = c.report;
  CheckedTree typeInfo;
  for (const Entry& e : c.WalkTree("type directory", kTypeDirectory, typeInfo)) {
    const std::int64_t number = BlockOf(e.value);
    if (e.key.size() != 8 || e.value.thousandths <= 0 || SlotOf(e.value) != 0 ||
        number > kMaxTypeNumber) {
      c.Find("type directory: entry " + KeyText(e.key) + " -> " + AddressText(e.value) +
             " is not a type");
      continue;
    }
    if (!types.emplace(std::uint16_t(number), e.key).second) {
      c.Find("type directory: type number " + std::to_string(number) + " given twice");
    }
    report.types.push_back(CheckedType{e.key, std::uint16_t(number), 0, -1});
  }
  CheckedTree keyInfo;
  const std::vector<Entry> keys = c.WalkTree("key directory", kKeyDirectory, keyInfo);
  for (const Entry& e : keys) {
    if (e.key.size() != 4) {
      c.Find("key directory: key " + KeyText(e.key) + " is not 4 bytes");
      continue;
    }
    const auto type = std::uint16_t(256 * std::uint8_t(e.key[0]) + std::uint8_t(e.key[1]));
    const auto k = std::uint16_t(std::uint8_t(e.key[2]) + 256 * std::uint8_t(e.key[3]));
    if (type != kFreeSpaceType && type != kChainType && types.count(type) == 0) {
      c.Find("key directory: type " + std::to_string(type) + " is not in the type directory");
    }
    if (BlockOf(e.value) <= 2 || SlotOf(e.value) != 0) {
      c.Find(TreeLabel(type, k) + ": root " + AddressText(e.value) + " is not a tree block");
      continue;
    }
    CheckedTree info{type, k, e.value, 0, 0, 0};
    std::vector<Entry> entries = c.WalkTree(TreeLabel(type, k), e.value, info);
    trees.emplace_back(info, std::move(entries));
  }
  for (std::uint16_t k : {1, 2}) {
    const bool present = std::any_of(trees.begin(), trees.end(), [k](const auto& t) {
      return t.first.typeNumber == kFreeSpaceType && t.first.keyNumber == k;
    });
    if (!present) c.Find("key directory: free-space tree " + std::to_string(k) + " missing");
  }
}

void CheckFreeSpaceTree(Checker& c, const CheckedTree& info, const std::vector<Entry>& entries) {
  const std::string label = TreeLabel(info.typeNumber, info.keyNumber);
  for (const Entry& e : entries) {
    if (e.key.size() != 2) {
      c.Find(label + ": key " + KeyText(e.key) + " is not 2 bytes");
      continue;
    }
    const int size = 256 * std::uint8_t(e.key[0]) + std::uint8_t(e.key[1]);
    if (info.keyNumber == 1) {
      Block buf;
      const std::int64_t b = BlockOf(e.value);
      if (e.value.thousandths <= 0 || !c.Load(b, buf) || BlockType(buf) != kDataBlock) {
        c.Find(label + ": " + AddressText(e.value) + " is not a data block");
        continue;
      }
      if (FreeBytes(buf) != size || size <= 20) {
        c.Find(label + ": " + BlockText(b) + " listed with " + std::to_string(size) +
               " free bytes, has " + std::to_string(FreeBytes(buf)));
      }
      Slot slot;
      if (!SlotOffset(buf, e.value, slot) || slot.length != 0) {
        c.Find(label + ": " + AddressText(e.value) + " is not the block's next free slot");
      }
      if (!c.Own(b, label)) continue;  // listed twice
      ++c.report.listedBlocks;
      c.report.listedFreeBytes += size;
      continue;
    }
    for (Address a : c.EntryRecords(e, label)) {
      Block buf;
      Slot slot;
      if (!c.LoadSlot(a, buf, slot, label)) continue;
      const bool zero = std::all_of(
          buf.begin() + std::ptrdiff_t(slot.offset + 2),
          buf.begin() + std::ptrdiff_t(slot.offset + 2 + std::size_t(SlotContentSize(slot))),
          [](std::uint8_t v) { return v == 0; });
      if (slot.length < 0 || !zero || slot.length + 2 != size) {
        c.Find(label + ": " + AddressText(a) + " is not a released slot of footprint " +
               std::to_string(size));
        continue;
      }
      if (!c.OwnSlot(a, label)) continue;
      ++c.report.releasedSlots;
      c.report.releasedSlotBytes += size;
    }
  }
}

void CheckRecordTree(Checker& c, const CheckedTree& info, const std::vector<Entry>& entries,
                     std::map<std::uint16_t, int>& lengths,
                     std::map<std::int64_t, std::uint16_t>& records) {
  const std::string label = TreeLabel(info.typeNumber, info.keyNumber);
  for (const Entry& e : entries) {
    const std::vector<Address> found = c.EntryRecords(e, label + " key " + KeyText(e.key));
    if (e.value.thousandths < 0 && found.size() < 2) {
      c.Find(label + " key " + KeyText(e.key) + ": chain of fewer than two records");
    }
    for (Address a : found) {
      // A record is entered under several keys; its pieces are checked once.
      if (!records.emplace(a.thousandths, info.typeNumber).second) continue;
      const int length = c.CheckRecord(a, info.typeNumber, label + " record " + AddressText(a));
      if (length < 0) continue;
      auto [it, fresh] = lengths.emplace(info.typeNumber, length);
      if (!fresh && it->second != length) {
        c.Find(label + " record " + AddressText(a) + ": length " + std::to_string(length) +
               ", other records of the type " + std::to_string(it->second));
      }
    }
  }
}

void CheckFreeBlockStack(Checker& c) {
  std::int64_t at = 1;
  for (int links = 0; at != 0; ++links) {
    Block buf;
    if (!c.Load(at, buf) || BlockType(buf) != kFreeListBlock) {
      c.Find(BlockText(at) + ": free-list block expected");
      return;
    }
    if (!c.Own(at, "free-block stack")) return;
    const int free = FreeBytes(buf);
    if (free > 497 || (497 - free) % 6 != 0) {
      c.Find(BlockText(at) + ": free-list free bytes " + std::to_string(free));
      return;
    }
    for (std::size_t offset = 15; offset + 6 + std::size_t(free) <= kBlockSize; offset += 6) {
      const Address a = GetAddress(buf, offset);
      const std::int64_t b = BlockOf(a);
      Block released;
      if (a.thousandths < 0 || !c.Load(b, released) || BlockType(released) != kReleasedBlock) {
        c.Find(BlockText(at) + ": stacked " + AddressText(a) + " is not a released block");
        continue;
      }
      if (c.Own(b, "free-block stack")) ++c.report.stackedBlocks;
    }
    const Address link = GetAddress(buf, 9);
    if (link.thousandths < 0 || (link.thousandths != 0 && BlockOf(link) < 2)) {
      c.Find(BlockText(at) + ": link " + AddressText(link));
      return;
    }
    at = BlockOf(link);
  }
}

// Every block is accounted for, and every slot of every data block.
void CheckBlocks(Checker& c) {
  for (std::int64_t b = 0; b < c.fileBlocks; ++b) {
    Block buf;
    if (!c.Load(b, buf)) {
      c.Find(BlockText(b) + ": cannot be read");
      continue;
    }
    const std::uint8_t type = BlockType(buf);
    const bool known = type == kLeafNode || type == kInnerNode || type == kDataBlock ||
                       type == kFreeListBlock || type == kReleasedBlock;
    ++c.report.blocksByType[known ? char(type) : '?'];
    if (!known) {
      c.Find(BlockText(b) + ": unknown block type " + std::to_string(type));
      continue;
    }
    if (type != kDataBlock) {
      if (c.blockOwner.count(b) == 0) c.Find(BlockText(b) + ": not reached from any structure");
      continue;
    }
    std::size_t position = kSlotsOffset;
    for (int k = 0; position + 2 <= kBlockSize; ++k) {
      const auto length = static_cast<std::int16_t>(GetWord(buf, position));
      if (length == 0) break;
      const std::size_t content = length < 0 ? std::size_t(-int{length}) : std::size_t(length);
      const Address a = AddressOf(b, k);
      if (position + 2 + content > kBlockSize || k >= 1000) {
        c.Find("slot " + AddressText(a) + ": runs past the block");
        position = kBlockSize;
        break;
      }
      Slot slot{position, length};
      if (c.slotOwner.count(a.thousandths) == 0 && SlotTypeNumber(buf, slot) != 0) {
        c.Find("slot " + AddressText(a) + ": piece of type " +
               std::to_string(SlotTypeNumber(buf, slot)) + " not reached from any key");
      }
      position += 2 + content;
    }
    const int used = int(position - kSlotsOffset);
    if (FreeBytes(buf) != kEmptyDataFree - used) {
      c.Find(BlockText(b) + ": free bytes " + std::to_string(FreeBytes(buf)) + ", slots leave " +
             std::to_string(int(kEmptyDataFree) - used));
    }
  }
}

}  // namespace

CheckReport CheckDatabase(dos::File& f) {
  CheckReport report;
  Checker c{f, report, 0, {}, {}};
  const std::int64_t size = f.FileSize();
  IoStatus();
  c.fileBlocks = size < 0 ? 0 : size;
  report.blocks = c.fileBlocks;
  if (c.fileBlocks < 3) {
    c.Find("file of " + std::to_string(c.fileBlocks) + " blocks: fixed blocks 0 to 2 missing");
    return report;
  }
  std::map<std::uint16_t, std::string> types;
  std::vector<std::pair<CheckedTree, std::vector<Entry>>> trees;
  CheckDirectories(c, types, trees);
  CheckFreeBlockStack(c);
  std::map<std::uint16_t, int> lengths;
  std::map<std::int64_t, std::uint16_t> records;
  for (const auto& [info, entries] : trees) {
    if (info.typeNumber == kFreeSpaceType) {
      CheckFreeSpaceTree(c, info, entries);
    } else if (info.typeNumber != kChainType) {
      CheckRecordTree(c, info, entries, lengths, records);
    }
    report.trees.push_back(info);
  }
  for (CheckedType& t : report.types) {
    t.records = std::count_if(records.begin(), records.end(),
                              [&t](const auto& r) { return r.second == t.number; });
    if (auto it = lengths.find(t.number); it != lengths.end()) t.recordLength = it->second;
  }
  CheckBlocks(c);
  return report;
}

bool DumpRecords(dos::File& f, std::string_view typeName, std::vector<DumpedRecord>& out,
                 std::vector<std::string>& findings) {
  CheckReport report;
  Checker c{f, report, 0, {}, {}};
  const std::int64_t size = f.FileSize();
  IoStatus();
  c.fileBlocks = size < 0 ? 0 : size;
  const std::string name = PaddedTypeName(typeName);
  std::map<std::uint16_t, std::string> types;
  std::vector<std::pair<CheckedTree, std::vector<Entry>>> trees;
  if (c.fileBlocks >= 3) CheckDirectories(c, types, trees);
  auto type =
      std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.second == name; });
  bool ok = type != types.end();
  if (!ok) c.Find("type " + KeyText(name) + " is not in the type directory");
  const auto tree = std::find_if(trees.begin(), trees.end(), [&](const auto& t) {
    return ok && t.first.typeNumber == type->first && t.first.keyNumber == 1;
  });
  if (ok && tree == trees.end()) {
    c.Find("type " + KeyText(name) + " has no key tree 1");
    ok = false;
  }
  if (ok) {
    for (const Entry& e : tree->second) {
      for (Address a : c.EntryRecords(e, "key " + KeyText(e.key))) {
        DumpedRecord rec{e.key, a, {}};
        c.slotOwner.clear();
        if (c.CheckRecord(a, type->first, "record " + AddressText(a), &rec.bytes) < 0) ok = false;
        out.push_back(std::move(rec));
      }
    }
  }
  findings = report.findings;
  return ok && findings.empty();
}

}  // namespace db
