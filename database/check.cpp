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
  return FindingKeyText(key);
}

struct Entry {
  std::string key;
  Address value;
};

struct TreeData {
  CheckedTree info;
  std::vector<Entry> entries;
  std::vector<std::int64_t> nodes;
  bool intact = true;
};

// A piece of a record type in a data block that no key led to.
struct LoosePiece {
  std::uint16_t type = 0;
  bool continued = false;
  Address next;  // continued pieces
  std::vector<std::uint8_t> carried;
};

struct Checker {
  dos::File& f;
  CheckReport& report;
  std::int64_t fileBlocks = 0;
  std::map<std::int64_t, std::string> blockOwner;
  std::map<std::int64_t, std::string> slotOwner;  // address thousandths -> owner
  std::int64_t faults = 0;  // findings so far, also those past the first thousand

  void Find(std::string text) {
    ++faults;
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
    std::size_t end = EntriesStart(n);
    for (int i = 1; i <= n; ++i) {
      const std::size_t position = EntryPosition(buf, i);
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
    if (NodeReservedWord(buf) != 0) Find(where + ": bytes 15-16 not zero");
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
    std::vector<std::int64_t> nodes;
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
    t.nodes.push_back(b);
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

  TreeData WalkTree(const std::string& label, Address root, const CheckedTree& info) {
    TreeData data{info, {}, {}, true};
    const std::int64_t before = faults;
    TreeWalk t{label, &data.info, -1, {}, {}};
    WalkNode(t, root, 1, std::nullopt, std::nullopt);
    data.info.entries = std::int64_t(t.entries.size());
    data.info.depth = t.leafDepth;
    data.entries = std::move(t.entries);
    data.nodes = std::move(t.nodes);
    data.intact = faults == before;
    return data;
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
    // A zero length word ends the slot list: the engine claims its next slot there.
    for (std::size_t position = kSlotsOffset; position < slot.offset;) {
      const auto length = static_cast<std::int16_t>(GetWord(buf, position));
      if (length == 0) {
        Find(what + ": slot " + AddressText(a) + " lies past the end of the slot list");
        return false;
      }
      position += 2 + std::size_t(length < 0 ? -int{length} : int{length});
    }
    return true;
  }

  // Follows a record's pieces; its length, or -1 when it cannot be followed. The
  // pieces it claims go to `pieces`.
  int CheckRecord(Address a, std::uint16_t type, const std::string& what,
                  std::vector<std::uint8_t>* bytes = nullptr,
                  std::vector<Address>* pieces = nullptr) {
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
      if (pieces != nullptr) pieces->push_back(at);
      const int carried = PieceCarried(slot);
      if (carried < 0) {
        Find(what + ": slot " + AddressText(at) + " too short for a piece");
        return -1;
      }
      if (bytes != nullptr) {
        const auto from = buf.begin() + std::ptrdiff_t(SlotContentOffset(slot));
        bytes->insert(bytes->end(), from, from + carried);
      }
      length += carried;
      if (slot.length > 0) return length;
      at = NextPiece(buf, slot);
    }
    Find(what + ": more than " + std::to_string(kPositions) + " pieces");
    return -1;
  }

  // The records of a key entry: the value itself, or the records of its chain, whose
  // slots go to `chainSlots`.
  std::vector<Address> EntryRecords(const Entry& e, const std::string& what,
                                    std::vector<Address>* chainSlots = nullptr) {
    if (e.value.thousandths >= 0) return {e.value};
    std::vector<Address> records;
    Address slot = Negated(e.value);
    for (;;) {
      Block buf;
      Slot s;
      const std::string chainWhat = what + " chain";
      if (!LoadSlot(slot, buf, s, chainWhat)) break;
      if (!IsChainSlot(buf, s)) {
        Find(chainWhat + ": slot " + AddressText(slot) + " is not a chain slot");
        break;
      }
      if (!OwnSlot(slot, chainWhat)) break;  // also ends a chain that loops
      if (chainSlots != nullptr) chainSlots->push_back(slot);
      const Address first = ChainSlotFirst(buf, s);
      const Address second = ChainSlotSecond(buf, s);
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

// Both directories; the key directory's trees are walked into `trees`. The walk's
// directory facts are filled in.
void CheckDirectories(Checker& c, std::map<std::uint16_t, std::string>& types,
                      std::vector<TreeData>& trees, DatabaseWalk& walk) {
  CheckReport& report = c.report;
  const std::int64_t before = c.faults;
  const TreeData typeDirectory = c.WalkTree("type directory", kTypeDirectory, CheckedTree{});
  for (const Entry& e : typeDirectory.entries) {
    const std::int64_t number = BlockOf(e.value);
    if (const std::string finding = TypeEntryFinding(e.key, e.value); !finding.empty()) {
      c.Find(finding);
      continue;
    }
    if (!types.emplace(std::uint16_t(number), e.key).second) {
      c.Find("type directory: type number " + std::to_string(number) + " given twice");
    }
    report.types.push_back(CheckedType{e.key, std::uint16_t(number), 0, -1});
  }
  const TreeData keyDirectory = c.WalkTree("key directory", kKeyDirectory, CheckedTree{});
  std::int64_t treeFaults = 0;  // faults inside the trees, not of the directories
  for (const Entry& e : keyDirectory.entries) {
    if (e.key.size() != 4) {
      c.Find("key directory: key " + KeyText(e.key) + " is not 4 bytes");
      continue;
    }
    const auto type = std::uint16_t(256 * std::uint8_t(e.key[0]) + std::uint8_t(e.key[1]));
    const auto k = std::uint16_t(std::uint8_t(e.key[2]) + 256 * std::uint8_t(e.key[3]));
    if (type != kFreeSpaceType && type != kChainType && types.count(type) == 0) {
      c.Find("key directory: type " + std::to_string(type) + " is not in the type directory");
    }
    if (BlockOf(e.value) <= 2 || BlockOf(e.value) >= c.fileBlocks || SlotOf(e.value) != 0) {
      c.Find(TreeLabel(type, k) + ": root " + AddressText(e.value) + " is not a tree block");
      continue;
    }
    const std::int64_t treeBefore = c.faults;
    trees.push_back(
        c.WalkTree(TreeLabel(type, k), e.value, CheckedTree{type, k, e.value, 0, 0, 0}));
    treeFaults += c.faults - treeBefore;
  }
  for (std::uint16_t k : {1, 2}) {
    const bool present = std::any_of(trees.begin(), trees.end(), [k](const TreeData& t) {
      return t.info.typeNumber == kFreeSpaceType && t.info.keyNumber == k;
    });
    if (!present) c.Find("key directory: free-space tree " + std::to_string(k) + " missing");
  }
  walk.typeNames = types;
  walk.directoryNodes = typeDirectory.nodes;
  walk.directoryNodes.insert(walk.directoryNodes.end(), keyDirectory.nodes.begin(),
                             keyDirectory.nodes.end());
  walk.directoriesIntact = c.faults - before == treeFaults;
}

void CheckFreeSpaceTree(Checker& c, const CheckedTree& info, const std::vector<Entry>& entries,
                        WalkedTree& walked) {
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
    for (Address a : c.EntryRecords(e, label, &walked.chainSlots)) {
      Block buf;
      Slot slot;
      if (!c.LoadSlot(a, buf, slot, label)) continue;
      const bool zero = std::all_of(
          buf.begin() + std::ptrdiff_t(SlotContentOffset(slot)),
          buf.begin() +
              std::ptrdiff_t(SlotContentOffset(slot) + std::size_t(SlotContentSize(slot))),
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

// The records that a key tree of a record type reaches. A record is entered under
// several keys of its type; its pieces are followed once.
void CheckRecordTree(Checker& c, const TreeData& tree, std::map<std::uint16_t, int>& lengths,
                     DatabaseWalk& walk, WalkedTree& walked) {
  const CheckedTree& info = tree.info;
  const std::string label = TreeLabel(info.typeNumber, info.keyNumber);
  for (const Entry& e : tree.entries) {
    const std::string what = label + " key " + KeyText(e.key);
    const std::int64_t before = c.faults;
    const std::vector<Address> found = c.EntryRecords(e, what, &walked.chainSlots);
    if (e.value.thousandths < 0 && found.size() < 2) {
      c.Find(what + ": chain of fewer than two records");
    }
    if (c.faults != before) walked.intact = false;
    for (Address a : found) {
      walked.keys.push_back(WalkedKey{e.key, a});
      // A record that a key of another type reached first, and whose first piece
      // turned out not to be of that type, is followed again for this one.
      const auto known = walk.records.find(a.thousandths);
      if (known != walk.records.end() &&
          (known->second.typeNumber == info.typeNumber || !known->second.pieces.empty())) {
        if (known->second.typeNumber != info.typeNumber) {
          c.Find(what + ": record " + AddressText(a) + " is of type " +
                 std::to_string(known->second.typeNumber));
        }
        continue;
      }
      WalkedRecord& record = walk.records[a.thousandths];
      record = WalkedRecord{};
      record.typeNumber = info.typeNumber;
      record.address = a;
      record.reached = true;
      const int length = c.CheckRecord(a, info.typeNumber, label + " record " + AddressText(a),
                                       &record.bytes, &record.pieces);
      record.complete = length >= 0;
      if (!record.complete) {
        record.bytes.clear();
        continue;
      }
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
    if (!FreeListFreeValid(FreeBytes(buf))) {
      c.Find(BlockText(at) + ": free-list free bytes " + std::to_string(free));
      return;
    }
    for (int i = 0; i < StackedCount(buf); ++i) {
      const Address a = StackedBlock(buf, i);
      const std::int64_t b = BlockOf(a);
      Block released;
      if (a.thousandths < 0 || !c.Load(b, released) || BlockType(released) != kReleasedBlock) {
        c.Find(BlockText(at) + ": stacked " + AddressText(a) + " is not a released block");
        continue;
      }
      if (c.Own(b, "free-block stack")) ++c.report.stackedBlocks;
    }
    const Address link = FreeListLink(buf);
    if (link.thousandths < 0 || (link.thousandths != 0 && BlockOf(link) < 2)) {
      c.Find(BlockText(at) + ": link " + AddressText(link));
      return;
    }
    at = BlockOf(link);
  }
}

// Every block is accounted for, and every slot of every data block. Pieces of a
// record type that nothing reached go to `loose`; the result is the number of
// findings about them, which are not faults of the space structures.
std::int64_t CheckBlocks(Checker& c, std::map<std::int64_t, LoosePiece>& loose) {
  std::int64_t unreached = 0;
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
      const std::uint16_t pieceType = SlotTypeNumber(buf, slot);
      if (c.slotOwner.count(a.thousandths) == 0 && pieceType != 0) {
        c.Find("slot " + AddressText(a) + ": piece of type " + std::to_string(pieceType) +
               " not reached from any key");
        ++unreached;
        LoosePiece piece{pieceType, length < 0, {}, {}};
        const int carried = std::max(PieceCarried(slot), 0);
        const auto from = buf.begin() + std::ptrdiff_t(SlotContentOffset(slot));
        piece.carried.assign(from, from + carried);
        if (piece.continued && PieceCarried(slot) >= 0) piece.next = NextPiece(buf, slot);
        loose.emplace(a.thousandths, std::move(piece));
      }
      position += 2 + content;
    }
    const int used = int(position - kSlotsOffset);
    if (FreeBytes(buf) != kEmptyDataFree - used) {
      c.Find(BlockText(b) + ": free bytes " + std::to_string(FreeBytes(buf)) + ", slots leave " +
             std::to_string(int(kEmptyDataFree) - used));
    }
  }
  return unreached;
}

// The records that the unreached pieces make: each begins at a piece that no other
// unreached piece continues. What is left over (pieces that continue each other in a
// ring) stays loose.
void GatherUnreachedRecords(std::map<std::int64_t, LoosePiece>& loose, DatabaseWalk& walk) {
  std::set<std::int64_t> continued;
  for (const auto& [at, piece] : loose) {
    if (piece.continued) continued.insert(piece.next.thousandths);
  }
  std::set<std::int64_t> used;
  for (const auto& [at, first] : loose) {
    if (continued.count(at) != 0) continue;
    WalkedRecord record;
    record.typeNumber = first.type;
    record.address = Address{at};
    std::int64_t next = at;
    for (int i = 0; i < kPositions; ++i) {
      const auto it = loose.find(next);
      if (it == loose.end() || it->second.type != first.type || !used.insert(next).second) break;
      record.pieces.push_back(Address{next});
      const LoosePiece& piece = it->second;
      record.bytes.insert(record.bytes.end(), piece.carried.begin(), piece.carried.end());
      if (!piece.continued) {
        record.complete = true;
        break;
      }
      next = piece.next.thousandths;
    }
    if (!record.complete) record.bytes.clear();
    // A key of another type may have led to this address and found nothing of its own.
    const auto known = walk.records.find(at);
    if (known == walk.records.end() || known->second.pieces.empty()) {
      walk.records[at] = std::move(record);
    }
  }
  for (const auto& [at, piece] : loose) {
    if (used.count(at) == 0) walk.loosePieces.push_back(Address{at});
  }
}

}  // namespace

std::string FindingKeyText(std::string_view key) {
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : key) {
    if (c >= 32 && c < 127) {
      text += char(c);
    } else {
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  return text;
}

std::string TypeEntryFinding(std::string_view key, Address value) {
  if (key.size() == 8 && value.thousandths > 0 && SlotOf(value) == 0 &&
      BlockOf(value) <= kMaxTypeNumber) {
    return {};
  }
  return "type directory: entry " + FindingKeyText(key) + " -> " + AddressText(value) +
         " is not a type";
}

CheckReport CheckDatabase(dos::File& f, DatabaseWalk* walkOut) {
  CheckReport report;
  DatabaseWalk walk;
  Checker c{f, report, 0, {}, {}};
  const std::int64_t size = f.FileSize();
  IoStatus();
  c.fileBlocks = size < 0 ? 0 : size;
  report.blocks = c.fileBlocks;
  if (c.fileBlocks < 3) {
    c.Find("file of " + std::to_string(c.fileBlocks) + " blocks: fixed blocks 0 to 2 missing");
    walk.directoriesIntact = false;
    walk.spaceIntact = false;
    if (walkOut != nullptr) *walkOut = std::move(walk);
    return report;
  }
  std::map<std::uint16_t, std::string> types;
  std::vector<TreeData> trees;
  CheckDirectories(c, types, trees, walk);
  std::int64_t spaceFaults = c.faults;
  CheckFreeBlockStack(c);
  spaceFaults = c.faults - spaceFaults;
  std::map<std::uint16_t, int> lengths;
  for (const TreeData& tree : trees) {
    const CheckedTree& info = tree.info;
    const WalkedTree::Kind kind = info.typeNumber == kFreeSpaceType ? WalkedTree::Kind::kFreeSpace
                                  : info.typeNumber == kChainType   ? WalkedTree::Kind::kChains
                                                                    : WalkedTree::Kind::kRecords;
    WalkedTree walked{kind, info.typeNumber, info.keyNumber, info.root, tree.intact, {}, tree.nodes,
                      {}};
    if (info.typeNumber == kFreeSpaceType) {
      const std::int64_t before = c.faults;
      CheckFreeSpaceTree(c, info, tree.entries, walked);
      spaceFaults += c.faults - before;
      if (!tree.intact) ++spaceFaults;
    } else if (info.typeNumber != kChainType) {
      CheckRecordTree(c, tree, lengths, walk, walked);
    }
    report.trees.push_back(info);
    walk.trees.push_back(std::move(walked));
  }
  for (CheckedType& t : report.types) {
    t.records = std::count_if(walk.records.begin(), walk.records.end(),
                              [&t](const auto& r) { return r.second.typeNumber == t.number; });
    if (auto it = lengths.find(t.number); it != lengths.end()) t.recordLength = it->second;
  }
  std::map<std::int64_t, LoosePiece> loose;
  const std::int64_t before = c.faults;
  const std::int64_t unreached = CheckBlocks(c, loose);
  spaceFaults += c.faults - before - unreached;
  walk.spaceIntact = spaceFaults == 0;
  GatherUnreachedRecords(loose, walk);
  if (walkOut != nullptr) *walkOut = std::move(walk);
  return report;
}

bool DumpRecords(dos::File& f, std::string_view typeName, std::vector<DumpedRecord>& out,
                 std::vector<std::string>& findings) {
  CheckReport report;
  DatabaseWalk walk;
  Checker c{f, report, 0, {}, {}};
  const std::int64_t size = f.FileSize();
  IoStatus();
  c.fileBlocks = size < 0 ? 0 : size;
  const std::string name = PaddedTypeName(typeName);
  std::map<std::uint16_t, std::string> types;
  std::vector<TreeData> trees;
  if (c.fileBlocks >= 3) CheckDirectories(c, types, trees, walk);
  auto type =
      std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.second == name; });
  bool ok = type != types.end();
  if (!ok) c.Find("type " + KeyText(name) + " is not in the type directory");
  const auto tree = std::find_if(trees.begin(), trees.end(), [&](const TreeData& t) {
    return ok && t.info.typeNumber == type->first && t.info.keyNumber == 1;
  });
  if (ok && tree == trees.end()) {
    c.Find("type " + KeyText(name) + " has no key tree 1");
    ok = false;
  }
  if (ok) {
    for (const Entry& e : tree->entries) {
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
