/*
 * Gives the command-line tools their message texts and their reading and writing of whole files.
 * Both writers go through WriteAll, which hands back an error number, and Failed turns such a
 * number into the text the caller gets. The caller's error string is set only on failure, so it
 * means nothing after a true result.
 */
#include "tools/common/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

std::string Failed(const char* verb, const std::string& path, int error) {
  return std::string("cannot ") + verb + " " + path + ": " + Reason(error);
}

// Writes the whole file; 0, or the error number of what failed.
int WriteAll(const std::string& path, std::string_view bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return errno;
  // The C standard does not make fwrite set errno, so a stale number is cleared first and EIO
  // stands in when none was set; a failure thus never comes out as 0.
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int failure = written ? 0 : (errno != 0 ? errno : EIO);
  // Closing flushes the buffer, so a full disk may show only here; an earlier write error keeps
  // precedence.
  if (std::fclose(out) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  return failure;
}

}  // namespace

std::string VersionLine(std::string_view tool) {
  return std::string(tool) + " (VOK installation kit) " + VOK_VERSION;
}

int UsageError(std::ostream& err, std::string_view tool, std::string_view what) {
  err << tool << ": " << what << "\n"
      << "Try '" << tool << " --help' for more information.\n";
  return kExitUsage;
}

std::string Reason(int error) {
  return std::strerror(error);
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = Failed("read", path, errno);
    return false;
  }
  char buffer[65536];
  std::size_t n = 0;
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  // Reading a directory fails here (EISDIR), not at the open.
  const int failure = std::ferror(in) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(in);
  if (failure != 0) {
    error = Failed("read", path, failure);
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, std::string_view bytes, std::string& error) {
  const int failure = WriteAll(path, bytes);
  if (failure != 0) error = Failed("write", path, failure);
  return failure == 0;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error) {
  const std::string temporary = path + ".new";
  int failure = WriteAll(temporary, bytes);
  // The rename runs only after the new file is written and closed, so until then the old file is
  // untouched.
  if (failure == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    std::remove(temporary.c_str());
    error = Failed("write", path, failure);
  }
  return failure == 0;
}

}  // namespace cli
