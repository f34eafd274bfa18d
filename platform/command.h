// The part of the command interpreter that the batch files of an installation need: a
// command run as "COMMAND /C" runs it, a batch file line by line with its drive and
// directory changes, "ren" with wild cards, "%1" and the programs it calls, each
// program through DOS program execution (dos::Exec: a host program natively, a DOS
// program in DOSBox).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace command {

// How a command ended.
struct Outcome {
  bool found = false;    // the command named a batch file, a program or an internal command
  int failedLines = 0;   // lines that could not be carried out (each one reported)
  bool stopped = false;  // a terminating signal arrived; the rest was not run
};

// Carries out `name` with `arguments` (code page 437) as "COMMAND /C" would: an
// internal command (a drive "C:", CD, REN, DEL, ECHO, REM), a batch file (its name, or
// the name without extension, found as .COM, .EXE or .BAT in that order), or a program.
// A batch file that starts another batch file goes on there and does not come back, as
// on DOS. Every line that fails is reported through `report` (one line of text, code
// page 437) and the run goes on with the next line. After each line a terminating
// signal (runtime::PendingStop) ends the run.
Outcome Run(std::string_view name, std::span<const std::string> arguments,
            const std::function<void(const std::string&)>& report);

// The new name that "ren" gives `name` for the pattern `target` ("*.COL" turns
// "VOKFB.BLD" into "VOKFB.COL"), and whether `name` matches `pattern` ("*.BLD"), in
// the 8.3 rules of DOS.
std::string RenamedName(std::string_view name, std::string_view target);
bool Matches(std::string_view name, std::string_view pattern);

}  // namespace command
