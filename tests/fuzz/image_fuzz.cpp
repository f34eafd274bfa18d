// Fuzzes the reader of diskette images, structure-aware: the input is a list of 8-byte
// changes to a small valid FAT12 file system (directory entries written into the root
// or any cluster, FAT entries set, any byte of the image set), so that a few changes
// build cross-linked entries, chains that loop or leave the diskette, deep and looping
// directories, long names and broken boot sectors. The seeds in seeds/image_fuzz show
// shared clusters and deep directories. The reader must neither crash nor accept a tree
// that a DOS diskette cannot hold, nor hand out more bytes than the image has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/images.h"

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kClusters = 64;
// Boot sector, one FAT sector, one root sector (16 entries), the data clusters.
constexpr std::size_t kRoot = 2 * kSector, kData = 3 * kSector;
constexpr std::size_t kImage = kData + kClusters * kSector;

std::string BaseImage() {
  std::string image(kImage, '\0');
  const auto put16 = [&](std::size_t at, unsigned value) {
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>(value >> 8);
  };
  put16(11, kSector);
  image[13] = 1;  // sectors per cluster
  put16(14, 1);   // reserved sectors
  image[16] = 1;  // FATs
  put16(17, 16);  // root entries
  put16(19, kImage / kSector);
  image[21] = '\xF8';  // media byte
  put16(22, 1);        // sectors per FAT
  image[510] = '\x55', image[511] = '\xAA';
  image[kSector] = '\xF8', image[kSector + 1] = '\xFF', image[kSector + 2] = '\xFF';
  return image;
}

const char* const kNames[] = {"A          ",
                              "B       TXT",
                              "SUB        ",
                              "DEEP       ",
                              ".          ",
                              "..         ",
                              "long nam   ",
                              "\x05"
                              "BC     DAT",
                              "A B     TXT",
                              "\x81"
                              "BER    TXT",
                              "           ",
                              "A.B     C  "};

void SetFat(std::string& image, unsigned cluster, unsigned value) {
  const std::size_t at = kSector + cluster + cluster / 2;
  unsigned pair = static_cast<std::uint8_t>(image[at]) | static_cast<std::uint8_t>(image[at + 1])
                                                             << 8;
  pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
  image[at] = static_cast<char>(pair & 0xFF);
  image[at + 1] = static_cast<char>(pair >> 8);
}

// One change: kind, then its operands.
void Apply(std::string& image, const std::uint8_t* op) {
  switch (op[0] % 3) {
    case 0: {  // a directory entry: directory (0 = root, else a cluster), slot, name, ...
      const unsigned cluster = op[1] % (kClusters + 2);
      const std::size_t at =
          (cluster < 2 ? kRoot : kData + (cluster - 2) * kSector) + (op[2] % 16) * 32;
      std::string entry(32, '\0');
      entry.replace(0, 11, kNames[op[3] % std::size(kNames)]);
      entry[11] = static_cast<char>(op[4]);                    // attributes
      entry[26] = static_cast<char>(op[5] % (kClusters + 4));  // first cluster
      const unsigned size = (op[6] | op[7] << 8) * 8u;
      entry[28] = static_cast<char>(size & 0xFF), entry[29] = static_cast<char>(size >> 8 & 0xFF);
      entry[30] = static_cast<char>(size >> 16);
      if ((op[4] & 0x3F) == 0x0F)
        entry.replace(0, 1, 1, static_cast<char>(op[3]));  // a long-name part
      image.replace(at, 32, entry);
      break;
    }
    case 1:  // a FAT entry
      SetFat(image, op[1] % (kClusters + 2), op[2] | (op[3] & 0x0F) << 8);
      break;
    default:  // any byte
      image[(op[1] | op[2] << 8) % kImage] = static_cast<char>(op[3]);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string image = BaseImage();
  for (std::size_t at = 0; at + 8 <= size; at += 8) Apply(image, data + at);
  const host::Result<std::vector<images::Entry>> entries = images::ReadImage(image);
  if (!entries) {
    if (entries.Error().empty()) std::abort();  // a refusal always says why
    return 0;
  }
  std::set<std::vector<std::string>> directories, seen;
  std::size_t bytes = 0;
  for (const images::Entry& entry : *entries) {
    if (entry.components.empty() || !seen.insert(entry.components).second) std::abort();
    std::size_t length = 0;
    for (const std::string& component : entry.components) {
      if (component.empty() || component.size() > 12 || component.front() == '.' ||
          component.find(' ') != std::string::npos) {
        std::abort();  // no 8.3 name
      }
      length += component.size() + 1;
    }
    if (length > 64) std::abort();
    const std::vector<std::string> parent(entry.components.begin(), entry.components.end() - 1);
    if (!parent.empty() && !directories.contains(parent)) std::abort();
    if (entry.directory) directories.insert(entry.components);
    if (entry.content.size() != entry.bytes) std::abort();
    bytes += entry.content.size();
  }
  if (bytes > image.size()) std::abort();  // no bomb: the files never exceed the image
  return 0;
}
