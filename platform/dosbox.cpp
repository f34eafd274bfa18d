// DOS programs in DOSBox: a private configuration whose autoexec mounts every drive and
// starts the program in the caller's current directory, run without a window (SDL's
// dummy drivers) and without the user's own DOSBox configuration.
//
// Nothing a user or a distribution names reaches the autoexec as it stands: each drive
// is mounted through a symbolic link in our private directory, and the DOS directory
// and program names must consist of characters that DOSBox's shell takes literally.
#include "platform/internal/dosbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/internal/drives.h"
#include "platform/internal/host_command.h"
#include "platform/internal/session.h"
#include "platform/runtime.h"

namespace dosbox {
namespace {

// A DOS program that has not ended after this long waits for input that nobody can
// give it without a window.
constexpr int kRunSeconds = 300;
// A program in a window of its own runs as long as its user works with it.
constexpr int kWindowSeconds = 24 * 60 * 60;
// What is kept of a program's standard output.
constexpr std::size_t kOutputLimit = 64 * 1024;
// The output stays on the screen this long before the caller draws again.
constexpr int kOutputShownMs = 1000;

LastRun& Last() {
  static LastRun last;
  return last;
}

std::string& Setting() {
  static std::string setting;
  return setting;
}

constexpr std::string_view kConfiguration =
    "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=auto\ncputype=auto\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=true\numb=true\n"
    "[ipx]\nipx=false\n";

// Characters that DOSBox's shell passes on literally inside a name: no blank, no
// quote, no redirection, no "%" of batch variables.
bool SafeDosName(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_-~!#$@^(){}.").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A host path that goes into a quoted mount argument unchanged.
bool SafeHostPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("/._+-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Why the program cannot run: at the cursor, on standard error and for the caller's
// record.
void Say(const std::string& text) {
  Last().failure = text;
  runtime::ReportOnStandardError(text);
  if (session::Get().consoleToOutput) return;  // the line on standard error is the one
  console::WriteLn(text);
  console::Delay(3000);  // the caller's next screen follows at once
}

// With a display, a program started from the command runner gets a window of its own,
// where its user sees it and types; otherwise it runs without one.
bool InWindow() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return session::Get().consoleToOutput && (set("DISPLAY") || set("WAYLAND_DISPLAY"));
}

// What the program wrote to its standard output (redirected into the result drive),
// up to the first Ctrl-Z, at most kOutputLimit bytes.
std::string CapturedOutput(const std::string& run) {
  std::string text;
  const int fd = open((run + "/result/OUTPUT.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n = 0;
  while (text.size() < kOutputLimit && (n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, std::min(static_cast<std::size_t>(n), kOutputLimit - text.size()));
  }
  close(fd);
  return text.substr(0, text.find('\x1A'));
}

// The output at the cursor, as DOS shows a program's output, for a moment.
void ShowOutput(const std::string& output) {
  if (output.empty()) return;
  console::Write(output);
  console::Delay(kOutputShownMs);
}

std::string DosPathOf(char letter, const std::vector<std::string>& components) {
  std::string path = "\\";
  for (std::size_t i = 0; i < components.size(); ++i) path += (i ? "\\" : "") + components[i];
  return std::string(1, letter) + ":" + path;
}

// The autoexec: every drive mounted from its link, the current drive and directory,
// the program, and the end of the emulator.
bool Autoexec(const std::string& run, std::string_view program, std::string_view commandLine,
              bool capture, std::string& text) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = drives::Present(letter) ? drives::RootDirectory(letter) : "";
    if (root.empty()) continue;
    const std::string link = run + "/drives/" + std::string(1, letter);
    if (symlink(root.c_str(), link.c_str()) != 0) return false;
    text += "mount " + std::string(1, letter) + " \"" + link + "\"" +
            (letter <= 'B' ? " -t floppy" : "") + "\n";
  }
  const char current = drives::Current();
  const std::vector<std::string>& directory = drives::CurrentDirectory(current);
  for (const std::string& component : directory) {
    if (!SafeDosName(component)) return false;
  }
  for (char c : commandLine) {
    if (!SafeDosName(std::string(1, c)) && c != ' ') return false;
  }
  // The program's errorlevel comes back through a file on a drive of its own: DOSBox's
  // own exit status does not carry it. Z: is the emulator's built-in drive.
  char result = 0;
  for (char letter = 'Y'; letter > 'C' && result == 0; --letter) {
    if (!drives::Present(letter)) result = letter;
  }
  if (result == 0 || !host_command::MakeDirectories(run + "/result")) return false;
  text += "mount " + std::string(1, result) + " \"" + run + "/result\"\n";
  text += std::string(1, current) + ":\n";
  text += "cd " + DosPathOf(current, directory).substr(2) + "\n";
  // Without a window the program's standard output goes into a file of the result
  // drive, to be shown at the caller's cursor afterwards.
  text += std::string(program) + (commandLine.empty() ? "" : " " + std::string(commandLine)) +
          (capture ? " >" + std::string(1, result) + ":\\OUTPUT.TXT" : "") + "\n";
  text += "if errorlevel 1 echo failed>" + std::string(1, result) + ":\\FAILED\n";
  text += "echo ended>" + std::string(1, result) + ":\\ENDED\n";
  text += "exit\n";
  return true;
}

// How the program ended, from the files its autoexec left: 0, 1 for an errorlevel of 1
// or more, -1 when the autoexec never got past the program. DOSBox's shell opens the
// redirection of an "if" line whether or not the condition holds, so FAILED always
// exists afterwards and only its content tells.
int ProgramResult(const std::string& run) {
  const auto starts = [&](const char* name, std::string_view word) {
    char text[8] = {};
    const int fd = open((run + "/result/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    return n >= static_cast<ssize_t>(word.size()) && std::string_view(text, word.size()) == word;
  };
  if (!starts("ENDED", "ended")) return -1;
  return starts("FAILED", "failed") ? 1 : 0;
}

// The emulator's program file; "" after a message when there is none to use.
std::string Emulator(std::string_view program) {
  const std::string name = Setting().empty() ? "dosbox" : Setting();
  const std::string path = host_command::Find(name);
  if (path.empty()) {
    Say(std::string(program) + " ist ein DOS-Programm, aber DOSBox (" + name +
        ") fehlt: Debian-Paket dosbox, oder VOK_DOSBOX nennt den Emulator.");
  }
  return path;
}

}  // namespace

void Reset(const std::string& setting) {
  Setting() = setting;
}

const LastRun& LastProgram() {
  return Last();
}

bool Run(std::string_view dosName, std::string_view commandLine, int& exitCode) {
  exitCode = 0;
  Last() = {};
  if (Setting() == "none") {
    Last().failure = "VOK_DOSBOX=none: DOS-Programme laufen hier nicht.";
    return false;
  }
  const bool window = InWindow();
  const std::string program = drives::DosUpper(dosName);
  const std::string emulator = Emulator(program);
  if (emulator.empty()) return false;
  static std::atomic<int> runs = 0;
  const std::string& root = host_command::PrivateDirectory();
  const std::string run = root + "/dosbox" + std::to_string(++runs);
  std::string autoexec;
  if (root.empty() || !host_command::MakeDirectories(run + "/drives") || !SafeHostPath(run) ||
      !SafeDosName(program) ||
      !Autoexec(run, program, drives::DosUpper(commandLine), !window, autoexec)) {
    host_command::RemoveTree(run);
    Say(program +
        ": Verzeichnis oder Name lassen sich DOSBox nicht sicher \x81"
        "bergeben.");
    return false;
  }
  if (!host_command::WriteFile(run + "/dosbox.conf",
                               std::string(kConfiguration) + "[autoexec]\n" + autoexec)) {
    host_command::RemoveTree(run);
    Say("DOSBox: keine Konfiguration in " + run);
    return false;
  }
  host_command::Command command;
  command.arguments = {emulator, "-conf", run + "/dosbox.conf", "-exit"};
  // HOME keeps the user's own configuration (and its autoexec) away.
  command.environment = {{"HOME", run}};
  if (!window) {
    command.environment.insert({{"SDL_VIDEODRIVER", "dummy"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"DISPLAY", ""},
                                {"WAYLAND_DISPLAY", ""}});
  }
  command.removePrefixes = {"DOSBOX"};
  command.timeoutSeconds = window ? kWindowSeconds : kRunSeconds;
  const host_command::Outcome outcome = host_command::Run(command);
  const int programResult = ProgramResult(run);
  Last().output = CapturedOutput(run);
  host_command::RemoveTree(run);
  ShowOutput(Last().output);
  // A terminating signal ended the emulator: the program ends here, not after the screen
  // that would say so.
  if (outcome.interrupted) runtime::StopIfSignalled();
  if (outcome.timedOut) {
    Say(program + " lief l\x84nger als " + std::to_string(kRunSeconds) +
        " Sekunden und wurde beendet (ohne Fenster kann es keine Eingabe erhalten).");
    return false;
  }
  if (!outcome.finished || outcome.exitStatus != 0 || programResult < 0) {
    Say("DOSBox konnte " + program + " nicht ausf\x81hren.");
    return false;
  }
  exitCode = programResult;
  return true;
}

}  // namespace dosbox
