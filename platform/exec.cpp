// DOS program execution: a host program found in the current directory runs
// synchronously, without a command interpreter, on the user's terminal; a DOS program
// runs in DOSBox (dosbox.cpp).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_files.h"
#include "platform/internal/dosbox.h"
#include "platform/internal/drives.h"
#include "platform/internal/host_command.h"
#include "platform/internal/session.h"
#include "platform/internal/terminal.h"
#include "platform/pieces.h"

extern char** environ;

namespace {

// What kind of program a file is, by one rule: a file that begins with "#!" or is an ELF
// binary runs on the host; any other file named .EXE or .COM is a DOS program (an "MZ"
// header or none: DOS loads a file without one as a memory image, as a .COM). Only a
// plain file is looked at, so a FIFO of that name never holds the run up.
enum class ProgramKind { kNone, kHost, kDos };

ProgramKind KindOfProgram(const std::string& hostPath, std::string_view dosName) {
  const host_files::Opened opened = host_files::OpenPlain(hostPath);
  if (opened.fd < 0) return ProgramKind::kNone;
  char head[4] = {};
  ssize_t n = 0;
  do {
    n = read(opened.fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  close(opened.fd);
  if (n >= 2 && head[0] == '#' && head[1] == '!') return ProgramKind::kHost;
  if (n == 4 && std::memcmp(head,
                            "\x7F"
                            "ELF",
                            4) == 0)
    return ProgramKind::kHost;
  const std::string extension =
      dosName.size() >= 4 ? drives::DosUpper(dosName.substr(dosName.size() - 4)) : "";
  return extension == ".EXE" || extension == ".COM" ? ProgramKind::kDos : ProgramKind::kNone;
}

std::vector<std::string> Arguments(const std::string& program, std::string_view commandLine) {
  std::vector<std::string> arguments{program};
  std::string word;
  for (char c : commandLine) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) arguments.push_back(cp437::ToUtf8(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) arguments.push_back(cp437::ToUtf8(word));
  return arguments;
}

// The environment of the child: ours, with VOK_DRIVES describing the drives as they
// are now, so that a program of the package sees the same machine.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "VOK_DRIVES=", 11) != 0) variables.emplace_back(*entry);
  }
  const std::string setting = drives::DriveSetting();
  if (!setting.empty()) variables.push_back("VOK_DRIVES=" + setting);
  return variables;
}

// How the last program run ended (DosExitCode), what it wrote and why it could not
// run (ProgramOutput, ProgramFailure).
int lastExitCode = 0;
std::string lastOutput, lastFailure;

// The wait status in the run time's form (DosExitCode).
int DosForm(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 0x100 | (WIFSIGNALED(status) ? WTERMSIG(status) & 0xFF : 0);
}

// Runs and waits; the parent ignores the terminal's interrupt keys meanwhile, as a
// command interpreter does, so that they reach only the child.
bool Spawn(const std::string& program, const std::string& directory, std::string_view commandLine) {
  std::vector<std::string> arguments = Arguments(program, commandLine);
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> argv = host_command::Pointers(arguments);
  std::vector<char*> envp = host_command::Pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  auto* oldInt = std::signal(SIGINT, SIG_IGN);
  auto* oldQuit = std::signal(SIGQUIT, SIG_IGN);
  pid_t child = 0;
  const int error =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    lastExitCode = DosForm(status);
  }
  std::signal(SIGINT, oldInt);
  std::signal(SIGQUIT, oldQuit);
  return error == 0;
}

// A word the shell takes as it stands, or the word in single quotes.
std::string ShellWord(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._-+,:@=") == std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ProgramDirectory() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  const std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

namespace dos {

std::string StartCommand(std::string_view dosCommand) {
  std::string hardDisks;
  const std::string setting = drives::DriveSetting();
  for (const std::string_view entry : pieces::EndedBy(setting, ';')) {
    if (entry.size() > 2 && entry[0] >= 'C' && entry[1] == '=') {
      hardDisks += (hardDisks.empty() ? "" : ";") + std::string(entry);
    }
  }
  if (hardDisks.empty()) return {};
  const std::string beside = ProgramDirectory() + "/vok-run";
  const std::string runner = access(beside.c_str(), X_OK) == 0 ? beside : "vok-run";
  return "VOK_DRIVES=" + ShellWord(hardDisks) + " " + ShellWord(runner) + " " +
         ShellWord(cp437::ToUtf8(dosCommand));
}

bool Exec(std::string_view program, std::string_view commandLine) {
  lastExitCode = 0;
  lastOutput.clear();
  lastFailure.clear();
  session::Get().executed.emplace_back(program);
  session::Checkpoint(transcript::Event::kExec);
  const drives::Resolved resolved = drives::Resolve(program);
  const drives::Resolved directory = drives::Resolve(".");
  if (resolved.error != 0 || !resolved.exists || resolved.isDirectory || directory.error != 0) {
    SetIoResult(kFileNotFound);
    return false;
  }
  const ProgramKind kind = KindOfProgram(resolved.hostPath, resolved.dosComponents.back());
  if (kind != ProgramKind::kHost) {
    const bool ran = kind == ProgramKind::kDos &&
                     dosbox::Run(resolved.dosComponents.back(), commandLine, lastExitCode);
    if (kind == ProgramKind::kDos) {
      lastOutput = dosbox::LastProgram().output;
      lastFailure = dosbox::LastProgram().failure;
    } else {
      lastFailure = "neither a Linux program nor a DOS program";
    }
    SetIoResult(ran ? kOk : kFileNotFound);
    return ran;
  }
  terminal::Suspend();
  const bool ran = Spawn(resolved.hostPath, directory.hostPath, commandLine);
  terminal::Resume();
  SetIoResult(ran ? kOk : kFileNotFound);
  return ran;
}

int DosExitCode() {
  return lastExitCode;
}

const std::string& ProgramOutput() {
  return lastOutput;
}

const std::string& ProgramFailure() {
  return lastFailure;
}

}  // namespace dos
