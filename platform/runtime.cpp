// Start and end of a program: the settings from the environment, the terminal or
// headless session, and every way out.
#include "platform/runtime.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_files.h"
#include "platform/internal/diskette_sets.h"
#include "platform/internal/drives.h"
#include "platform/internal/machine.h"
#include "platform/internal/session.h"
#include "platform/internal/terminal.h"
#include "platform/worker.h"

namespace runtime {
namespace {

std::string programName = "vok";
std::string closingNote;
// Called at most once, by StopIfSignalled, which clears it first.
void (*stopNote)(int signal) = nullptr;

// Splits the note at CR LF and converts each line from code page 437 for the host. An empty line
// inside the note is kept, while a CR LF at its very end adds no further line.
void PrintClosingNote() {
  if (closingNote.empty()) return;
  std::printf("\n");
  std::size_t start = 0;
  while (start < closingNote.size()) {
    std::size_t end = closingNote.find("\r\n", start);
    if (end == std::string::npos) end = closingNote.size();
    std::printf("%s\n", cp437::ToUtf8(closingNote.substr(start, end - start)).c_str());
    start = end + 2;
  }
}
// VOK_ANSWERS: the host path of the answer file and its text in code page 437.
std::string answerPath, answerText;

// For failures during Start, while the terminal is not open. It leaves without Finish, so no
// closing note is printed and no halt handler is called.
[[noreturn]] void Fail(int exitCode, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", programName.c_str(), message.c_str());
  std::exit(exitCode);
}

// An unset variable and an empty one both come back as "", so the settings cannot tell them apart.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HostCurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) == nullptr ? std::string() : std::string(buffer);
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The folders this run created for a drive, outermost first: those still empty at the
// end go again, so that a run that wrote nothing leaves nothing.
std::vector<std::string> createdFolders;

bool MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) == 0) {
      createdFolders.push_back(part);
    } else if (errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UserDriveDirectory() {
  std::string base = Environment("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated like a missing one. With HOME as /home/u the drive then
  // lies in /home/u/.local/share/vok/C.
  if (base.empty() || base[0] != '/') {
    const std::string home = Environment("HOME");
    if (home.empty()) Fail(kBadSetting, "neither VOK_DRIVES nor HOME is set");
    base = home + "/.local/share";
  }
  return base + "/vok/C";
}

std::vector<headless::Drive> DefaultDrives(std::span<const std::string_view> marks) {
  std::vector<headless::Drive> drives;
  for (const std::string& start : {HostCurrentDirectory(), ProgramDirectory()}) {
    host::Result<std::vector<std::string>> set = diskette_sets::FindSet(
        start, [marks](const std::string& d) { return diskette_sets::HoldsMark(d, marks); });
    if (!set) Fail(kBadSetting, set.Error());
    if (set->empty()) continue;
    drives.push_back({'A', std::move(*set)});
    break;
  }
  const std::string userDrive = UserDriveDirectory();
  if (!MakeDirectories(userDrive)) Fail(kBadSetting, "cannot create " + userDrive + " for drive C");
  drives.push_back({'C', {userDrive}});
  return drives;
}

// A key script or answer file is a few kilobytes; this is far above any real one.
constexpr std::size_t kSettingFileLimit = 1 << 20;

// The whole file a setting names. What is no plain file (a FIFO, a device such as
// /dev/zero) or is larger than kSettingFileLimit ends the program with a plain message
// before it waits or fills the memory.
std::string ReadSettingFile(const char* setting, const std::string& path) {
  host::Result<std::string> text = host_files::ReadWhole(path, kSettingFileLimit);
  if (!text) {
    std::string error = text.Error();
    if (error.ends_with(std::strerror(EFBIG))) error += " (more than 1 MiB)";
    Fail(kBadSetting, std::string(setting) + ": " + error);
  }
  return *text;
}

// A crash point of a crash test: a count from 1, 0 when the setting is not given.
int CrashSetting(const char* name, const char* what) {
  const std::string text = Environment(name);
  if (text.empty()) return 0;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || n < 0 || n > 1000000000) {
    Fail(kBadSetting, std::string(name) + ": \"" + text + "\" is not a number of " + what);
  }
  return static_cast<int>(n);
}

headless::Settings SettingsFromEnvironment(std::span<const std::string_view> marks) {
  headless::Settings settings;
  const std::string drives = Environment("VOK_DRIVES");
  if (drives.empty()) {
    settings.drives = DefaultDrives(marks);
  } else {
    host::Result<std::vector<headless::Drive>> mapping = drives::ParseDriveSetting(drives);
    if (!mapping) Fail(kBadSetting, "VOK_DRIVES: " + mapping.Error());
    settings.drives = std::move(*mapping);
  }
  settings.currentDrive = 'C';
  settings.currentDirectory = "\\";
  settings.monochrome = Environment("VOK_MONO") == "1";
  settings.date = Environment("VOK_DATE");
  if (!dos_clock::SetFixed(settings.date)) {
    Fail(kBadSetting, "VOK_DATE: \"" + settings.date + "\" is not YYYY-MM-DDTHH:MM:SS");
  }
  settings.screenLog = Environment("VOK_SCREEN_LOG");
  settings.printerFile = Environment("VOK_LPT1");
  settings.locks = Environment("VOK_LOCKS");
  settings.dosbox = Environment("VOK_DOSBOX");
  const std::string tick = Environment("VOK_LOCK_TICK_MS");
  if (!tick.empty()) {
    char* end = nullptr;
    const long ms = std::strtol(tick.c_str(), &end, 10);
    if (*end != '\0' || ms < 0 || ms > 55) {
      Fail(kBadSetting, "VOK_LOCK_TICK_MS: \"" + tick + "\" is not a number of 0 to 55");
    }
    settings.lockTickMilliseconds = static_cast<int>(ms);
  }
  settings.durable = Environment("VOK_DURABLE") == "1";
  settings.crashAtWrite = CrashSetting("VOK_CRASH_AT_WRITE", "writes");
  settings.crashAtStep = CrashSetting("VOK_CRASH_AT_STEP", "steps");
  settings.failAtWrite = CrashSetting("VOK_FAIL_AT_WRITE", "writes");
  const std::string keys = Environment("VOK_KEYS");
  answerPath = Environment("VOK_ANSWERS");
  if (!keys.empty() && !answerPath.empty()) {
    Fail(kBadSetting,
         "VOK_KEYS and VOK_ANSWERS are both set: give the keys or the answers, not both");
  }
  if (!keys.empty()) settings.keys = ReadSettingFile("VOK_KEYS", keys);
  if (!answerPath.empty()) answerText = cp437::FromUtf8(ReadSettingFile("VOK_ANSWERS", answerPath));
  return settings;
}

// Every way out that is not Halt still gives the terminal back.
void RestoreAtExit() {
  terminal::Close(true);
}

volatile std::sig_atomic_t pendingStop = 0;

// Only records the signal: everything else waits for the program's next stop point.
extern "C" void OnStopSignal(int signal) {
  // The first signal is kept and later ones are ignored, so the exit code names the one that began
  // the stop. Nothing here sets it back to 0.
  if (pendingStop == 0) pendingStop = signal;
}

// A crash or a quit ends the program at once; the terminal is given back as well as
// it can be.
extern "C" void OnFatalSignal(int signal) {
  terminal::Close(true);
  // The default action must be back before the signal is raised again: the process then ends by
  // that signal, as its parent expects, instead of entering this handler once more.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// In both modes: a headless run stopped from outside must leave its files as whole
// as a run on the terminal. No SA_RESTART, so that a wait in the terminal's input
// returns at once.
void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Used only for a session on the terminal, after it has opened. A scripted run installs just the
// stop handlers, as it has no terminal to give back.
void InstallExitHandlers() {
  std::atexit(RestoreAtExit);
  InstallStopHandlers();
  for (int signal : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
    std::signal(signal, OnFatalSignal);
  }
}

// "signal 2 (SIGINT, Ctrl-C)": the stop signal in a line of standard error.
std::string SignalText(int signal) {
  const char* name = signal == SIGHUP    ? "SIGHUP, the terminal was closed"
                     : signal == SIGINT  ? "SIGINT, Ctrl-C or Ctrl-Break"
                     : signal == SIGTERM ? "SIGTERM"
                                         : "";
  return "signal " + std::to_string(signal) + (*name != '\0' ? std::string(" (") + name + ")" : "");
}

// Lines for standard error that wait for the end of the terminal display.
std::vector<std::string> laterReports;

[[noreturn]] void Finish(int exitCode, std::string_view message) {
  // No job of the worker thread may still use what the exit tears down.
  worker::WaitUntilDone();
  session::Checkpoint(transcript::Event::kEnd);
  terminal::Close(true);
  PrintClosingNote();
  std::fflush(stdout);
  for (const std::string& line : laterReports) std::fprintf(stderr, "%s\n", line.c_str());
  if (pendingStop != 0) {
    exitCode = 128 + pendingStop;
    std::fprintf(stderr, "%s: stopped by %s\n", programName.c_str(),
                 SignalText(pendingStop).c_str());
  }
  if (!message.empty()) {
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), cp437::ToUtf8(message).c_str());
  }
  if (const auto& handler = session::Get().haltHandler) handler(exitCode);
  // rmdir removes only a folder that is still empty.
  for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
    rmdir(folder->c_str());
  }
  std::exit(exitCode);
}

}  // namespace

void Start(std::string_view program, std::span<const std::string_view> distributionMarks) {
  programName = std::string(program);
  headless::Settings settings = SettingsFromEnvironment(distributionMarks);
  const bool scripted = !Environment("VOK_KEYS").empty() || !answerPath.empty();
  if (!scripted && (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0)) {
    Fail(kNoTerminal,
         "needs a terminal of at least 80 x 25 characters; for a run without one, set "
         "VOK_KEYS to a key script or VOK_ANSWERS to an answer file");
  }
  const std::string keys = std::move(settings.keys);
  settings.keys.clear();
  session::Begin(settings, scripted ? session::Mode::kHeadless : session::Mode::kTerminal);
  if (!drives::EnterHostDirectory(HostCurrentDirectory())) dos::ChDir("C:\\");
  dos::SetIoResult(dos::kOk);
  if (scripted) {
    headless::PushKeys(keys);
    InstallStopHandlers();
    return;
  }
  if (host::Result<> opened = terminal::Open(); !opened) Fail(kNoTerminal, opened.Error());
  InstallExitHandlers();
}

void TakeCommandLine(std::string_view program, int argc, char** argv, std::string_view help) {
  if (argc < 2) return;
  const std::string_view option = argv[1];
  if (argc == 2 && option == "--help") {
    std::fwrite(help.data(), 1, help.size(), stdout);
    std::exit(0);
  }
  if (argc == 2 && option == "--version") {
    std::printf("%.*s (VOK installation kit) %s\n", static_cast<int>(program.size()),
                program.data(), VOK_VERSION);
    std::exit(0);
  }
}

void StartWithoutScreen(std::string_view program) {
  programName = std::string(program);
  headless::Settings settings = SettingsFromEnvironment({});
  settings.keys.clear();
  settings.screenLog.clear();
  session::Begin(settings, session::Mode::kHeadless);
  session::Get().consoleToOutput = true;
  if (!drives::EnterHostDirectory(HostCurrentDirectory())) dos::ChDir("C:\\");
  dos::SetIoResult(dos::kOk);
  InstallStopHandlers();
}

void Halt(int exitCode, std::string_view message) {
  Finish(exitCode, message);
}

bool AnswerFile(std::string& path, std::string& text) {
  // The path decides, not the text: an empty answer file still returns true. On false both
  // arguments stay as they were.
  if (answerPath.empty()) return false;
  path = answerPath;
  text = answerText;
  return true;
}

void SetClosingNote(std::string_view text) {
  closingNote = std::string(text);
}

void CatchStops() {
  InstallStopHandlers();
}

int PendingStop() {
  return pendingStop;
}

void Break() {
  if (pendingStop == 0) pendingStop = SIGINT;
}

void SetStopNote(void (*note)(int signal)) {
  stopNote = note;
}

void StopIfSignalled() {
  if (pendingStop == 0) return;
  // The note is taken out before it is called, so a stop point reached inside it goes straight to
  // Finish instead of calling it again.
  if (void (*note)(int) = std::exchange(stopNote, nullptr)) note(pendingStop);
  Finish(128 + pendingStop, {});
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

void ReportOnStandardError(std::string_view text) {
  const std::string line = programName + ": " + cp437::ToUtf8(text);
  if (terminal::Active()) {
    laterReports.push_back(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void RunError(int errorNumber, std::string_view context) {
  const std::string report = "Runtime error " + std::to_string(errorNumber) + ": " +
                             std::string(dos::IoErrorText(errorNumber)) +
                             (context.empty() ? "" : " (" + std::string(context) + ")");
  // On the screen as DOS showed it, and on standard error where the report outlives
  // the terminal display.
  console::WriteLn();
  console::WriteLn(report);
  // Taken after the report is written and before the terminal closes, so that the recorded screen
  // includes it.
  session::Checkpoint(transcript::Event::kEnd);
  terminal::Close(true);
  std::fprintf(stderr, "%s: %s\n", programName.c_str(), cp437::ToUtf8(report).c_str());
  // The message is empty because the report has already gone to standard error.
  Finish(kRunError, {});
}

// Returns only when the last result was 0; otherwise RunError ends the program, with the context
// in brackets after the error text.
void CheckIo(std::string_view context) {
  const int result = dos::IoResult();
  if (result != 0) RunError(result, context);
}

}  // namespace runtime
