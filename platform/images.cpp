// Diskette images: read by ReadImage (fat_image.cpp) and copied out file by file, new
// images made by mformat and mcopy.
#include "platform/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/cp437.h"
#include "platform/host_files.h"
#include "platform/internal/drives.h"
#include "platform/internal/host_command.h"

namespace images {
namespace {

// The limit for one run of a tool; Write may start two, one after the other.
constexpr int kToolSeconds = 60;

// The mtools settings every call gets, overriding the system's: sanity checks on,
// names shown as stored, code page 437.
constexpr std::string_view kMtoolsSettings =
    "MTOOLS_SKIP_CHECK=0\n"
    "MTOOLS_LOWER_CASE=0\n"
    "MTOOLS_NO_VFAT=0\n"
    "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1\n"
    "default_codepage=437\n";

// The private mtools configuration; "" when it cannot be written.
const std::string& MtoolsConfiguration() {
  // Runs once per process, on first use. A failure is remembered as well: the path then stays ""
  // for all later calls.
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

// Without a line end the whole text is taken. Trailing spaces and carriage returns go, so "Disk
// full \r\n..." becomes "Disk full".
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string ToolFailure(const std::string& tool, const host_command::Outcome& outcome) {
  // Tested in this order because a tool that never started has no error text, and one that ran out
  // of time is better described by that than by what it had printed.
  if (!outcome.started) return tool + " is not installed (Debian package mtools)";
  if (outcome.timedOut)
    return tool + " did not finish within " + std::to_string(kToolSeconds) + " s";
  const std::string said = FirstLine(outcome.errorText);
  return tool + " failed" + (said.empty() ? "" : ": " + said);
}

host::Result<> Prepared() {
  // Write asks this before it creates anything, so that no tool runs with an empty MTOOLSRC.
  if (!MtoolsConfiguration().empty()) return {};
  return host::Fail("no private temporary directory for mtools");
}

// The entry's time as the host file's modification time (local time, as DOS kept it).
void SetTime(int fd, const Entry& entry) {
  // A zero date means that none was stored (day and month count from 1); the copy keeps the time
  // of its writing.
  if (entry.dosDate == 0) return;
  std::tm time{};
  // The date packs the years since 1980 in the top 7 bits, then 4 bits of month and 5 of day.
  // 0x16CF gives 11, 6 and 15: tm_year 91, tm_mon 5 (from 0), tm_mday 15, which is 15 June 1991.
  time.tm_year = 80 + (entry.dosDate >> 9);
  time.tm_mon = ((entry.dosDate >> 5) & 15) - 1;
  time.tm_mday = entry.dosDate & 31;
  // The time packs 5 bits of hour, 6 of minute and 5 of seconds in steps of two. 0x645C gives 12,
  // 34 and 28, thus 12:34:56.
  time.tm_hour = entry.dosTime >> 11;
  time.tm_min = (entry.dosTime >> 5) & 63;
  time.tm_sec = (entry.dosTime & 31) * 2;
  // Lets mktime find out whether summer time held on that date.
  time.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&time);
  if (seconds == -1) return;
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  futimens(fd, times);
}

// A new file of the copy (never through a link), with the entry's bytes and time.
bool WriteNew(const std::string& path, const Entry& entry) {
  const host_files::Opened made = host_files::CreateNew(path, 0644);
  if (made.fd < 0) {
    // CopyOut words its message from errno, so the error in `made` is put back there.
    errno = made.error;
    return false;
  }
  bool written = true;
  // Ends when all bytes are written or a write fails. Empty content skips the loop and counts as
  // written.
  for (std::size_t done = 0; written && done < entry.content.size();) {
    const ssize_t n = write(made.fd, entry.content.data() + done, entry.content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    done += written ? static_cast<std::size_t>(n) : 0;
  }
  // Set after the last write, since each write would move the modification time to now.
  SetTime(made.fd, entry);
  const int error = errno;
  const bool closed = close(made.fd) == 0;
  errno = error;
  return closed && written;
}

// The long paths of what Extract copied out, by the host path of the copy.
std::mutex longPathsMutex;
// Lives as long as the process, and no entry is removed; extracting to the same host path again
// overwrites its entry. Read and changed only under longPathsMutex.
std::map<std::string, std::string> longPaths;

void NoteLongPath(const std::string& hostPath, const Entry& entry) {
  if (entry.longPath.empty()) return;
  const std::lock_guard lock(longPathsMutex);
  longPaths[hostPath] = entry.longPath.substr(1);  // without the root's "/"
}

// Every directory and file, never more bytes together than the image holds.
host::Result<> CopyOut(const std::vector<Entry>& entries, const std::string& directory,
                       std::uint64_t imageBytes) {
  std::uint64_t copied = 0;
  for (const Entry& entry : entries) {
    std::string path = directory;
    // Each path is built anew from the root: components "DOS" and "A.TXT" give
    // directory/DOS/A.TXT. As mkdir makes one level only, a parent must come before its entries,
    // the order that ReadImage promises.
    for (const std::string& c : entry.components) path += "/" + cp437::ToUtf8(c);
    copied += entry.content.size();
    // Counted before the entry is written, so the one that passes the limit leaves nothing on the
    // host.
    if (copied > imageBytes) return host::Fail("its files hold more bytes than the image");
    // Either branch is true on failure, with the reason in errno. An existing entry of that name
    // is a failure too, for directories as for files.
    if (entry.directory ? mkdir(path.c_str(), 0755) != 0 : !WriteNew(path, entry)) {
      return host::Fail(path + ": " + std::strerror(errno));
    }
    NoteLongPath(path, entry);
  }
  return {};
}

}  // namespace

const std::vector<Format>& Formats() {
  // In each row the bytes are the kilobytes times 1024, as 1440 * 1024 = 1474560. FormatOfSize
  // relies on the sizes being distinct.
  static const std::vector<Format> formats = {
      {"360K", 368640, 360},    {"720K", 737280, 720},    {"1.2M", 1228800, 1200},
      {"1.44M", 1474560, 1440}, {"2.88M", 2949120, 2880},
  };
  return formats;
}

std::optional<Format> FormatNamed(std::string_view name) {
  std::string upper = drives::DosUpper(name);
  // Dropping a final B makes "1.44mb" into "1.44M", which matches the name, and "1440KB" into
  // "1440K", which matches the kilobytes.
  if (upper.ends_with("B")) upper.pop_back();
  for (const Format& f : Formats()) {
    if (upper == f.name || upper == std::to_string(f.mformatKilobytes) + "K") return f;
  }
  return std::nullopt;
}

std::optional<Format> FormatOfSize(std::uint64_t bytes) {
  for (const Format& f : Formats()) {
    // Only an exact size counts; an image with a single byte more or less has no format.
    if (f.bytes == bytes) return f;
  }
  return std::nullopt;
}

bool LooksLikeImage(const std::string& hostPath) {
  return FormatOfSize(host_command::FileBytes(hostPath)).has_value();
}

host::Result<> Extract(const std::string& image, const std::string& directory) {
  const auto fail = [&](const std::string& why) { return host::Fail(image + ": " + why); };
  const std::uint64_t bytes = host_command::FileBytes(image);
  // The size is tested before anything is read, so a large foreign file is refused without loading
  // it.
  if (!FormatOfSize(bytes)) {
    return fail("not a diskette image (" + std::to_string(bytes) +
                " bytes; an image of 360K, 720K, 1.2M, 1.44M or 2.88M is expected)");
  }
  // The size just seen is the limit: a file that has grown since fails in ReadWhole, and one that
  // has shrunk is caught by the comparison below.
  const host::Result<std::string> content = host_files::ReadWhole(image, bytes);
  if (!content) return fail(content.Error());
  if (content->size() != bytes) return fail("changed while it was read");
  const host::Result<std::vector<Entry>> entries = ReadImage(*content);
  if (!entries) return fail(entries.Error());
  if (const host::Result<> copied = CopyOut(*entries, directory, bytes); !copied) {
    return fail(copied.Error());
  }
  return {};
}

// The key must be spelled as CopyOut built it: the `directory` given to Extract, then "/" and each
// component. The result is a copy made under the lock, so it stays valid whatever Extract adds
// later.
std::string LongPathOf(const std::string& hostPath) {
  const std::lock_guard lock(longPathsMutex);
  const auto found = longPaths.find(hostPath);
  return found == longPaths.end() ? std::string() : found->second;
}

host::Result<> Write(const std::string& image, const Format& format, const std::string& label,
                     const std::string& directory, std::uint32_t serial) {
  const auto fail = [&](const std::string& why) { return host::Fail(image + ": " + why); };
  if (host::Result<> prepared = Prepared(); !prepared) return prepared;
  // The image is made under a temporary name beside it and renamed into place, so that
  // a link of its name is replaced, never written through, and a failure leaves no half.
  host_files::Replacement file;
  if (!file.Open(image)) return host::Fail(file.Error());
  // The tools write to the temporary file by this name; nothing goes through file.Write. The
  // reference is to a member of `file` that Commit clears, so it is used only before that.
  const std::string& made = file.TemporaryPath();
  std::vector<std::string> formatCommand = {
      "mformat", "-C", "-i", made, "-f", std::to_string(format.mformatKilobytes), "-v", label};
  if (serial != 0) {
    // Eight hexadecimal digits and the terminating zero: 0x1A2B becomes "00001A2B", and the
    // largest 32-bit serial just fits.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", serial);
    formatCommand.insert(formatCommand.end(), {"-N", hex});
  }
  // "::" is how mtools names the image given with -i; as the target it follows the options.
  formatCommand.push_back("::");
  host_command::Outcome outcome = host_command::Run(Mtools(formatCommand));
  // From here on, each early return leaves the removal of the temporary file to the destructor of
  // `file`, and an existing image stays as it was.
  if (!outcome.finished || outcome.exitStatus != 0) return fail(ToolFailure("mformat", outcome));
  if (!host_command::IsDirectory(directory)) return fail(directory + ": no such directory");
  std::vector<std::string> files;
  for (const std::string& name : host_command::ListDirectory(directory)) {
    if (host_command::IsRegularFile(directory + "/" + name))
      files.push_back(directory + "/" + name);
  }
  // mcopy needs at least one source, so a directory without regular files gives an image that is
  // formatted and empty.
  if (!files.empty()) {
    std::vector<std::string> arguments = {"mcopy", "-i", made};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.push_back("::/");
    outcome = host_command::Run(Mtools(arguments));
    if (!outcome.finished || outcome.exitStatus != 0) return fail(ToolFailure("mcopy", outcome));
  }
  // Only now does the image get its name, after both tools have succeeded. It is not synced to the
  // disk, as `durable` is left false.
  if (!file.Commit()) return host::Fail(file.Error());
  return {};
}

}  // namespace images
