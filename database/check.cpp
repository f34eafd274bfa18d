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
#include "database/scan.h"
#include "database/walk.h"

namespace db {
namespace {

// The highest number TypeEntryFinding accepts. It fits in 16 bits, so the casts of an accepted
// number to uint16_t in CheckDirectories lose nothing.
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
using EntryVisitor = std::function<void(const Entry& e)>;

struct TreeData {
  CheckedTree info;
  std::vector<std::int64_t> nodes;  // only when the walk is kept
  bool intact = true;
  std::uint16_t owner = 0;  // which owner note its nodes carry
  Address root;
};

// A piece of a record type in a data block that no key led to.
struct LoosePiece {
  // The record type from the end of the slot. It stays with the piece so that
  // GatherUnreachedRecords joins only pieces of the same type.
  std::uint16_t type = 0;
  bool continued = false;
  Address next;  // continued pieces
  std::vector<std::uint8_t> carried;
};

// A set of slot addresses: one bit per slot for the first 32 slots of each block, the
// few others apart.
struct SlotSet {
  std::vector<std::uint32_t> low;
  std::set<std::int64_t> high;

  bool Has(Address a) const {
    const std::int64_t b = BlockOf(a);
    const std::int64_t k = SlotOf(a);
    if (b >= 0 && b < std::int64_t(low.size()) && k < 32) return (low[std::size_t(b)] >> k) & 1u;
    return high.count(a.thousandths) != 0;
  }
  // False when the address was there already.
  bool Insert(Address a) {
    const std::int64_t b = BlockOf(a);
    const std::int64_t k = SlotOf(a);
    if (b >= 0 && b < std::int64_t(low.size()) && k < 32) {
      std::uint32_t& bits = low[std::size_t(b)];
      const std::uint32_t bit = 1u << k;
      const bool fresh = (bits & bit) == 0;
      bits |= bit;
      return fresh;
    }
    return high.insert(a.thousandths).second;
  }
  void Erase(Address a) {
    const std::int64_t b = BlockOf(a);
    const std::int64_t k = SlotOf(a);
    if (b >= 0 && b < std::int64_t(low.size()) && k < 32) {
      low[std::size_t(b)] &= ~(1u << k);
    } else {
      high.erase(a.thousandths);
    }
  }
};

// A finding on a slot that two structures use, whose first user is named by a second
// run of the check (the first run keeps no names of slot users).
struct SharedSlot {
  std::size_t finding = 0;
  Address slot;
  std::string second;
};

// The notes are a few bytes per block of the file: which structure reached each block
// first, which slots are used and where a followed record starts. Names are kept only
// of the structures, and of records only for the faults.
struct Checker {
  Checker(dos::File& file, CheckReport& into) : f(file), report(into) {}
  dos::File& f;
  CheckReport& report;
  std::int64_t fileBlocks = 0;
  std::int64_t faults = 0;            // findings so far, also those past the first thousand
  std::vector<std::uint16_t> owners;  // per block: 0 none, else 1 + index into ownerNames
  std::vector<std::string> ownerNames;
  SlotSet slots;
  SlotSet recordStarts;           // a followed record claimed its first piece
  std::set<std::int64_t> broken;  // ... and could not be followed to its end
  std::map<std::int64_t, std::uint16_t>
      unclaimed;  // followed as this type, first piece not claimed
  std::map<std::uint16_t, std::int64_t> recordCounts;
  bool keepNodes = false;  // the walk is kept: the trees' nodes are noted
  bool quiet = false;      // a second look at what was checked already: no findings, no claims
  std::vector<SharedSlot> shared;
  const std::set<std::int64_t>* named = nullptr;  // slots whose first user is asked for
  std::map<std::int64_t, std::string> slotNames;

  void Start(std::int64_t blocks) {
    fileBlocks = blocks;
    owners.assign(std::size_t(blocks), 0);
    slots.low.assign(std::size_t(blocks), 0);
    recordStarts.low.assign(std::size_t(blocks), 0);
  }

  void Find(std::string text) {
    if (quiet) return;
    ++faults;
    // A badly damaged file could give findings without end; the first thousand say
    // enough.
    if (report.findings.size() < 1000) report.findings.push_back(std::move(text));
  }

  // Reads a block only when its number lies in the file; callers may pass any number found in
  // damaged data. On false the contents of buf must not be used.
  bool Load(std::int64_t block, Block& buf) {
    if (block < 0 || block >= fileBlocks) return false;
    const bool read = f.ReadRecordAt(block, buf);
    return IoStatus() == 0 && read;
  }

  std::uint16_t NewOwner(const std::string& name) {
    // More structures than a 16-bit note can tell apart share the last name; only a
    // file with tens of thousands of key trees gets there.
    if (ownerNames.size() < 65535) ownerNames.push_back(name);
    return std::uint16_t(ownerNames.size());
  }

  // Claims a block for one structure; false (with a finding) when another has it.
  bool Own(std::int64_t block, std::uint16_t owner) {
    std::uint16_t& first = owners[std::size_t(block)];
    if (first != 0) {
      Find(BlockText(block) + ": reachable twice (" + ownerNames[first - 1u] + ", " +
           ownerNames[owner - 1u] + ")");
      return false;
    }
    first = owner;
    return true;
  }

  bool OwnSlot(Address a, const std::string& owner) {
    if (quiet) return true;
    if (slots.Insert(a)) {
      if (named != nullptr && named->count(a.thousandths) != 0)
        slotNames.emplace(a.thousandths, owner);
      return true;
    }
    if (report.findings.size() < 1000)
      shared.push_back(SharedSlot{report.findings.size(), a, owner});
    Find("slot " + AddressText(a) + ": used twice (?, " + owner + ")");
    return false;
  }

  // ---- Nodes and trees ------------------------------------------------------------

  // Checks one node's own layout; false when it cannot be read as a node at all.
  bool CheckNodeLayout(std::int64_t b, const Block& buf) {
    const WalkReport find = [this](std::string finding) { Find(std::move(finding)); };
    std::size_t end = 0;
    if (!NodeEntriesReadable(b, buf, find, end)) return false;
    if (quiet) return true;
    const std::string where = BlockText(b);
    const int n = EntryCount(buf);
    const int free = FreeBytes(buf);
    const bool freeOk =
        n == 0 ? (free == 493 || free == kEmptyNodeFree) : free == int(kBlockSize - end);
    if (!freeOk) {
      Find(where + ": free bytes " + std::to_string(free) + ", entries leave " +
           std::to_string(kBlockSize - end));
    }
    if (NodeReservedWord(buf) != 0) Find(where + ": bytes 15-16 not zero");
    if (!IsInner(buf) && !IsZero(LeftmostChild(buf))) Find(where + ": leaf with a leftmost child");
    ReportKeyOrder(b, buf, find);
    return true;
  }

  TreeWalk Walk(const std::string& label) const {
    TreeWalk w;
    w.file = &f;
    w.fileBlocks = fileBlocks;
    w.label = label;
    return w;
  }

  // The check of a tree's nodes: each claimed, its layout and its keys' order checked.
  // The entries are visited afterwards (VisitEntries).
  TreeData WalkTree(const std::string& label, Address root, const CheckedTree& info) {
    TreeData data{info, {}, true, NewOwner(label), root};
    const std::int64_t before = faults;
    TreeWalk w = Walk(label);
    w.report = [this](std::string finding) { Find(std::move(finding)); };
    w.enter = [this, &data](std::int64_t b) {
      if (!Own(b, data.owner)) return false;
      if (keepNodes) data.nodes.push_back(b);
      return true;
    };
    w.layout = [this, &data](std::int64_t b, const Block& buf) {
      if (!CheckNodeLayout(b, buf)) return false;
      ++data.info.nodes;
      data.info.entries += EntryCount(buf);
      return true;
    };
    db::WalkTree(w, root);
    data.info.depth = w.leafDepth;
    data.intact = faults == before;
    return data;
  }

  // The entries of the nodes WalkTree claimed for the tree, in key order: each node is
  // read once more at the place where it was claimed. True when the walk lost some.
  bool VisitEntries(const TreeData& tree, const EntryVisitor& visit) {
    std::vector<bool> seen(std::size_t(fileBlocks), false);
    TreeWalk w = Walk({});
    w.enter = [this, &tree, &seen](std::int64_t b) {
      if (owners[std::size_t(b)] != tree.owner || seen[std::size_t(b)]) return false;
      seen[std::size_t(b)] = true;
      return true;
    };
    w.layout = [this](std::int64_t b, const Block& buf) {
      quiet = true;
      const bool readable = CheckNodeLayout(b, buf);
      quiet = false;
      return readable;
    };
    w.entry = [&visit](const std::string& key, Address value) {
      visit(Entry{key, value});
      return true;
    };
    db::WalkTree(w, tree.root);
    return w.lost;
  }

  // ---- Slots, records and chains --------------------------------------------------

  WalkReport Reporter() {
    return [this](std::string finding) { Find(std::move(finding)); };
  }

  // The slot at a in a data block; false with a finding when there is none.
  bool LoadSlot(Address a, Block& buf, Slot& slot, const std::string& what) {
    return LoadSlotAt(f, fileBlocks, a, buf, slot, what, Reporter());
  }

  // Follows a record's pieces; its length, or -1 when it cannot be followed. The
  // pieces it claims go to `pieces`.
  int CheckRecord(Address a, std::uint16_t type, const std::string& what,
                  std::vector<std::uint8_t>* bytes = nullptr,
                  std::vector<Address>* pieces = nullptr) {
    return ReadPieces(
        f, fileBlocks, a, type, what, Reporter(),
        [&](Address at) {
          if (!OwnSlot(at, what)) return false;
          if (pieces != nullptr) pieces->push_back(at);
          return true;
        },
        bytes);
  }

  // The records of a key entry: the value itself, or the records of its chain, whose
  // slots go to `chainSlots`. `whole` tells whether the chain ended at its last slot.
  std::vector<Address> EntryRecords(const Entry& e, const std::string& what,
                                    std::vector<Address>* chainSlots = nullptr,
                                    bool* whole = nullptr) {
    if (e.value.thousandths >= 0) return {e.value};
    std::vector<Address> records;
    const bool ended = FollowChain(
        f, fileBlocks, Negated(e.value), what, Reporter(),
        [&](Address slot) {
          if (!OwnSlot(slot, what + " chain")) return false;  // also ends a chain that loops
          if (chainSlots != nullptr) chainSlots->push_back(slot);
          return true;
        },
        [&records](Address a) { records.push_back(a); });
    if (whole != nullptr) *whole = ended;
    return records;
  }
};

std::string TreeLabel(std::uint16_t type, std::uint16_t k) {
  return "tree " + std::to_string(type) + "/" + std::to_string(k);
}

struct Directories {
  std::map<std::uint16_t, std::string> types;
  std::vector<TreeData> trees;
};

std::vector<Entry> DirectoryEntries(Checker& c, const TreeData& tree) {
  std::vector<Entry> entries;
  c.VisitEntries(tree, [&entries](const Entry& e) { entries.push_back(e); });
  return entries;
}

// Both directories; the key directory's trees are walked into `d.trees`. The walk's
// directory facts are filled in.
void CheckDirectories(Checker& c, Directories& d, DatabaseWalk* walk) {
  CheckReport& report = c.report;
  const std::int64_t before = c.faults;
  const TreeData typeDirectory = c.WalkTree("type directory", kTypeDirectory, CheckedTree{});
  for (const Entry& e : DirectoryEntries(c, typeDirectory)) {
    const std::int64_t number = BlockOf(e.value);
    if (const std::string finding = TypeEntryFinding(e.key, e.value); !finding.empty()) {
      c.Find(finding);
      continue;
    }
    if (!d.types.emplace(std::uint16_t(number), e.key).second) {
      c.Find("type directory: type number " + std::to_string(number) + " given twice");
    }
    report.types.push_back(CheckedType{e.key, std::uint16_t(number), 0, -1});
  }
  const TreeData keyDirectory = c.WalkTree("key directory", kKeyDirectory, CheckedTree{});
  std::int64_t treeFaults = 0;  // faults inside the trees, not of the directories
  for (const Entry& e : DirectoryEntries(c, keyDirectory)) {
    if (e.key.size() != kKeyDirectoryKeyLength) {
      c.Find("key directory: key " + KeyText(e.key) + " is not " +
             std::to_string(kKeyDirectoryKeyLength) + " bytes");
      continue;
    }
    const std::uint16_t type = KeyDirectoryType(e.key);
    const std::uint16_t k = KeyDirectoryKeyNumber(e.key);
    if (type != kFreeSpaceType && type != kChainType && d.types.count(type) == 0) {
      c.Find("key directory: type " + std::to_string(type) + " is not in the type directory");
    }
    if (BlockOf(e.value) <= 2 || BlockOf(e.value) >= c.fileBlocks || SlotOf(e.value) != 0) {
      c.Find(TreeLabel(type, k) + ": root " + AddressText(e.value) + " is not a tree block");
      continue;
    }
    const std::int64_t treeBefore = c.faults;
    d.trees.push_back(
        c.WalkTree(TreeLabel(type, k), e.value, CheckedTree{type, k, e.value, 0, 0, 0}));
    treeFaults += c.faults - treeBefore;
  }
  for (std::uint16_t k : {1, 2}) {
    const bool present = std::any_of(d.trees.begin(), d.trees.end(), [k](const TreeData& t) {
      return t.info.typeNumber == kFreeSpaceType && t.info.keyNumber == k;
    });
    if (!present) c.Find("key directory: free-space tree " + std::to_string(k) + " missing");
  }
  if (walk == nullptr) return;
  walk->typeNames = d.types;
  walk->directoryNodes = typeDirectory.nodes;
  walk->directoryNodes.insert(walk->directoryNodes.end(), keyDirectory.nodes.begin(),
                              keyDirectory.nodes.end());
  walk->directoriesIntact = c.faults - before == treeFaults;
}

// One entry of a free-space tree: a data block with room (tree 1, claimed by `listed`)
// or released slots (tree 2).
void CheckFreeSpaceEntry(Checker& c, const CheckedTree& info, std::uint16_t listed, const Entry& e,
                         WalkedTree* walked) {
  const std::string label = TreeLabel(info.typeNumber, info.keyNumber);
  if (e.key.size() != kFreeKeyLength) {
    c.Find(label + ": key " + KeyText(e.key) + " is not 2 bytes");
    return;
  }
  const int size = FreeKeyValue(e.key);
  if (info.keyNumber == 1) {
    Block buf;
    const std::int64_t b = BlockOf(e.value);
    if (e.value.thousandths <= 0 || !c.Load(b, buf) || BlockType(buf) != kDataBlock) {
      c.Find(label + ": " + AddressText(e.value) + " is not a data block");
      return;
    }
    if (FreeBytes(buf) != size || size <= 20) {
      c.Find(label + ": " + BlockText(b) + " listed with " + std::to_string(size) +
             " free bytes, has " + std::to_string(FreeBytes(buf)));
    }
    Slot slot;
    if (!SlotOffset(buf, e.value, slot) || slot.length != 0) {
      c.Find(label + ": " + AddressText(e.value) + " is not the block's next free slot");
    }
    if (!c.Own(b, listed)) return;  // listed twice
    ++c.report.listedBlocks;
    c.report.listedFreeBytes += size;
    return;
  }
  for (Address a : c.EntryRecords(e, label, walked != nullptr ? &walked->chainSlots : nullptr)) {
    Block buf;
    Slot slot;
    if (!c.LoadSlot(a, buf, slot, label)) continue;
    const bool zero = std::all_of(
        buf.begin() + std::ptrdiff_t(SlotContentOffset(slot)),
        buf.begin() + std::ptrdiff_t(SlotContentOffset(slot) + std::size_t(SlotContentSize(slot))),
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

// The records of the record trees. A record is entered under several keys of its type;
// its pieces are followed once, by the first key that reaches it.
struct RecordTrees {
  Checker& c;
  const Directories& d;
  DatabaseWalk* walk = nullptr;
  const RecordSight* sight = nullptr;
  std::map<std::uint16_t, int> lengths;
  std::map<std::pair<std::uint16_t, std::uint16_t>, Address> roots;
  ScanState search{};

  std::string_view TypeName(std::uint16_t type) const {
    const auto it = d.types.find(type);
    return it == d.types.end() ? std::string_view() : std::string_view(it->second);
  }

  // The records of the chains searched last: the records under one duplicate key ask
  // for the same chain one after another, which is walked once.
  std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> chains;
  bool chainLost = false;  // a chain of the tree walked last could not be followed

  bool Entered(std::uint16_t type, std::uint16_t k, std::string_view key, Address a) {
    const auto root = roots.find({type, k});
    if (root == roots.end()) return false;
    const std::optional<Address> value = TreeValue(search, ScannedTree{k, root->second}, key);
    if (!value || value->thousandths >= 0) return value && *value == a;
    const std::int64_t head = Negated(*value).thousandths;
    auto chain = std::find_if(chains.begin(), chains.end(),
                              [head](const auto& kept) { return kept.first == head; });
    if (chain == chains.end()) {
      constexpr std::size_t kChainsKept = 4;
      if (chains.size() == kChainsKept) chains.erase(chains.begin());
      std::vector<std::int64_t> records;
      for (Address r : ChainRecords(search, Address{head})) records.push_back(r.thousandths);
      std::sort(records.begin(), records.end());
      chains.emplace_back(head, std::move(records));
      chain = chains.end() - 1;
    }
    return std::binary_search(chain->second.begin(), chain->second.end(), a.thousandths);
  }

  // The record at a followed for a tree of `type` the first time a key reaches it;
  // whole records go to `bytes`. False when it is no whole record of the type.
  bool Follow(const std::string& label, std::uint16_t type, Address a,
              std::vector<std::uint8_t>& bytes) {
    ++c.recordCounts[type];
    std::vector<Address> pieces;
    const int length = c.CheckRecord(a, type, label + " record " + AddressText(a), &bytes, &pieces);
    if (!pieces.empty()) {
      c.recordStarts.Insert(a);
      if (length < 0) c.broken.insert(a.thousandths);
    } else {
      c.unclaimed[a.thousandths] = type;
    }
    if (walk != nullptr) {
      walk->records[a.thousandths] = WalkedRecord{
          type, a, pieces, length < 0 ? std::vector<std::uint8_t>{} : bytes, length >= 0, true};
    }
    if (length < 0) return false;
    auto [it, fresh] = lengths.emplace(type, length);
    if (!fresh && it->second != length) {
      c.Find(label + " record " + AddressText(a) + ": length " + std::to_string(length) +
             ", other records of the type " + std::to_string(it->second));
    }
    if (sight != nullptr && sight->record) {
      const auto entered = [&](std::uint16_t k, std::string_view key) {
        return Entered(type, k, key, a);
      };
      sight->record(type, TypeName(type), a, bytes, entered);
    }
    return true;
  }

  // The record at a for an entry of a tree of `type`: followed when no key reached it
  // before, else what the first follow found. False when it is no whole record of the
  // type; its bytes are read again only when they are asked for.
  bool Reach(const std::string& label, const std::string& what, std::uint16_t type, Address a,
             std::vector<std::uint8_t>& bytes) {
    if (c.recordStarts.Has(a)) {
      // Its first piece holds the type it was followed as.
      Block buf;
      Slot slot;
      c.quiet = true;
      const bool loaded = c.LoadSlot(a, buf, slot, what);
      c.quiet = false;
      const std::uint16_t first = loaded ? SlotTypeNumber(buf, slot) : type;
      if (first != type) {
        c.Find(what + ": record " + AddressText(a) + " is of type " + std::to_string(first));
        return false;
      }
      if (c.broken.count(a.thousandths) != 0) return false;
      if (sight == nullptr) return true;
      c.quiet = true;
      const bool whole = c.CheckRecord(a, type, what, &bytes) >= 0;
      c.quiet = false;
      return whole;
    }
    // A record that a key of another type reached first, and whose first piece turned
    // out not to be of that type, is followed again for this one.
    if (const auto u = c.unclaimed.find(a.thousandths); u != c.unclaimed.end()) {
      if (u->second == type) return false;
      --c.recordCounts[u->second];
      c.unclaimed.erase(u);
    }
    return Follow(label, type, a, bytes);
  }

  void CheckEntry(const TreeData& tree, const Entry& e, WalkedTree* walked) {
    const CheckedTree& info = tree.info;
    const std::string label = TreeLabel(info.typeNumber, info.keyNumber);
    const std::string what = label + " key " + KeyText(e.key);
    const std::int64_t before = c.faults;
    bool followed = true;
    const std::vector<Address> found =
        c.EntryRecords(e, what, walked != nullptr ? &walked->chainSlots : nullptr, &followed);
    if (!followed) chainLost = true;
    if (e.value.thousandths < 0 && found.size() < 2) {
      c.Find(what + ": chain of fewer than two records");
    }
    if (walked != nullptr && c.faults != before) walked->intact = false;
    for (Address a : found) {
      if (walked != nullptr) walked->keys.push_back(WalkedKey{e.key, a});
      std::vector<std::uint8_t> bytes;
      const bool whole = Reach(label, what, info.typeNumber, a, bytes);
      if (sight != nullptr && sight->entry) {
        sight->entry(info.typeNumber, info.keyNumber, TypeName(info.typeNumber), e.key, a,
                     whole ? &bytes : nullptr);
      }
    }
    if (!followed && sight != nullptr && sight->readOn) ReadOn(info, e, found.size());
  }

  // The records of the entry's chain past the `followed` ones, up to where the chain
  // comes round to itself: more only when a slot that another structure took stopped it.
  void ReadOn(const CheckedTree& info, const Entry& e, std::size_t followed) {
    const std::vector<Address> all = ChainRecords(search, Negated(e.value));
    for (std::size_t i = followed; i < all.size(); ++i) {
      sight->readOn(info.typeNumber, info.keyNumber, e.key, all[i]);
    }
  }
};

void CheckFreeBlockStack(Checker& c) {
  const std::uint16_t owner = c.NewOwner("free-block stack");
  std::int64_t at = 1;
  for (int links = 0; at != 0; ++links) {
    Block buf;
    if (!c.Load(at, buf) || BlockType(buf) != kFreeListBlock) {
      c.Find(BlockText(at) + ": free-list block expected");
      return;
    }
    if (!c.Own(at, owner)) return;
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
      if (c.Own(b, owner)) ++c.report.stackedBlocks;
    }
    const Address link = FreeListLink(buf);
    if (link.thousandths < 0 || (link.thousandths != 0 && BlockOf(link) < 2)) {
      c.Find(BlockText(at) + ": link " + AddressText(link));
      return;
    }
    at = BlockOf(link);
  }
}

// The slots of one data block. Pieces of a record type that nothing reached go to
// `loose` when it is given; the result is the number of findings about them.
std::int64_t CheckSlots(Checker& c, std::int64_t b, const Block& buf,
                        std::map<std::int64_t, LoosePiece>* loose) {
  std::int64_t unreached = 0;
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
    if (!c.slots.Has(a) && pieceType != 0) {
      c.Find("slot " + AddressText(a) + ": piece of type " + std::to_string(pieceType) +
             " not reached from any key");
      ++unreached;
      if (loose != nullptr) {
        LoosePiece piece{pieceType, length < 0, {}, {}};
        const int carried = std::max(PieceCarried(slot), 0);
        const auto from = buf.begin() + std::ptrdiff_t(SlotContentOffset(slot));
        piece.carried.assign(from, from + carried);
        if (piece.continued && PieceCarried(slot) >= 0) piece.next = NextPiece(buf, slot);
        loose->emplace(a.thousandths, std::move(piece));
      }
    }
    position += 2 + content;
  }
  const int used = int(position - kSlotsOffset);
  if (FreeBytes(buf) != kEmptyDataFree - used) {
    c.Find(BlockText(b) + ": free bytes " + std::to_string(FreeBytes(buf)) + ", slots leave " +
           std::to_string(int(kEmptyDataFree) - used));
  }
  return unreached;
}

// Every block is accounted for, and every slot of every data block. The result is the
// number of findings about unreached pieces, which are not faults of the space
// structures.
std::int64_t CheckBlocks(Checker& c, std::map<std::int64_t, LoosePiece>* loose) {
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
      if (c.owners[std::size_t(b)] == 0) c.Find(BlockText(b) + ": not reached from any structure");
      continue;
    }
    unreached += CheckSlots(c, b, buf, loose);
  }
  return unreached;
}

// The records that the unreached pieces make: each begins at a piece that no other
// unreached piece continues. What is left over (pieces that continue each other in a
// ring) stays loose.
void GatherUnreachedRecords(std::map<std::int64_t, LoosePiece>& loose, DatabaseWalk& walk) {
  // Addresses that some unreached piece continues at. A piece found here is not the beginning of a
  // record.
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
      // The record breaks off at a piece that is not loose, has another type or was taken by an
      // earlier record. The insertion stands last, so that only a piece that fits is marked as
      // used.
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
    // An incomplete record keeps the list of its pieces, but not its partial contents.
    if (!record.complete) record.bytes.clear();
    // A key of another type may have led to this address and found nothing of its own.
    const auto known = walk.records.find(at);
    // A record that a key reached and that claimed at least one piece is never replaced; only an
    // entry without pieces gives way.
    if (known == walk.records.end() || known->second.pieces.empty()) {
      walk.records[at] = std::move(record);
    }
  }
  for (const auto& [at, piece] : loose) {
    // Besides rings, this holds pieces whose predecessor has a different type, since they neither
    // begin a record nor join one.
    if (used.count(at) == 0) walk.loosePieces.push_back(Address{at});
  }
}

// The record types as RecordSight::types lists them.
std::vector<ScannedType> RecordTypes(const Directories& d) {
  std::map<std::uint16_t, ScannedType> byNumber;
  for (const auto& [number, name] : d.types) byNumber[number] = ScannedType{name, number, {}};
  for (const TreeData& tree : d.trees) {
    const std::uint16_t type = tree.info.typeNumber;
    if (type > kMaxTypeNumber) continue;
    ScannedType& t = byNumber[type];
    t.number = type;
    t.trees.push_back(ScannedTree{tree.info.keyNumber, tree.root});
  }
  std::vector<ScannedType> types;
  for (auto& [number, type] : byNumber) types.push_back(std::move(type));
  return types;
}

WalkedTree::Kind KindOf(std::uint16_t type) {
  return type == kFreeSpaceType ? WalkedTree::Kind::kFreeSpace
         : type == kChainType   ? WalkedTree::Kind::kChains
                                : WalkedTree::Kind::kRecords;
}

// One tree of the key directory: the entries of a free-space tree or of a record tree
// (the chain tree's slots are reached from the record trees). The result is the
// tree's faults of the space structures.
std::int64_t CheckTree(Checker& c, const TreeData& tree, RecordTrees& records, WalkedTree* noted) {
  const CheckedTree& info = tree.info;
  if (info.typeNumber == kFreeSpaceType) {
    const std::int64_t before = c.faults;
    const std::uint16_t listed = c.NewOwner(TreeLabel(info.typeNumber, info.keyNumber));
    c.VisitEntries(tree, [&](const Entry& e) { CheckFreeSpaceEntry(c, info, listed, e, noted); });
    return c.faults - before + (tree.intact ? 0 : 1);
  }
  if (info.typeNumber != kChainType) {
    records.chainLost = false;
    const bool lost =
        c.VisitEntries(tree, [&](const Entry& e) { records.CheckEntry(tree, e, noted); });
    const RecordSight* sight = records.sight;
    if (sight != nullptr && sight->treeDone) {
      sight->treeDone(info.typeNumber, info.keyNumber, lost || records.chainLost);
    }
  }
  return 0;
}

// Every tree of the key directory in the directory's order, each noted in the report
// and the walk. The result is their faults of the space structures.
std::int64_t CheckTrees(Checker& c, RecordTrees& records, DatabaseWalk* walk) {
  for (const TreeData& tree : records.d.trees) {
    records.roots.emplace(std::pair{tree.info.typeNumber, tree.info.keyNumber}, tree.root);
  }
  std::int64_t spaceFaults = 0;
  for (const TreeData& tree : records.d.trees) {
    const CheckedTree& info = tree.info;
    WalkedTree walked{KindOf(info.typeNumber),
                      info.typeNumber,
                      info.keyNumber,
                      info.root,
                      tree.intact,
                      {},
                      tree.nodes,
                      {}};
    spaceFaults += CheckTree(c, tree, records, walk != nullptr ? &walked : nullptr);
    c.report.trees.push_back(info);
    if (walk != nullptr) walk->trees.push_back(std::move(walked));
  }
  return spaceFaults;
}

// Each type's number of records and their length, as the record trees found them.
void NoteTypeRecords(Checker& c, const RecordTrees& records) {
  for (CheckedType& t : c.report.types) {
    t.records = c.recordCounts[t.number];
    if (auto it = records.lengths.find(t.number); it != records.lengths.end()) {
      t.recordLength = it->second;
    }
  }
}

// The check of a file of at least its three fixed blocks: the directories, the
// free-block stack, the trees, then every block.
void RunCheck(Checker& c, DatabaseWalk* walk, const RecordSight* sight) {
  Directories d;
  CheckDirectories(c, d, walk);
  std::int64_t spaceFaults = c.faults;
  CheckFreeBlockStack(c);
  spaceFaults = c.faults - spaceFaults;
  if (sight != nullptr && sight->types) sight->types(RecordTypes(d));
  RecordTrees records{c, d, walk, sight, {}, {}, ScanState{&c.f, c.fileBlocks}, {}};
  spaceFaults += CheckTrees(c, records, walk);
  NoteTypeRecords(c, records);
  std::map<std::int64_t, LoosePiece> loose;
  const std::int64_t before = c.faults;
  const std::int64_t unreached = CheckBlocks(c, walk != nullptr ? &loose : nullptr);
  spaceFaults += c.faults - before - unreached;
  if (walk == nullptr) return;
  walk->spaceIntact = spaceFaults == 0;
  GatherUnreachedRecords(loose, *walk);
}

std::int64_t BlocksOf(dos::File& f) {
  const std::int64_t size = f.FileSize();
  IoStatus();
  return size < 0 ? 0 : size;
}

// Names the first user of each slot that two used: the check runs again and notes
// the users of those slots only.
void NameSharedSlots(dos::File& f, Checker& c) {
  std::set<std::int64_t> named;
  for (const SharedSlot& s : c.shared) named.insert(s.slot.thousandths);
  CheckReport again;
  Checker second{f, again};
  second.Start(c.fileBlocks);
  second.named = &named;
  RunCheck(second, nullptr, nullptr);
  for (const SharedSlot& s : c.shared) {
    c.report.findings[s.finding] = "slot " + AddressText(s.slot) + ": used twice (" +
                                   second.slotNames[s.slot.thousandths] + ", " + s.second + ")";
  }
}

}  // namespace

// Makes a key printable for a finding: ASCII from space to tilde stays, other bytes become a
// backslash, x and two hex digits, so byte 10 gives \x0A. The loop variable is unsigned so that
// bytes from 128 up give valid indexes into the digits.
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
  if (key.size() == kTypeDirectoryKeyLength && value.thousandths > 0 && SlotOf(value) == 0 &&
      BlockOf(value) <= kMaxTypeNumber) {
    return {};
  }
  return "type directory: entry " + FindingKeyText(key) + " -> " + AddressText(value) +
         " is not a type";
}

CheckReport CheckDatabase(dos::File& f, DatabaseWalk* walkOut, const RecordSight* sight) {
  CheckReport report;
  DatabaseWalk walk;
  Checker c{f, report};
  c.Start(BlocksOf(f));
  c.keepNodes = walkOut != nullptr;
  report.blocks = c.fileBlocks;
  if (c.fileBlocks < 3) {
    c.Find("file of " + std::to_string(c.fileBlocks) + " blocks: fixed blocks 0 to 2 missing");
    walk.directoriesIntact = false;
    walk.spaceIntact = false;
    if (walkOut != nullptr) *walkOut = std::move(walk);
    return report;
  }
  RunCheck(c, walkOut != nullptr ? &walk : nullptr, sight);
  if (!c.shared.empty()) NameSharedSlots(f, c);
  if (walkOut != nullptr) *walkOut = std::move(walk);
  return report;
}

bool VisitRecords(dos::File& f, std::string_view typeName,
                  const std::function<void(const DumpedRecord& record)>& visit,
                  std::vector<std::string>& findings) {
  CheckReport report;
  Checker c{f, report};
  c.Start(BlocksOf(f));
  const std::string name = PaddedTypeName(typeName);
  Directories d;
  if (c.fileBlocks >= 3) CheckDirectories(c, d, nullptr);
  auto type =
      std::find_if(d.types.begin(), d.types.end(), [&](const auto& t) { return t.second == name; });
  bool ok = type != d.types.end();
  if (!ok) c.Find("type " + KeyText(name) + " is not in the type directory");
  const auto tree = std::find_if(d.trees.begin(), d.trees.end(), [&](const TreeData& t) {
    return ok && t.info.typeNumber == type->first && t.info.keyNumber == 1;
  });
  if (ok && tree == d.trees.end()) {
    c.Find("type " + KeyText(name) + " has no key tree 1");
    ok = false;
  }
  if (ok) {
    // Each chain and each record is followed on its own: only one that comes round to
    // its own slot again uses a slot twice, so its claims are given up after it.
    const auto forget = [&c, &report](const std::vector<Address>& claimed) {
      for (Address a : claimed) c.slots.Erase(a);
      for (const SharedSlot& s : c.shared) {
        report.findings[s.finding] =
            "slot " + AddressText(s.slot) + ": used twice (" + s.second + ", " + s.second + ")";
      }
      c.shared.clear();
    };
    c.VisitEntries(*tree, [&](const Entry& e) {
      std::vector<Address> chain;
      const std::vector<Address> found = c.EntryRecords(e, "key " + KeyText(e.key), &chain);
      forget(chain);
      for (Address a : found) {
        DumpedRecord rec{e.key, a, {}};
        std::vector<Address> pieces;
        if (c.CheckRecord(a, type->first, "record " + AddressText(a), &rec.bytes, &pieces) < 0) {
          ok = false;
        }
        forget(pieces);
        visit(rec);
      }
    });
  }
  findings = report.findings;
  return ok && findings.empty();
}

bool DumpRecords(dos::File& f, std::string_view typeName, std::vector<DumpedRecord>& out,
                 std::vector<std::string>& findings) {
  return VisitRecords(
      f, typeName, [&out](const DumpedRecord& r) { out.push_back(r); }, findings);
}

}  // namespace db
