// What every command-line tool of the kit shares: its exit statuses, the version line,
// a usage error that names the fault and points to --help, and host files read and
// written whole with the system's reason when that fails.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFindings = 1;  // findings, or input refused
inline constexpr int kExitUsage = 2;     // a usage error, or a file that cannot be read or written

// "maskc (VOK installation kit) 1.0.0".
std::string VersionLine(std::string_view tool);

// Writes "TOOL: WHAT" and a line that points to "TOOL --help"; returns kExitUsage.
int UsageError(std::ostream& err, std::string_view tool, std::string_view what);

// The host's reason for the error number ("No such file or directory").
std::string Reason(int error);

// Reads the whole file. False with "cannot read PATH: REASON" in `error`; only a plain
// file can be read (a FIFO, a device or a directory is refused at once).
bool ReadFile(const std::string& path, std::string& bytes, std::string& error);
// Writes the whole file as a new file beside the old name and renames it into place: a
// failed write leaves the old file, and a link of that name is replaced, never written
// through (host_files::ReplaceWhole). False with "cannot write PATH: REASON".
bool WriteFile(const std::string& path, std::string_view bytes, std::string& error);
// The same as WriteFile, for the callers that say that they replace a file.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace cli
