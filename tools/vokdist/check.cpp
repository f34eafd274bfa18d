/*
 * Verifies a distribution by following its configuration files line by line and comparing the
 * names, sizes and byte sums they list with the files on the diskettes. CheckDistribution takes
 * either folders or disk images; images are unpacked into a temporary directory and then go
 * through CheckFolders as well. CheckFolders gives CheckConfiguration a lookup into the diskettes
 * and puts the file's path before each finding. The current diskette number and the SplitState are
 * carried from line to line, so the lines have to be checked in order.
 */
#include "tools/vokdist/check.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>

#include "platform/images.h"
#include "tools/common/cli.h"
#include "tools/vokdist/config_file.h"

namespace vokdist {
namespace {

namespace fs = std::filesystem;

// The state of a file split over two lines, as the installer keeps it.
struct SplitState {
  // Set by a first part; the next file line is then taken as the second part.
  bool open = false;
  bool known = true;  // the first part was found
  // Byte sum and size of the first part, from which the totals for the second line are built.
  std::int32_t sum = 0;
  std::uint64_t size = 0;
};

std::string Line(std::size_t n, const std::string& name = "") {
  return "line " + std::to_string(n) + ": " + (name.empty() ? "" : name + ": ");
}

// Moves on to the next diskette. Here i counts from 0 and findings from 1, so Line(i + 1) is this
// line and Line(i + 2) the one after it. The first test also keeps lines[i + 1] in range. Counting
// starts at 1, so with two diskettes the first such line leads to 2 and a second one reports
// diskette 3 as missing.
void CheckDisketteLine(const std::vector<std::string>& lines, std::size_t i, int& diskette,
                       int diskettes, std::vector<std::string>& findings) {
  if (i + 1 == lines.size()) {
    findings.push_back(Line(i + 1) +
                       "the last line is a diskette line; the installer needs a "
                       "file line after it");
  } else if (ParseConfigLine(lines[i + 1]).diskette) {
    findings.push_back(Line(i + 2) +
                       "a diskette line right after a diskette line is copied as "
                       "a file");
  }
  ++diskette;
  if (diskette > diskettes) {
    findings.push_back(Line(i + 1) + "diskette " + std::to_string(diskette) +
                       " is missing (no directory DISK" + std::to_string(diskette) + ")");
  }
}

// The largest size a DOS file can have.
constexpr double kMaxFileSize = 4294967295.0;

// A size the installer can add up and a file can have; only such a size is
// converted to an integer for the finding.
bool IsByteCount(double size) {
  // A NaN fails these comparisons too, and 12.5 fails the last one.
  return size >= 0 && size <= kMaxFileSize && size == std::floor(size);
}

// Reports at most one finding: a missing size, an impossible one, or a wrong one, such as "size
// 100 listed, the file has 120 bytes".
void CheckSize(const ConfigLine& c, std::uint64_t actual, const std::string& what,
               const std::string& where, std::vector<std::string>& findings) {
  if (!c.hasSize) {
    findings.push_back(where + "no size between \"(\" and \")\"");
  } else if (!IsByteCount(c.size)) {
    findings.push_back(where + "size " + c.sizeText +
                       " is not a whole number of bytes from 0 to 4294967295");
  } else if (c.size != static_cast<double>(actual)) {
    findings.push_back(where + "size " + std::to_string(static_cast<long long>(c.size)) +
                       " listed, " + what + " " + std::to_string(actual) + " bytes");
  }
}

// The values alone decide whether there is a finding; hasChecksum only chooses its wording.
void CheckSum(const ConfigLine& c, std::int32_t actual, const std::string& what,
              const std::string& where, std::vector<std::string>& findings) {
  if (c.checksum == actual) return;
  findings.push_back(where +
                     (c.hasChecksum ? "byte sum " + std::to_string(c.checksum) + " listed"
                                    : std::string("no byte sum, so the installer "
                                                  "expects 0")) +
                     ", " + what + " " + std::to_string(actual));
}

void CheckFileLine(const std::string& text, std::size_t n, int diskette, const FileLookup& lookup,
                   SplitState& split, std::vector<std::string>& findings) {
  const ConfigLine c = ParseConfigLine(text);
  const std::string where = Line(n, c.path);
  if (text.find('(') == std::string::npos) {
    findings.push_back(Line(n) + "no \"(\": the installer takes the name as empty");
  } else if (const std::string problem = NameProblem(c.path); !problem.empty()) {
    findings.push_back(where + problem);
  }
  // An empty name is not looked up, and below it gets no "not on diskette" finding either.
  const std::vector<std::uint8_t>* bytes = c.path.empty() ? nullptr : lookup(diskette, c.path);
  // A split mark on the line that continues an open file does not open another one: a file has two
  // parts at most.
  const bool firstPart = c.split && !split.open;
  if (bytes == nullptr) {
    if (!c.path.empty()) {
      findings.push_back(where + "not on diskette " + std::to_string(diskette));
    }
    // A missing first part stays open but unknown, so the next line still counts as its second
    // part without being compared with totals that lack the first. A missing second part or whole
    // file closes the state.
    split = SplitState{firstPart, false, 0, 0};
    return;
  }
  const std::int32_t sum = ByteSum(*bytes);
  if (firstPart) {
    CheckSize(c, bytes->size(), "the part has", where, findings);
    // The installer compares no sum after a first part; 0 there stands for none.
    if (c.checksum != 0) CheckSum(c, sum, "the part sums to", where, findings);
    split = SplitState{true, true, sum, bytes->size()};
  } else if (split.open) {
    if (split.known) {
      // The second line lists totals, not its own part: with parts of 1000 and 500 bytes, the
      // first line has to say 1000 and the second 1500. The byte sum likewise continues from that
      // of the first part.
      CheckSize(c, split.size + bytes->size(), "both parts have", where, findings);
      CheckSum(c, ByteSum(*bytes, split.sum), "both parts sum to", where, findings);
    }
    split = SplitState{};
  } else {
    CheckSize(c, bytes->size(), "the file has", where, findings);
    CheckSum(c, sum, "the file sums to", where, findings);
  }
}

}  // namespace

void CheckConfiguration(std::string_view text, int diskettes, const FileLookup& lookup,
                        std::vector<std::string>& findings) {
  std::vector<std::size_t> overlong;
  const std::vector<std::string> lines = SplitLines(text, overlong);
  for (std::size_t n : overlong) {
    findings.push_back(Line(n) + "longer than 255 characters; the installer cuts it there");
  }
  if (lines.size() > kMaxLines) {
    findings.push_back(std::to_string(lines.size()) +
                       " lines: the installer reads at most 50 and installs nothing");
  }
  if (lines.empty()) findings.push_back("the configuration file lists nothing");
  int diskette = 1;
  SplitState split;
  // Diskette lines leave split untouched, so the two parts of a file can lie on different
  // diskettes.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (ParseConfigLine(lines[i]).diskette) {
      CheckDisketteLine(lines, i, diskette, diskettes, findings);
    } else {
      CheckFileLine(lines[i], i + 1, diskette, lookup, split, findings);
    }
  }
  if (split.open) findings.push_back("the last file is split, but no line continues it");
}

namespace {

// Changes only a to z and leaves other bytes alone, whatever the locale.
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// The files of one diskette directory by their names in capitals, as DOS finds them.
struct Diskette {
  fs::path directory;
  // Keys are in capitals, so host names that differ only in case share one entry and the last one
  // listed stays.
  std::map<std::string, fs::path> files;
  // File contents kept after their first lookup. The lookup hands out pointers to them, which stay
  // valid while further files are added.
  std::map<std::string, std::unique_ptr<std::vector<std::uint8_t>>> read;
};

bool ReadBytes(const fs::path& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string text;
  if (!cli::ReadFile(path.string(), text, error)) return false;
  bytes.assign(text.begin(), text.end());
  return true;
}

// Stops at the first gap: with DISK1, DISK2 and DISK4 it returns two diskettes. Diskette d is
// therefore at index d - 1. Subdirectories are not entered.
std::vector<Diskette> FindDiskettes(const fs::path& directory) {
  std::vector<Diskette> diskettes;
  std::error_code ec;
  for (int d = 1;; ++d) {
    const fs::path path = directory / ("DISK" + std::to_string(d));
    if (!fs::is_directory(path, ec)) break;
    Diskette diskette{path, {}, {}};
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
      if (entry.is_regular_file(ec)) {
        diskette.files[Upper(entry.path().filename().string())] = entry.path();
      }
    }
    diskettes.push_back(std::move(diskette));
  }
  return diskettes;
}

// Declared ahead because CheckImages calls it and it is defined further down.
bool CheckFolders(const std::string& directory, const std::optional<Geometry>& geometry,
                  std::vector<std::string>& findings, std::string& summary);

// Adds up each file's size as Clustered returns it for this geometry, not the plain size. A
// diskette filled exactly to its capacity passes.
void CheckCapacity(const std::vector<Diskette>& diskettes, const Geometry& geometry,
                   std::vector<std::string>& findings) {
  for (const Diskette& d : diskettes) {
    std::uint64_t used = 0;
    std::error_code ec;
    for (const auto& [name, path] : d.files) used += Clustered(fs::file_size(path, ec), geometry);
    if (used > geometry.capacity) {
      findings.push_back(d.directory.string() + ": " + std::to_string(used) +
                         " bytes, more than a diskette's " + std::to_string(geometry.capacity));
    }
  }
}

// Replaces every occurrence of `from` in `text`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The files of the images DIR/DISK1.IMG, DISK2.IMG, ... copied out as DISK1, DISK2, ...
// under `copy`: the number of images, with a finding for one that cannot be read.
int CopyImages(const fs::path& directory, const fs::path& copy,
               std::vector<std::string>& findings) {
  std::error_code ec;
  int count = 0;
  for (;; ++count) {
    const fs::path image = directory / ("DISK" + std::to_string(count + 1) + ".IMG");
    if (!fs::is_regular_file(image, ec)) break;
    const fs::path target = copy / ("DISK" + std::to_string(count + 1));
    fs::create_directories(target, ec);
    std::string error;
    if (!images::Extract(image.string(), target.string(), error)) {
      findings.push_back(error);
      // The failed image is counted too, so the caller still sees a distribution, with a finding,
      // even when DISK1.IMG itself cannot be read.
      return count + 1;
    }
  }
  return count;
}

// A set of images: checked as the folders of their files, whose names become the
// images' names again ("DIR/DISK2.IMG:VOKFB.HLP").
bool CheckImages(const std::string& directory, const std::optional<Geometry>& geometry,
                 std::vector<std::string>& findings, std::string& summary) {
  std::error_code ec;
  // The random number keeps runs at the same time out of each other's copies.
  const fs::path copy =
      fs::temp_directory_path(ec) / ("vokdist-check-" + std::to_string(std::random_device{}()));
  fs::remove_all(copy, ec);
  // The caller's list may already hold findings, so only its growth shows that an image failed;
  // the folders are then not checked.
  const std::size_t before = findings.size();
  const int count = CopyImages(directory, copy, findings);
  std::vector<std::string> more;
  std::string text;
  if (count > 0 && findings.size() == before) CheckFolders(copy.string(), geometry, more, text);
  fs::remove_all(copy, ec);
  const auto rename = [&](std::string& s) {
    // Counts down because DISK1 is also the start of DISK10: replaced first, it would turn DISK10
    // into DISK1.IMG0.
    for (int d = count; d >= 1; --d) {
      const std::string disk = "DISK" + std::to_string(d);
      // The form with the slash has to go first, to give "DISK2.IMG:NAME"; the second call then
      // catches findings that name only the diskette, such as those on capacity.
      ReplaceAll(s, (copy / disk).string() + "/", (fs::path(directory) / disk).string() + ".IMG:");
      ReplaceAll(s, (copy / disk).string(), (fs::path(directory) / disk).string() + ".IMG");
    }
  };
  for (std::string& f : more) {
    rename(f);
    findings.push_back(f);
  }
  rename(text);
  summary += text;
  return count > 0;
}

}  // namespace

bool CheckDistribution(const std::string& directory, const std::optional<Geometry>& geometry,
                       std::vector<std::string>& findings, std::string& summary) {
  std::error_code ec;
  // Folders take precedence: where DISK1 is a directory, images beside it are not looked at.
  if (fs::is_directory(fs::path(directory) / "DISK1", ec)) {
    return CheckFolders(directory, geometry, findings, summary);
  }
  return CheckImages(directory, geometry, findings, summary);
}

namespace {

bool CheckFolders(const std::string& directory, const std::optional<Geometry>& geometry,
                  std::vector<std::string>& findings, std::string& summary) {
  std::vector<Diskette> diskettes = FindDiskettes(directory);
  if (diskettes.empty()) return false;
  const FileLookup lookup = [&](int d,
                                const std::string& name) -> const std::vector<std::uint8_t>* {
    // The configuration can count past the last diskette, so d may be out of range here.
    if (d < 1 || d > static_cast<int>(diskettes.size())) return nullptr;
    Diskette& diskette = diskettes[static_cast<std::size_t>(d - 1)];
    const std::string key = HostName(Upper(name));
    const auto found = diskette.files.find(key);
    if (found == diskette.files.end()) return nullptr;
    auto& bytes = diskette.read[key];
    if (!bytes) {
      bytes = std::make_unique<std::vector<std::uint8_t>>();
      std::string error;
      if (!ReadBytes(found->second, *bytes, error)) return nullptr;
    }
    return bytes.get();
  };
  int configs = 0;
  for (const char* name : {"INSTALL.VFB", "UPDATE.VFB"}) {
    const auto found = diskettes[0].files.find(name);
    if (found == diskettes[0].files.end()) continue;
    ++configs;
    std::vector<std::uint8_t> text;
    std::vector<std::string> lines;
    std::string error;
    if (!ReadBytes(found->second, text, error)) {
      lines.push_back(error);
    } else {
      CheckConfiguration(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                         static_cast<int>(diskettes.size()), lookup, lines);
    }
    for (const std::string& line : lines) findings.push_back(found->second.string() + ", " + line);
    summary += found->second.string() + ": checked\n";
  }
  // Either configuration file is enough; only when both are absent is there a finding, and the
  // result is still true because diskettes were found.
  if (configs == 0) {
    findings.push_back(diskettes[0].directory.string() +
                       ": neither INSTALL.VFB nor UPDATE.VFB on the first diskette");
  }
  if (geometry) CheckCapacity(diskettes, *geometry, findings);
  summary += std::to_string(diskettes.size()) + " diskettes\n";
  return true;
}

}  // namespace
}  // namespace vokdist
