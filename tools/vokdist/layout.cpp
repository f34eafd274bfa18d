/*
 * Packs the package files in their given order onto as many diskettes as they need and writes the
 * configuration text for the result. LayOut runs Pack repeatedly, because the text takes room on
 * the first diskette and its size is known only after packing. Pack calls Place for each file, and
 * then WriteLines turns the pieces into lines. The Packer holds the state of one attempt.
 */
#include "tools/vokdist/layout.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "platform/cp437.h"
#include "tools/vokdist/config_file.h"

namespace vokdist {
namespace {

// The names are in capitals because ParseDiskSize compares them with capitalized text; "" fills an
// unused place and is skipped there.
struct NamedSize {
  std::string_view names[3];
  Geometry geometry;
};

// Bytes free after formatting, cluster size and root directory entries of the PC's
// diskette formats.
constexpr NamedSize kDiskSizes[] = {
    {{"360K", "360KB", ""}, {362496, 1024, 112}},
    {{"720K", "720KB", ""}, {730112, 1024, 112}},
    {{"1.2M", "1.2MB", "1200K"}, {1213952, 512, 224}},
    {{"1.44M", "1.44MB", "1440K"}, {1457664, 512, 224}},
    {{"2.88M", "2.88MB", "2880K"}, {2931712, 1024, 240}},
};

// Refers to the caller's files, geometry and fixed files, which must outlive it. `free` belongs to
// the last diskette of the layout, the only one still being filled.
struct Packer {
  const std::vector<PackageFile>& files;
  const Geometry& geometry;
  const FixedFiles& fixed;
  bool splitToFill = true;  // split a file to fill a diskette, not only when it must be
  Layout layout;
  std::uint64_t free = 0;
  std::vector<std::string>* errors = nullptr;
};

// Bytes of a diskette left for package files after the files on every diskette.
std::uint64_t Room(const Packer& p) {
  // Cannot wrap below 0, because LayOut refuses fixed files that reach the capacity before it
  // packs.
  return p.geometry.capacity - p.fixed.everyBytes;
}

void NewDiskette(Packer& p) {
  p.layout.diskettes.emplace_back();
  p.free = Room(p);
}

void PlaceWhole(Packer& p, std::size_t file) {
  const std::uint64_t size = p.files[file].bytes.size();
  p.layout.diskettes.back().push_back(Piece{file, 0, size, false});
  p.free -= Clustered(size, p.geometry);
}

// Fills the current diskette with the first part and puts the rest on a new one.
bool TrySplit(Packer& p, std::size_t file) {
  const std::uint64_t size = p.files[file].bytes.size();
  // Rounds down to whole clusters so that the first part leaves no cluster partly used: 1500 free
  // bytes with clusters of 1024 give 1024.
  const std::uint64_t first = p.free / p.geometry.cluster * p.geometry.cluster;
  // Refuses when no whole cluster is free or when the rest would not fit on one new diskette,
  // since a file has at most two parts. Nothing has been changed by then, so Place can try another
  // way.
  if (first == 0 || first >= size || Clustered(size - first, p.geometry) > Room(p)) {
    return false;
  }
  p.layout.diskettes.back().push_back(Piece{file, 0, first, true});
  NewDiskette(p);
  p.layout.diskettes.back().push_back(Piece{file, first, size - first, false});
  p.free -= Clustered(size - first, p.geometry);
  return true;
}

// Tries the current diskette, then a split across it, then a new diskette, then a split starting
// there. With 100352 bytes free on a 360K diskette, a file of 400000 is split into 100352 and
// 299648 when `splitToFill` is set; otherwise it starts on a new diskette and is split there,
// being too large for one.
bool Place(Packer& p, std::size_t file) {
  const std::uint64_t size = p.files[file].bytes.size();
  if (Clustered(size, p.geometry) <= p.free) {
    PlaceWhole(p, file);
    return true;
  }
  if (p.splitToFill && TrySplit(p, file)) return true;
  NewDiskette(p);
  if (Clustered(size, p.geometry) <= p.free) {
    PlaceWhole(p, file);
    return true;
  }
  if (TrySplit(p, file)) return true;
  p.errors->push_back(p.files[file].origin + ": " + p.files[file].dosName + ": " +
                      std::to_string(size) + " bytes do not fit on two diskettes with " +
                      std::to_string(Room(p)) + " bytes for package files");
  return false;
}

void WriteLines(Packer& p) {
  Layout& layout = p.layout;
  layout.lines.clear();
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d) {
    if (d > 0) layout.lines.push_back(DisketteLine(static_cast<int>(d + 1)));
    for (const Piece& piece : layout.diskettes[d]) {
      const PackageFile& f = p.files[piece.file];
      const std::span<const std::uint8_t> bytes(f.bytes);
      // A second part lists the whole file: the installer sums both parts.
      const std::uint64_t listed = piece.continues ? piece.length : piece.offset + piece.length;
      // For 100000 bytes split at 60416, the first line lists 60416 and the sum of those bytes,
      // the second 100000 and the sum of the whole file.
      layout.lines.push_back(FileLine(f.dosName, piece.continues, listed,
                                      ByteSum(bytes.first(static_cast<std::size_t>(listed)))));
    }
  }
  layout.configText.clear();
  for (const std::string& line : layout.lines) layout.configText += line + "\r\n";
}

// One packing with `reserved` bytes of the first diskette kept for the fixed files
// and the configuration file.
bool Pack(Packer& p, std::uint64_t reserved) {
  p.layout = Layout{};
  NewDiskette(p);
  p.free -= reserved;
  for (std::size_t file = 0; file < p.files.size(); ++file) {
    if (!Place(p, file)) return false;
  }
  WriteLines(p);
  return true;
}

bool DirectoryFits(const Layout& layout, const FixedFiles& fixed, const Geometry& geometry,
                   std::vector<std::string>& errors) {
  if (geometry.rootEntries == 0) return true;
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d) {
    // A split file counts once on each of its two diskettes; the extra 1 on the first diskette is
    // the configuration file.
    const std::size_t entries =
        layout.diskettes[d].size() + fixed.everyCount + (d == 0 ? fixed.firstCount + 1 : 0);
    if (entries > geometry.rootEntries) {
      errors.push_back("diskette " + std::to_string(d + 1) + " needs " + std::to_string(entries) +
                       " directory entries, its root directory holds " +
                       std::to_string(geometry.rootEntries));
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Geometry> ParseDiskSize(std::string_view text) {
  const std::string upper = cp437::AsciiUpper(text);
  for (const NamedSize& size : kDiskSizes) {
    for (std::string_view name : size.names) {
      if (!name.empty() && upper == name) return size.geometry;
    }
  }
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (error != std::errc() || end != text.data() + text.size() || bytes == 0) return std::nullopt;
  // With clusters of 1, Clustered returns sizes unchanged.
  return Geometry{bytes, 1, 0};
}

// Rounds up: with clusters of 1024, 1025 gives 2048 and 0 stays 0. The cluster size must not be 0.
std::uint64_t Clustered(std::uint64_t size, const Geometry& geometry) {
  return (size + geometry.cluster - 1) / geometry.cluster * geometry.cluster;
}

bool LayOut(const std::vector<PackageFile>& files, const FixedFiles& fixed,
            const Geometry& geometry, Layout& layout, std::vector<std::string>& errors) {
  std::size_t fewestLines = 0;
  // A split file takes two lines, so a layout with too many lines is packed again with only the
  // splits that cannot be avoided.
  for (bool splitToFill : {true, false}) {
    // The configuration file's size depends on the layout that it describes: grow
    // its reservation until the layout leaves room for it.
    std::uint64_t config = 0;
    // If the text takes 2048 bytes in clusters and nothing was reserved, the next round reserves
    // 2048 and packs afresh. The reservation only grows, so rounds cannot swing between two sizes.
    for (int round = 0; round < 64; ++round) {
      const std::uint64_t fixedBytes = fixed.everyBytes + fixed.firstBytes + config;
      if (fixedBytes >= geometry.capacity) {
        errors.push_back(
            "the fixed files of the first diskette and the configuration file "
            "take " +
            std::to_string(fixedBytes) + " bytes, a diskette holds " +
            std::to_string(geometry.capacity));
        return false;
      }
      Packer p{files, geometry, fixed, splitToFill, {}, 0, &errors};
      // A file that fails here is too large for two empty diskettes, so packing without filling
      // would fail as well.
      if (!Pack(p, fixed.firstBytes + config)) return false;
      const std::uint64_t needed = Clustered(p.layout.configText.size(), geometry);
      if (needed > config) {
        config = needed;
        continue;
      }
      if (p.layout.lines.size() <= kMaxLines) {
        // Copied before the directory test, so `layout` is filled even when that test returns
        // false.
        layout = p.layout;
        return DirectoryFits(layout, fixed, geometry, errors);
      }
      fewestLines =
          fewestLines == 0 ? p.layout.lines.size() : std::min(fewestLines, p.layout.lines.size());
      break;
    }
  }
  errors.push_back("the distribution needs " + std::to_string(fewestLines) +
                   " lines in the configuration file, the installer reads at most 50: give "
                   "larger diskettes or fewer files");
  return false;
}

}  // namespace vokdist
