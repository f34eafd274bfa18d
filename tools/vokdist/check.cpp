/*
 * Replays a configuration file line by line against the files found on the diskettes and collects
 * each discrepancy as a line of text, going on after a fault. CheckDistribution finds the set,
 * ListDiskettes indexes its files, and CheckSet applies the set rules, then hands
 * CheckConfiguration a lookup that loads file contents on demand. CheckConfiguration carries the
 * current diskette number and the SplitState from line to line, so the lines must be visited in
 * order.
 */
#include "tools/vokdist/check.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "configuration/set_rules.h"
#include "platform/cp437.h"
#include "platform/diskette_set.h"
#include "tools/common/cli.h"
#include "tools/vokdist/config_file.h"

namespace vokdist {
namespace {

namespace fs = std::filesystem;

// The state of a file split over two lines, as the installer keeps it.
struct SplitState {
  // Holds from a first part's line to the next file line, which closes it whatever that line says.
  bool open = false;
  bool known = true;  // the first part was found
  std::int32_t sum = 0;
  std::uint64_t size = 0;
};

std::string Line(std::size_t n, const std::string& name = "") {
  return "line " + std::to_string(n) + ": " + (name.empty() ? "" : name + ": ");
}

// `i` counts from 0, so Line(i + 1) names this line and Line(i + 2) the one after. `diskette`
// moves on even past the last one present; files listed after it are then looked up there and
// reported as not on it.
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
  // Infinity fails the upper bound and NaN the comparisons, so both are refused along with
  // fractions: 1.5 differs from its floor 1.
  return size >= 0 && size <= kMaxFileSize && size == std::floor(size);
}

// Adds at most one finding. The order of the tests matters: the cast to long long is reached only
// once IsByteCount has accepted the value, since converting a double outside the integer's range
// is undefined.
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

// A line without a byte sum carries 0 in `checksum`, so it passes when the bytes add up to 0, as
// those of an empty file do.
void CheckSum(const ConfigLine& c, std::int32_t actual, const std::string& what,
              const std::string& where, std::vector<std::string>& findings) {
  if (c.checksum == actual) return;
  findings.push_back(where +
                     (c.hasChecksum ? "byte sum " + std::to_string(c.checksum) + " listed"
                                    : std::string("no byte sum, so the installer "
                                                  "expects 0")) +
                     ", " + what + " " + std::to_string(actual));
}

// Takes a line in one of three roles: the first part of a split file, its second part, or a whole
// file. `split` tells them apart, so each path through a split file must leave it right for the
// next file line.
void CheckFileLine(const std::string& text, std::size_t n, int diskette, const FileLookup& lookup,
                   SplitState& split, std::vector<std::string>& findings) {
  const ConfigLine c = ParseConfigLine(text);
  const std::string where = Line(n, c.path);
  // Tested first so that a line without the bracket does not get a second finding about its name.
  if (text.find('(') == std::string::npos) {
    findings.push_back(Line(n) + "no \"(\": the installer takes the name as empty");
  } else if (const std::string problem = NameProblem(c.path); !problem.empty()) {
    findings.push_back(where + problem);
  }
  const std::vector<std::uint8_t>* bytes = c.path.empty() ? nullptr : lookup(diskette, c.path);
  // While a split is open, a "/" on the next file line starts no further split; that line counts
  // as the second part.
  const bool firstPart = c.split && !split.open;
  if (bytes == nullptr) {
    if (!c.path.empty()) {
      findings.push_back(where + "not on diskette " + std::to_string(diskette));
    }
    // A missing first part leaves the split open but unknown: the next file line is still taken as
    // its second part, but its totals are not compared. If the second part or a whole file is
    // missing, no split stays open.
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
      // A first part of 60000 bytes summing to 300 and a second of 40000 bytes summing to 50 must
      // be listed here as 100000 and 350.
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

// Too many or overlong lines do not end the check; the lines are still compared, the overlong ones
// as SplitLines cut them. `lookup` is asked with the running diskette number, which can exceed
// `diskettes`.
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
  // The first diskette needs no diskette line, so the first such line moves on to 2.
  int diskette = 1;
  SplitState split;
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

// The files of one diskette by their names in capitals, as DOS finds them.
struct Diskette {
  diskette_set::Diskette where;
  std::map<std::string, fs::path> files;
  std::map<std::string, std::unique_ptr<std::vector<std::uint8_t>>> read;
};

// A file of a diskette as the user knows it: "DIR/DISK1/INSTALL.VFB", or
// "DIR/DISK1.IMG:INSTALL.VFB" on an image.
std::string Shown(const Diskette& d, const std::string& hostName) {
  return d.where.given + (d.where.image ? ":" : "/") + hostName;
}

// Keeps the order of `set`, on which the numbering rests: diskette d is at index d - 1.
std::vector<Diskette> ListDiskettes(const std::vector<diskette_set::Diskette>& set) {
  std::vector<Diskette> diskettes;
  std::error_code ec;
  for (const diskette_set::Diskette& where : set) {
    Diskette diskette{where, {}, {}};
    for (const fs::directory_entry& entry : fs::directory_iterator(where.files, ec)) {
      if (entry.is_regular_file(ec)) {
        diskette.files[cp437::AsciiUpper(entry.path().filename().string())] = entry.path();
      }
    }
    diskettes.push_back(std::move(diskette));
  }
  return diskettes;
}

// Files count in whole clusters: with clusters of 1024, a file of 1 byte counts 1024. A diskette
// filled to exactly its capacity passes.
void CheckCapacity(const std::vector<Diskette>& diskettes, const Geometry& geometry,
                   std::vector<std::string>& findings) {
  for (const Diskette& d : diskettes) {
    std::uint64_t used = 0;
    std::error_code ec;
    for (const auto& [name, path] : d.files) used += Clustered(fs::file_size(path, ec), geometry);
    if (used > geometry.capacity) {
      findings.push_back(d.where.given + ": " + std::to_string(used) +
                         " bytes, more than a diskette's " + std::to_string(geometry.capacity));
    }
  }
}

// The rules of a usable set, diskette by diskette.
void CheckSetRules(const std::vector<Diskette>& diskettes, std::vector<std::string>& findings) {
  // Numbers outside the set answer false instead of indexing past the vector. The name is compared
  // as given, so it must come in capitals like the keys.
  const set_rules::Holds holds = [&](int d, std::string_view name) {
    return d >= 1 && d <= static_cast<int>(diskettes.size()) &&
           diskettes[static_cast<std::size_t>(d - 1)].files.contains(std::string(name));
  };
  for (std::size_t d = 0; d < diskettes.size(); ++d) {
    for (const std::string& problem : set_rules::DisketteProblems(static_cast<int>(d + 1), holds)) {
      findings.push_back(diskettes[d].where.given + ": " + problem);
    }
  }
}

// Needs at least one diskette, as the configuration files are read from diskettes[0];
// CheckDistribution returns before this call for an empty set. `diskettes` is not const because
// the lookup stores file contents in it.
bool CheckSet(std::vector<Diskette>& diskettes, const std::optional<Geometry>& geometry,
              std::vector<std::string>& findings, std::string& summary) {
  const FileLookup lookup = [&](int d,
                                const std::string& name) -> const std::vector<std::uint8_t>* {
    if (d < 1 || d > static_cast<int>(diskettes.size())) return nullptr;
    Diskette& diskette = diskettes[static_cast<std::size_t>(d - 1)];
    // Brings the listed name to the form of the keys: "VERTRIEB." becomes "VERTRIEB", the name of
    // a host file without extension.
    const std::string key = HostName(cp437::AsciiUpper(name));
    const auto found = diskette.files.find(key);
    if (found == diskette.files.end()) return nullptr;
    auto& bytes = diskette.read[key];
    if (!bytes) {
      bytes = std::make_unique<std::vector<std::uint8_t>>();
      host::Result<std::vector<std::uint8_t>> read = cli::ReadBytes(found->second.string());
      if (!read) return nullptr;
      *bytes = std::move(*read);
    }
    return bytes.get();
  };
  CheckSetRules(diskettes, findings);
  for (const std::string_view name : set_rules::kConfigurationFiles) {
    const auto found = diskettes[0].files.find(std::string(name));
    if (found == diskettes[0].files.end()) continue;
    const std::string shown = Shown(diskettes[0], found->second.filename().string());
    const host::Result<std::vector<std::uint8_t>> text = cli::ReadBytes(found->second.string());
    // Collected apart from `findings` so that each line can be prefixed with the file it belongs
    // to.
    std::vector<std::string> lines;
    if (!text) {
      lines.push_back(text.Error());
    } else {
      CheckConfiguration(
          std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
          static_cast<int>(diskettes.size()), lookup, lines);
    }
    for (const std::string& line : lines) findings.push_back(shown + ", " + line);
    summary += shown + ": checked\n";
  }
  if (geometry) CheckCapacity(diskettes, *geometry, findings);
  summary += std::to_string(diskettes.size()) + " diskettes\n";
  return true;
}

}  // namespace

// The set is found as install finds it (folders or images, the case of their names
// ignored); a set whose first diskette holds no configuration file is still checked,
// so that the finding says what is missing.
bool CheckDistribution(const std::string& directory, const std::optional<Geometry>& geometry,
                       std::vector<std::string>& findings, std::string& summary) {
  host::Result<std::vector<diskette_set::Diskette>> set =
      diskette_set::Find(directory, set_rules::kConfigurationFiles);
  if (set && set->empty()) set = diskette_set::Find(directory, {});
  // A failed search is a finding and returns true, because false is reserved for no set at all.
  if (!set) {
    findings.push_back(set.Error());
    return true;
  }
  if (set->empty()) return false;
  std::vector<Diskette> diskettes = ListDiskettes(*set);
  return CheckSet(diskettes, geometry, findings, summary);
}

}  // namespace vokdist
