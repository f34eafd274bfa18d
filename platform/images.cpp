// Diskette images through mtools: the listing read and checked by us, the files copied
// out by mcopy directory by directory, new images made by mformat and mcopy.
#include "platform/images.h"

#include <cstdio>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/host_files.h"
#include "platform/internal/drives.h"
#include "platform/internal/host_command.h"

namespace images {
namespace {

// More entries than a 2.88M diskette can sensibly hold; a listing that goes beyond
// is a loop or garbage.
constexpr std::size_t kMaxEntries = 4096;
// The longest DOS path ("\" and the components with their separators).
constexpr std::size_t kMaxPathLength = 64;
constexpr int kToolSeconds = 60;

// The mtools settings every call gets, overriding the system's: sanity checks on,
// names shown as stored, code page 437.
constexpr std::string_view kMtoolsSettings =
    "MTOOLS_SKIP_CHECK=0\n"
    "MTOOLS_LOWER_CASE=0\n"
    "MTOOLS_NO_VFAT=0\n"
    "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1\n"
    "default_codepage=437\n";

bool ValidNameCharacter(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Join(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& c : components) path += "\\" + c;
  return path.empty() ? "\\" : path;
}

// The private mtools configuration; "" when it cannot be written.
const std::string& MtoolsConfiguration() {
  static const std::string path = [] {
    const std::string& directory = host_command::PrivateDirectory();
    if (directory.empty()) return std::string();
    const std::string file = directory + "/mtoolsrc";
    return host_command::WriteFile(file, std::string(kMtoolsSettings)) ? file : std::string();
  }();
  return path;
}

host_command::Command Mtools(std::vector<std::string> arguments) {
  host_command::Command command;
  command.arguments = std::move(arguments);
  command.removePrefixes = {"MTOOLS"};
  // Only our configuration file: HOME hides the user's ~/.mtoolsrc.
  command.environment = {{"MTOOLSRC", MtoolsConfiguration()},
                         {"HOME", host_command::PrivateDirectory()},
                         {"LC_ALL", "C.UTF-8"}};
  command.timeoutSeconds = kToolSeconds;
  return command;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string ToolFailure(const std::string& tool, const host_command::Outcome& outcome) {
  if (!outcome.started) return tool + " is not installed (Debian package mtools)";
  if (outcome.timedOut)
    return tool + " did not finish within " + std::to_string(kToolSeconds) + " s";
  const std::string said = FirstLine(outcome.errorText);
  return tool + " failed" + (said.empty() ? "" : ": " + said);
}

bool Prepared(std::string& error) {
  if (!MtoolsConfiguration().empty()) return true;
  error = "no private temporary directory for mtools";
  return false;
}

// Reads the listing of an image; false with a message.
bool List(const std::string& image, ListingReader& reader, std::string& error) {
  host_command::Command command = Mtools({"mdir", "-i", image, "-/", "-b", "-a", "::"});
  command.onLine = [&](const std::string& line) { return reader.Take(line); };
  const host_command::Outcome outcome = host_command::Run(command);
  if (!reader.error().empty()) {
    error = reader.error();
    return false;
  }
  // mdir reports an empty diskette as a missing "::".
  const bool empty = outcome.finished && outcome.exitStatus == 1 && reader.entries().empty() &&
                     outcome.errorText.find("not found") != std::string::npos;
  if (!empty && (!outcome.finished || outcome.exitStatus != 0)) {
    error = ToolFailure("mdir", outcome);
    return false;
  }
  return true;
}

// The files of each directory, in one mcopy per directory.
bool CopyOut(const std::string& image, const std::string& directory,
             const std::vector<Entry>& entries, std::uint64_t imageBytes, std::string& error) {
  std::vector<std::vector<std::string>> directories = {{}};
  for (const Entry& e : entries) {
    if (!e.directory) continue;
    std::string path = directory;
    for (const std::string& c : e.components) path += "/" + cp437::ToUtf8(c);
    if (!host_command::MakeDirectories(path)) {
      error = path + ": cannot create the directory";
      return false;
    }
    directories.push_back(e.components);
  }
  for (const auto& parent : directories) {
    std::vector<std::string> arguments = {"mcopy", "-i", image, "-n", "-p"};
    for (const Entry& e : entries) {
      if (e.directory || e.components.size() != parent.size() + 1 ||
          !std::equal(parent.begin(), parent.end(), e.components.begin())) {
        continue;
      }
      std::string path = "::";
      for (const std::string& c : e.components) path += "/" + cp437::ToUtf8(c);
      arguments.push_back(path);
    }
    if (arguments.size() == 5) continue;
    std::string target = directory;
    for (const std::string& c : parent) target += "/" + cp437::ToUtf8(c);
    arguments.push_back(target + "/");
    host_command::Command command = Mtools(arguments);
    command.maxFileBytes = imageBytes;  // no file on a diskette is larger than the diskette
    const host_command::Outcome outcome = host_command::Run(command);
    if (!outcome.finished || outcome.exitStatus != 0) {
      error = ToolFailure("mcopy", outcome);
      return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"360K", 368640, 360},    {"720K", 737280, 720},    {"1.2M", 1228800, 1200},
      {"1.44M", 1474560, 1440}, {"2.88M", 2949120, 2880},
  };
  return formats;
}

std::optional<Format> FormatNamed(std::string_view name) {
  std::string upper = drives::DosUpper(name);
  if (upper.ends_with("B")) upper.pop_back();
  for (const Format& f : Formats()) {
    if (upper == f.name || upper == std::to_string(f.mformatKilobytes) + "K") return f;
  }
  return std::nullopt;
}

std::optional<Format> FormatOfSize(std::uint64_t bytes) {
  for (const Format& f : Formats()) {
    if (f.bytes == bytes) return f;
  }
  return std::nullopt;
}

bool LooksLikeImage(const std::string& hostPath) {
  return FormatOfSize(host_command::FileBytes(hostPath)).has_value();
}

std::string DosName(std::string_view utf8Name) {
  const std::string name = cp437::FromUtf8(utf8Name);
  if (cp437::ToUtf8(name) != utf8Name) return {};
  const std::string upper = drives::DosUpper(name);
  const std::size_t dot = upper.find('.');
  const std::string base = upper.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return {};
  if (dot != std::string::npos && extension.empty()) return {};
  for (char c : base + extension) {
    if (!ValidNameCharacter(static_cast<unsigned char>(c))) return {};
  }
  return upper;
}

bool ListingReader::Take(std::string_view line) {
  if (!error_.empty()) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return true;
  const auto refuse = [&](const std::string& why) {
    error_ = why;
    return false;
  };
  if (!line.starts_with("::/")) return refuse("unexpected line in the listing");
  if (entries_.size() == kMaxEntries) return refuse("more than 4096 entries");
  line.remove_prefix(3);
  Entry entry;
  entry.directory = line.ends_with('/');
  if (entry.directory) line.remove_suffix(1);
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find('/', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view part = line.substr(start, end - start);
    const std::string name = DosName(part);
    if (name.empty()) return refuse("\"" + std::string(part) + "\" is no DOS 8.3 name");
    entry.components.push_back(name);
    start = end + 1;
  }
  const std::string path = Join(entry.components);
  if (path.size() > kMaxPathLength) return refuse(cp437::ToUtf8(path) + ": path too long for DOS");
  const auto at = std::lower_bound(seen_.begin(), seen_.end(), path);
  if (at != seen_.end() && *at == path) {
    return refuse(cp437::ToUtf8(path) + " appears twice (a directory loop)");
  }
  if (entry.components.size() > 1) {
    const std::vector<std::string> parent(entry.components.begin(), entry.components.end() - 1);
    const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.directory && e.components == parent;
    });
    if (!listed) return refuse(cp437::ToUtf8(path) + " is listed outside its directory");
  }
  seen_.insert(at, path);
  entries_.push_back(std::move(entry));
  return true;
}

bool Extract(const std::string& image, const std::string& directory, std::string& error) {
  const std::uint64_t bytes = host_command::FileBytes(image);
  std::string why;
  if (!FormatOfSize(bytes)) {
    why = "not a diskette image (" + std::to_string(bytes) +
          " bytes; an image of 360K, 720K, 1.2M, 1.44M or 2.88M is expected)";
  } else if (Prepared(why)) {
    ListingReader reader;
    if (List(image, reader, why)) CopyOut(image, directory, reader.entries(), bytes, why);
  }
  if (why.empty()) return true;
  error = image + ": " + why;
  return false;
}

bool Write(const std::string& image, const Format& format, const std::string& label,
           const std::string& directory, std::string& error, std::uint32_t serial) {
  const auto fail = [&](const std::string& why) {
    error = image + ": " + why;
    return false;
  };
  if (!Prepared(error)) return false;
  // The image is made under a temporary name beside it and renamed into place, so that
  // a link of its name is replaced, never written through, and a failure leaves no half.
  host_files::Replacement file;
  if (!file.Open(image)) {
    error = file.Error();
    return false;
  }
  const std::string& made = file.TemporaryPath();
  std::vector<std::string> formatCommand = {
      "mformat", "-C", "-i", made, "-f", std::to_string(format.mformatKilobytes), "-v", label};
  if (serial != 0) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", serial);
    formatCommand.insert(formatCommand.end(), {"-N", hex});
  }
  formatCommand.push_back("::");
  host_command::Outcome outcome = host_command::Run(Mtools(formatCommand));
  if (!outcome.finished || outcome.exitStatus != 0) return fail(ToolFailure("mformat", outcome));
  if (!host_command::IsDirectory(directory)) return fail(directory + ": no such directory");
  std::vector<std::string> files;
  for (const std::string& name : host_command::ListDirectory(directory)) {
    if (host_command::IsRegularFile(directory + "/" + name))
      files.push_back(directory + "/" + name);
  }
  if (!files.empty()) {
    std::vector<std::string> arguments = {"mcopy", "-i", made};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.push_back("::/");
    outcome = host_command::Run(Mtools(arguments));
    if (!outcome.finished || outcome.exitStatus != 0) return fail(ToolFailure("mcopy", outcome));
  }
  if (!file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}

}  // namespace images
