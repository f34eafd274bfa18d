// vok-run: starts the installed package as DOS's command interpreter would, by the
// batch file the installer wrote (vok-run 'C:\VOKFB'): drive and directory changes,
// "ren", "%1", and each program through DOS program execution, a Linux program
// natively, a DOS program in DOSBox.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command.h"
#include "platform/cp437.h"
#include "platform/runtime.h"

namespace {

// Shared by every failed line: one failure or five give the same status, so the count never runs
// into kUsage or the higher statuses.
constexpr int kLineFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "Usage: vok-run COMMAND [ARGUMENT...]\n"
    "\n"
    "Carries out a DOS command as the command interpreter would, on the drives of\n"
    "VOK_DRIVES (without it drive C is ~/.local/share/vok/C, as for vok-install): a batch\n"
    "file such as the start batch file the installer wrote (C:\\VOKFB, C:\\VOKED BRIEF.TXT),\n"
    "or a program. COMMAND without extension is looked for as .COM, .EXE and .BAT.\n"
    "Batch lines may change the drive (C:) and directory (CD), rename with wild cards\n"
    "(REN *.BLD *.COL), use %0 to %9, ECHO and REM, and call programs and batch files.\n"
    "A Linux program runs natively on this terminal; a DOS program runs in DOSBox, in a\n"
    "window when there is a display, else without one, its output shown here.\n"
    "\n"
    "Exit status: 0 when every line was carried out, 1 when a line could not be (each\n"
    "one named on standard error), 2 when COMMAND names nothing or a usage error,\n"
    "6 for a setting that cannot be used, 128 + n when signal n (Ctrl-C: 2) ended it.\n";

// Handed to command::Run as its callback. The command and its arguments go in as code page 437, so
// a line is turned back into UTF-8 here before it reaches the terminal.
void Report(const std::string& line) {
  std::fprintf(stderr, "vok-run: %s\n", cp437::ToUtf8(line).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  runtime::TakeCommandLine("vok-run", argc, argv, kHelp);
  if (argc < 2) {
    std::fprintf(stderr,
                 "vok-run: which command? (a batch file such as C:\\VOKFB)\n"
                 "Try 'vok-run --help' for more information.\n");
    // Leaves before StartWithoutScreen, so a call without a command starts nothing that Halt would
    // have to end.
    return kUsage;
  }
  runtime::StartWithoutScreen("vok-run");
  std::vector<std::string> arguments;
  // argv[0] is this program and argv[1] the command, so the arguments start at 2: vok-run
  // 'C:\VOKED' BRIEF.TXT passes one argument, BRIEF.TXT.
  for (int i = 2; i < argc; ++i) arguments.push_back(cp437::FromUtf8(argv[i]));
  const command::Outcome outcome = command::Run(cp437::FromUtf8(argv[1]), arguments, Report);
  // The test for a command that was not found comes first and decides alone; failedLines counts
  // only for one that was found.
  const int status = !outcome.found ? kUsage : outcome.failedLines > 0 ? kLineFailed : 0;
  // The status leaves through Halt, the counterpart of StartWithoutScreen, and not through a
  // return from main.
  runtime::Halt(status);
}
