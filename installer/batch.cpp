// The batch files written on the closing screen, in the start directory: the start
// batch (named after the target's last component) runs the distributor text viewer
// around the accounting program; its "KR" and "ED" variants start the two other
// programs; MONO.BAT and COLOR.BAT switch the screen-mask files between the colour
// and the monochrome set.
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace installer {
namespace {

constexpr std::size_t kNameLength = 64;
constexpr std::size_t kCdLength = 80;

// The drive line ("C:") and the CD line ("CD \VOKFB") that lead into a directory.
std::vector<std::string> ChangeLines(const std::string& directory) {
  const std::size_t colon = directory.find(':');
  if (colon == std::string::npos) return {"CD " + directory};
  return {directory.substr(0, colon + 1), "CD " + directory.substr(colon + 1, kCdLength)};
}

// `name` with its 4th and 5th characters replaced.
std::string Variant(std::string name, char fourth, char fifth) {
  if (name.size() >= 4) name[3] = fourth;
  if (name.size() >= 5) name[4] = fifth;
  return name;
}

void WriteBatchFile(const std::string& name, const std::vector<std::string>& commands) {
  std::vector<std::string> lines = ChangeLines(state.TargetDirectory);
  lines.insert(lines.end(), commands.begin(), commands.end());
  for (const auto& line : ChangeLines(state.StartDirectory)) lines.push_back(line);
  dos::CrashPoint();
  dos::TextFile file;
  if (file.Rewrite(name)) {
    for (const auto& line : lines) file.WriteLine(line);
    file.Close();
  }
  dos::IoResult();
}

}  // namespace

std::string StartBatchName() {
  std::string_view base = state.TargetDirectory;
  if (const std::size_t slash = base.rfind('\\'); slash != std::string_view::npos) {
    base.remove_prefix(slash + 1);
  }
  if (const std::size_t colon = base.rfind(':'); colon != std::string_view::npos) {
    base.remove_prefix(colon + 1);
  }
  return (std::string(base) + ".bat").substr(0, kNameLength);
}

void WriteBatchFiles() {
  if (!state.IsUpdate && state.StartedFromSource) state.StartDirectory = "C:\\";
  dos::ChDir(state.StartDirectory);
  dos::IoResult();
  const std::string start = StartBatchName();
  WriteBatchFile(start, {"Vertrieb", "VOKFB", "Vertrieb"});
  WriteBatchFile(Variant(start, 'K', 'R'), {"VOKKR"});
  WriteBatchFile(Variant(start, 'E', 'D'), {"VOKEDIT %1"});
  WriteBatchFile("MONO.BAT", {"ren *.BLD *.COL", "ren *.MON *.BLD"});
  WriteBatchFile("COLOR.BAT", {"ren *.BLD *.MON", "ren *.COL *.BLD"});
  // The user starts the installed package later through the kit's command runner,
  // which carries out this start batch file.
  const std::string& folder = state.StartDirectory;
  const std::string batch = folder + (folder.ends_with('\\') ? "" : "\\") + start;
  const std::string command = dos::StartCommand(batch.substr(0, batch.rfind('.')));
  if (!command.empty() && cp437::ToUtf8(cp437::FromUtf8(command)) == command) {
    runtime::SetClosingNote("So starten Sie die VOK Finanzbuchhaltung unter Linux:\r\n  " +
                            cp437::FromUtf8(command));
  }
}

}  // namespace installer
