// What every command-line tool of the kit shares: its exit statuses, the version line,
// a usage error that names the fault and points to --help, the command table that every
// tool's command line goes through, and host files read and written whole, a failure
// with the system's reason in a host::Result (platform/result.h), or reported on the
// tool's error stream by the *Input and *Output forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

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

// Reads the whole file as bytes. Fails with "cannot read PATH: REASON"; only a plain
// file can be read (a FIFO, a device or a directory is refused at once).
host::Result<std::vector<std::uint8_t>> ReadBytes(const std::string& path);

// A command's input and output files. ReadInput reads the whole file as ReadBytes does;
// WriteOutput writes it as a new file beside the old name and renames it into place, so
// a failed write leaves the old file and a link of that name is replaced, never written
// through (host_files::ReplaceWhole). A failure writes "TOOL: cannot read PATH: REASON"
// (or "cannot write") to `err`.
bool ReadInput(std::string_view tool, const std::string& path, std::string& bytes,
               std::ostream& err);
bool WriteOutput(std::string_view tool, const std::string& path, std::string_view bytes,
                 std::ostream& err);
// A command's text result: to `out` without a target, else written into the file
// `*target` (WriteOutput). False when that file cannot be written.
bool ShowText(std::string_view tool, const std::string* target, std::string_view text,
              std::ostream& out, std::ostream& err);

// One command of a tool, as its table lists it.
struct Command {
  std::string_view name{};
  // The words after the command's name: at least `least`, at most `most`; outside that
  // range the usage error "NAME takes TAKES".
  std::size_t least = 0;
  std::size_t most = std::numeric_limits<std::size_t>::max();
  std::string_view takes{};
  // The command reads its own options (words beginning with "-"); for the others such a
  // word is an unknown option.
  bool options = false;
  // Runs the command with the whole command line, its name first.
  std::function<int(const std::vector<std::string>& args)> run{};
};

struct Tool {
  std::string_view name;   // "maskc"
  std::string_view usage;  // what --help prints
  std::vector<Command> commands;
  // "--help", "-h" and "help" also with more words after them.
  bool helpWithWords = false;
};

// Runs the command that `args` names. --help and --version, an option where the command
// takes none, no command, an unknown command and a wrong number of words are answered
// alike for every tool: the usage, the version line, or a usage error (kExitUsage).
int Dispatch(const Tool& tool, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

}  // namespace cli
