/*
 * Runs the command line of a tool from its command table and moves whole files between disk and
 * memory for it. Dispatch answers help, version and usage errors itself and otherwise hands the
 * full argument list to the matching command, whose status it returns. Commands can then use the
 * file helpers, which turn a failed host::Result into one line on the error stream and a false. No
 * state is kept between calls.
 */
#include "tools/common/cli.h"

#include <cstring>

#include "platform/host_files.h"

namespace cli {

std::string VersionLine(std::string_view tool) {
  return std::string(tool) + " (VOK installation kit) " + VOK_VERSION;
}

int UsageError(std::ostream& err, std::string_view tool, std::string_view what) {
  err << tool << ": " << what << "\n"
      << "Try '" << tool << " --help' for more information.\n";
  return kExitUsage;
}

// Copied into a string at once, since a later strerror call may overwrite the text it returned.
std::string Reason(int error) {
  return std::strerror(error);
}

host::Result<std::vector<std::uint8_t>> ReadBytes(const std::string& path) {
  const host::Result<std::string> text = host_files::ReadWhole(path);
  if (!text) return host::Fail(text.Error());
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool ReadInput(std::string_view tool, const std::string& path, std::string& bytes,
               std::ostream& err) {
  host::Result<std::string> read = host_files::ReadWhole(path);
  // `bytes` is replaced in either case, so a failed read does not leave the caller's earlier
  // content in place.
  bytes = read ? std::move(*read) : std::string();
  if (!read) err << tool << ": " << read.Error() << "\n";
  return static_cast<bool>(read);
}

bool WriteOutput(std::string_view tool, const std::string& path, std::string_view bytes,
                 std::ostream& err) {
  const host::Result<> written = host_files::ReplaceWhole(path, bytes);
  if (!written) err << tool << ": " << written.Error() << "\n";
  return static_cast<bool>(written);
}

bool ShowText(std::string_view tool, const std::string* target, std::string_view text,
              std::ostream& out, std::ostream& err) {
  if (target != nullptr) return WriteOutput(tool, *target, text, err);
  out << text;
  return true;
}

namespace {

// "compile or show", "check, info, dump, repair or export".
std::string CommandNames(const Tool& tool) {
  std::string names;
  for (std::size_t i = 0; i < tool.commands.size(); ++i) {
    // The last name is joined with " or ", the ones before it with commas; a single name gets
    // neither.
    if (i > 0) names += i + 1 == tool.commands.size() ? " or " : ", ";
    names += tool.commands[i].name;
  }
  return names;
}

}  // namespace

int Dispatch(const Tool& tool, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h" ||
                                      (tool.helpWithWords && args[0] == "help"));
  // Without helpWithWords, help counts only as the sole argument; "--help x" goes on and ends as
  // an unknown option.
  if (help && (args.size() == 1 || tool.helpWithWords)) {
    out << tool.usage;
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << VersionLine(tool.name) << "\n";
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const Command& c : tool.commands) {
    if (!args.empty() && args[0] == c.name) command = &c;
  }
  // Comes before the checks for a missing or unknown command, so a stray "--all" is named as an
  // option and not as a command. A command that reads its own options is exempt.
  if (command == nullptr || !command->options) {
    for (const std::string& a : args) {
      if (a.starts_with("-")) return UsageError(err, tool.name, "unknown option " + a);
    }
  }
  if (args.empty()) {
    return UsageError(err, tool.name, "no command given (" + CommandNames(tool) + ")");
  }
  if (command == nullptr) return UsageError(err, tool.name, "unknown command " + args[0]);
  // An empty `args` has returned above; otherwise this unsigned subtraction would wrap round.
  const std::size_t words = args.size() - 1;
  if (words < command->least || words > command->most) {
    return UsageError(err, tool.name,
                      std::string(command->name) + " takes " + std::string(command->takes));
  }
  return command->run(args);
}

}  // namespace cli
