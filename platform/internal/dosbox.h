// Inside the stand-in: DOS programs run in DOSBox without a window, on the drives and
// in the current directory of the program that starts them.
// Only platform/ and its tests include this header.
#pragma once

#include <string>
#include <string_view>

namespace dosbox {

// The emulator of the VOK_DOSBOX setting: "" = dosbox on PATH, "none" = none.
void Reset(const std::string& setting);

// Runs the DOS program `dosName` of the current directory in DOSBox with every drive
// mounted at its letter and DOS's current drive and directory those of the caller, and
// waits for it. Where it cannot run (no emulator, a directory or name DOSBox cannot
// be given safely, the emulator failing or running too long) a plain message appears
// at the cursor, where the program's own output would, and the result is false.
// `exitCode` is 0 when the program ended with errorlevel 0, 1 when with more.
bool Run(std::string_view dosName, std::string_view commandLine, int& exitCode);

}  // namespace dosbox
