// Inside the stand-in: DOS programs run in DOSBox without a window, on the drives and
// in the current directory of the program that starts them.
// Only platform/ and its tests include this header.
#pragma once

#include <string>
#include <string_view>

namespace dosbox {

// The emulator of the VOK_DOSBOX setting: "" = dosbox on PATH, "none" = none.
void Reset(const std::string& setting);

// What the last Run left for the caller's record (code page 437): the program's
// standard output (at most 64 KiB), and why it could not run ("" when it ran).
struct LastRun {
  std::string output;
  std::string failure;
};
const LastRun& LastProgram();

// Runs the DOS program `dosName` of the current directory in DOSBox with every drive
// mounted at its letter and DOS's current drive and directory those of the caller, and
// waits for it. Without a window (always, except for a program without a screen of its
// own, the command runner, on a host with a display) the program's standard output is
// written into a file inside the emulator and shown at the cursor afterwards, as DOS
// shows it. Where it cannot run (no emulator, a directory or name DOSBox cannot be given
// safely, the emulator failing or running too long) a plain message appears at the
// cursor, where the program's own output would, and on standard error
// (runtime::ReportOnStandardError), and the result is false.
// `exitCode` is 0 when the program ended with errorlevel 0, 1 when with more.
bool Run(std::string_view dosName, std::string_view commandLine, int& exitCode);

}  // namespace dosbox
