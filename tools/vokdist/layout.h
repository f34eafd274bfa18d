// Laying out a distribution over diskettes: the package files in their order, each
// on the diskette where it fits, a file that does not fit split into two parts over
// two diskettes, and the configuration file on the first diskette with the lines
// the installer needs to copy them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokdist {

struct Geometry {
  std::uint64_t capacity = 0;   // bytes free on a freshly formatted diskette
  std::uint64_t cluster = 1;    // files take whole clusters
  std::size_t rootEntries = 0;  // files the root directory holds, 0 = no limit
};

// "360K", "720K", "1.2M", "1.44M", "2.88M" (also with "B", or as 1200K, 1440K, 2880K) or a byte
// count, which is taken as it stands, without clusters or a directory limit.
std::optional<Geometry> ParseDiskSize(std::string_view text);

struct PackageFile {
  std::string dosName;  // as the configuration file names it ("VERTRIEB.")
  std::string origin;   // where it was given, for messages
  std::string hostPath;
  std::vector<std::uint8_t> bytes;
};

// A file or part of one on a diskette.
struct Piece {
  std::size_t file = 0;  // index into the package files
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool continues = false;  // the first part of a split file
};

struct Layout {
  std::vector<std::vector<Piece>> diskettes;  // diskette 1 first
  std::vector<std::string> lines;             // of the configuration file
  std::string configText;                     // the lines, CR LF-terminated
};

// Files on the diskettes that the configuration file does not list: those the
// installer itself reads from the first diskette (mask file), and those it may read
// from whichever diskette is in the drive (message database), in bytes as they take
// room on a diskette.
struct FixedFiles {
  std::uint64_t firstBytes = 0;
  std::size_t firstCount = 0;
  std::uint64_t everyBytes = 0;
  std::size_t everyCount = 0;
};

// Lays out `files` after the configuration file and the fixed files. False with
// messages when the installer could not install the result: more than 50 lines, a
// file too large for two diskettes, a diskette too small for its fixed files.
bool LayOut(const std::vector<PackageFile>& files, const FixedFiles& fixed,
            const Geometry& geometry, Layout& layout, std::vector<std::string>& errors);

// Bytes a file of `size` takes on the diskette.
std::uint64_t Clustered(std::uint64_t size, const Geometry& geometry);

}  // namespace vokdist
