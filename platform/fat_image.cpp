// The directory tree of a FAT12/FAT16 diskette image, read from its bytes as DOS reads
// it: the boot sector's layout, the first FAT, the root directory and the directories
// below it, each entry under its short 8.3 name (a long name beside it only for
// messages). Every cluster belongs to at most one file or directory, so what an image
// can make us copy out is bounded by the image itself.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/images.h"
#include "platform/little_endian.h"

namespace images {
namespace {

constexpr std::size_t kEntryBytes = 32;
// The longest DOS path ("\" and the components with their separators).
constexpr std::size_t kMaxPathLength = 64;
// More entries than a 2.88M diskette can sensibly hold (its root takes 240): empty files
// claim no cluster, and a directory of many clusters must not make the copy create tens
// of thousands of them.
constexpr std::size_t kMaxEntries = 4096;

using little_endian::GetLong;
using little_endian::GetWord;

bool PowerOfTwo(std::uint32_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

// Where things are, from the boot sector's parameter block.
struct Layout {
  std::uint64_t fatOffset = 0, rootOffset = 0, rootBytes = 0, dataOffset = 0;
  std::uint32_t clusterBytes = 0, clusters = 0;  // data clusters, numbered from 2
  bool fat16 = false;
};

host::Result<Layout> ReadLayout(std::string_view image) {
  const auto noFat = [] {
    return host::Fail("no FAT file system (its boot sector does not describe one)");
  };
  if (image.size() < 512) return noFat();
  const std::uint32_t sectorBytes = GetWord(image, 11), perCluster = GetWord(image, 13) & 0xFF;
  const std::uint32_t reserved = GetWord(image, 14), fats = GetWord(image, 16) & 0xFF;
  const std::uint32_t rootEntries = GetWord(image, 17), fatSectors = GetWord(image, 22);
  const std::uint32_t media = GetWord(image, 21) & 0xFF;
  const std::uint64_t total = GetWord(image, 19) != 0 ? GetWord(image, 19) : GetLong(image, 32);
  if (!PowerOfTwo(sectorBytes) || sectorBytes < 128 || sectorBytes > 4096 ||
      !PowerOfTwo(perCluster) || reserved == 0 || fats == 0 || fats > 2 || rootEntries == 0 ||
      fatSectors == 0 || media < 0xF0) {
    return noFat();
  }
  if (total * sectorBytes > image.size()) {
    return host::Fail("the boot sector claims more sectors than the image holds");
  }
  const std::uint64_t rootSectors = (rootEntries * kEntryBytes + sectorBytes - 1) / sectorBytes;
  const std::uint64_t dataSector = reserved + std::uint64_t{fats} * fatSectors + rootSectors;
  if (dataSector >= total) return noFat();
  const std::uint64_t clusters = (total - dataSector) / perCluster;
  if (clusters == 0 || clusters >= 65525) return noFat();  // none, or FAT32: no diskette
  Layout layout;
  layout.fat16 = clusters >= 4085;
  const std::uint64_t fatBytes = std::uint64_t{fatSectors} * sectorBytes;
  if ((layout.fat16 ? (clusters + 2) * 2 : (clusters + 2) * 3 / 2 + 1) > fatBytes) return noFat();
  layout.fatOffset = std::uint64_t{reserved} * sectorBytes;
  layout.rootOffset = layout.fatOffset + fats * fatBytes;
  layout.rootBytes = std::uint64_t{rootEntries} * kEntryBytes;
  layout.dataOffset = dataSector * sectorBytes;
  layout.clusterBytes = sectorBytes * perCluster;
  layout.clusters = static_cast<std::uint32_t>(clusters);
  return layout;
}

// The whole walk: the image, its layout, which entry claimed each cluster, and the
// entries found so far.
struct Walk {
  std::string_view image;
  Layout layout;
  std::vector<int> owner;  // per cluster: the index of the entry that claimed it, -1 = none
  std::vector<Entry> entries;
  std::string error;  // why the walk stopped
};

std::uint32_t NextCluster(const Walk& walk, std::uint32_t cluster) {
  const Layout& l = walk.layout;
  if (l.fat16) return GetWord(walk.image, l.fatOffset + 2 * std::uint64_t{cluster});
  const std::uint32_t pair = GetWord(walk.image, l.fatOffset + cluster + cluster / 2);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

std::string Join(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& c : components) path += "\\" + c;
  return path.empty() ? "\\" : path;
}

// The entry's DOS path for a message, with its long names beside it where it has any.
std::string Named(const Entry& entry) {
  const std::string path = cp437::ToUtf8(Join(entry.components));
  return entry.longPath.empty() ? path : path + " (" + entry.longPath + ")";
}

bool Refuse(Walk& walk, const std::string& why) {
  walk.error = why;
  return false;
}

// Claims the cluster chain from `start` for entry `index`; false when it leaves the
// data area, meets a free, bad or reserved cluster, or a cluster already claimed (two
// entries that share clusters, or a chain or directory that loops).
bool Claim(Walk& walk, std::size_t index, std::uint32_t start, std::vector<std::uint32_t>& chain) {
  const std::uint32_t end = walk.layout.fat16 ? 0xFFF8 : 0xFF8;
  const Entry& entry = walk.entries[index];
  for (std::uint32_t cluster = start;;) {
    if (cluster < 2 || cluster >= walk.layout.clusters + 2) {
      return Refuse(walk, Named(entry) + ": its cluster chain leaves the diskette");
    }
    const int owner = walk.owner[cluster];
    if (owner == static_cast<int>(index)) {
      return Refuse(walk, Named(entry) + ": its cluster chain loops");
    }
    if (owner >= 0) {
      const Entry& other = walk.entries[static_cast<std::size_t>(owner)];
      const bool ancestor =
          other.directory && other.components.size() < entry.components.size() &&
          std::equal(other.components.begin(), other.components.end(), entry.components.begin());
      return Refuse(
          walk, Named(entry) + (ancestor ? " leads back into " : " shares clusters with ") +
                    Named(other) + (ancestor ? " (a directory loop)" : " (cross-linked entries)"));
    }
    walk.owner[cluster] = static_cast<int>(index);
    chain.push_back(cluster);
    const std::uint32_t next = NextCluster(walk, cluster);
    if (next >= end) return true;
    cluster = next;
  }
}

// The first `bytes` bytes of a chain's clusters.
std::string ChainBytes(const Walk& walk, const std::vector<std::uint32_t>& chain,
                       std::uint64_t bytes) {
  std::string out;
  for (std::uint32_t cluster : chain) {
    if (out.size() >= bytes) break;
    const std::uint64_t at =
        walk.layout.dataOffset + std::uint64_t{cluster - 2} * walk.layout.clusterBytes;
    out.append(walk.image.substr(
        at, std::min<std::uint64_t>(walk.layout.clusterBytes, bytes - out.size())));
  }
  return out;
}

bool ValidNameCharacter(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// "NAME.EXT" of a directory entry as DOS shows it; "" when it is no valid DOS name.
std::string ShortName(std::string_view entry) {
  std::string base(entry.substr(0, 8)), extension(entry.substr(8, 3));
  if (base[0] == '\x05') base[0] = '\xE5';  // a name that starts with E5 hex
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!extension.empty() && extension.back() == ' ') extension.pop_back();
  if (base.empty()) return {};
  for (char c : base + extension) {
    if (!ValidNameCharacter(static_cast<unsigned char>(c))) return {};
  }
  return extension.empty() ? base : base + "." + extension;
}

// A long name in the making: the parts of the entries that precede a short entry.
struct LongName {
  std::u16string units;
  int expected = 0;  // the number of the part that must come next, 0 = none pending
  std::uint8_t checksum = 0;
};

void TakeLongPart(std::string_view entry, LongName& name) {
  const int order = static_cast<std::uint8_t>(entry[0]) & 0x1F;
  if ((entry[0] & 0x40) != 0) {
    name = LongName{std::u16string(static_cast<std::size_t>(order) * 13, u'\0'), order,
                    static_cast<std::uint8_t>(entry[13])};
  }
  if (order == 0 || order != name.expected ||
      static_cast<std::uint8_t>(entry[13]) != name.checksum) {
    name = LongName{};
    return;
  }
  std::size_t at = static_cast<std::size_t>(order - 1) * 13;
  for (std::size_t offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
    name.units[at++] = static_cast<char16_t>(GetWord(entry, offset));
  }
  --name.expected;
}

std::uint8_t Checksum(std::string_view entry) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                    static_cast<std::uint8_t>(entry[i]));
  }
  return sum;
}

// The long name (UTF-8) that belongs to the short entry, "" when none does.
std::string LongNameOf(const LongName& name, std::string_view entry) {
  if (name.units.empty() || name.expected != 0 || name.checksum != Checksum(entry)) return {};
  std::u32string text;
  for (std::size_t i = 0; i < name.units.size() && name.units[i] != u'\0'; ++i) {
    char32_t c = name.units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.units.size() && name.units[i + 1] >= 0xDC00 &&
        name.units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name.units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = U'?';
    }
    text.push_back(c < 0x20 ? U'?' : c);
  }
  std::string utf8;
  for (char32_t c : text) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8 += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      utf8 += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return utf8;
}

bool IsDotEntry(std::string_view entry) {
  const std::string_view name = entry.substr(0, 11);
  return name == std::string_view(".          ", 11) || name == std::string_view("..         ", 11);
}

bool ReadDirectory(Walk& walk, std::string_view bytes, const Entry* parent);

// One short entry of a directory: checked, its clusters claimed, a directory read.
bool TakeEntry(Walk& walk, std::string_view raw, const Entry* parent, const std::string& name,
               const std::string& longName, std::set<std::string>& names) {
  Entry entry;
  if (parent != nullptr) entry.components = parent->components;
  entry.components.push_back(name);
  const std::string parentLong = parent == nullptr ? "" : parent->longPath;
  if (!longName.empty() || !parentLong.empty()) {
    std::string shown = parentLong;
    if (shown.empty() && parent != nullptr) {
      for (const std::string& c : parent->components) shown += "/" + cp437::ToUtf8(c);
    }
    entry.longPath = shown + "/" + (longName.empty() ? cp437::ToUtf8(name) : longName);
  }
  entry.directory = (raw[11] & 0x10) != 0;
  entry.bytes = entry.directory ? 0 : GetLong(raw, 28);
  entry.dosTime = static_cast<std::uint16_t>(GetWord(raw, 22));
  entry.dosDate = static_cast<std::uint16_t>(GetWord(raw, 24));
  if (Join(entry.components).size() > kMaxPathLength) {
    return Refuse(walk, Named(entry) + ": path too long for DOS");
  }
  if (!names.insert(name).second) return Refuse(walk, Named(entry) + " appears twice");
  if (walk.entries.size() == kMaxEntries) {
    return Refuse(walk, "more than " + std::to_string(kMaxEntries) + " entries");
  }
  const std::size_t index = walk.entries.size();
  walk.entries.push_back(entry);
  const std::uint32_t start = GetWord(raw, 26);
  std::vector<std::uint32_t> chain;
  if (entry.directory || start != 0) {
    if (!Claim(walk, index, start, chain)) return false;
  }
  const std::uint64_t held = std::uint64_t{chain.size()} * walk.layout.clusterBytes;
  if (entry.bytes > held) {
    return Refuse(walk, Named(entry) + " claims " + std::to_string(entry.bytes) +
                            " bytes, but its clusters hold " + std::to_string(held));
  }
  if (!entry.directory) {
    walk.entries[index].content = ChainBytes(walk, chain, entry.bytes);
    return true;
  }
  const std::string content = ChainBytes(walk, chain, held);
  return ReadDirectory(walk, content, &walk.entries[index]);
}

// The entries of one directory (the root: parent nullptr), in the order they are stored.
bool ReadDirectory(Walk& walk, std::string_view bytes, const Entry* parentEntry) {
  // `walk.entries` grows below: the parent is copied, not pointed to.
  const std::optional<Entry> parent =
      parentEntry == nullptr ? std::nullopt : std::optional<Entry>(*parentEntry);
  std::set<std::string> names;
  LongName longName;
  for (std::size_t offset = 0; offset + kEntryBytes <= bytes.size(); offset += kEntryBytes) {
    const std::string_view raw = bytes.substr(offset, kEntryBytes);
    const auto first = static_cast<std::uint8_t>(raw[0]);
    const std::uint8_t attributes = static_cast<std::uint8_t>(raw[11]);
    if (first == 0) break;  // the end of the directory
    if ((attributes & 0x3F) == 0x0F && first != 0xE5) {
      TakeLongPart(raw, longName);
      continue;
    }
    const LongName pending = std::exchange(longName, LongName{});
    if (first == 0xE5 || (attributes & 0x08) != 0) continue;  // deleted, a volume label
    if (parent && IsDotEntry(raw)) continue;  // "." and "..": the directory and its parent
    const std::string name = ShortName(raw);
    if (name.empty()) {
      std::string shown(raw.substr(0, 11));
      for (char& c : shown) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
      return Refuse(walk, "\"" + cp437::ToUtf8(shown) + "\" is no DOS 8.3 name");
    }
    if (!TakeEntry(walk, raw, parent ? &*parent : nullptr, name, LongNameOf(pending, raw), names)) {
      return false;
    }
  }
  return true;
}

}  // namespace

host::Result<std::vector<Entry>> ReadImage(std::string_view image) {
  host::Result<Layout> layout = ReadLayout(image);
  if (!layout) return host::Fail(layout.Error());
  Walk walk{image, *layout, {}, {}, {}};
  walk.owner.assign(walk.layout.clusters + 2, -1);
  if (walk.layout.rootOffset + walk.layout.rootBytes > image.size()) {
    return host::Fail("the root directory lies beyond the image");
  }
  if (!ReadDirectory(walk, image.substr(walk.layout.rootOffset, walk.layout.rootBytes), nullptr)) {
    return host::Fail(walk.error);
  }
  return std::move(walk.entries);
}

}  // namespace images
