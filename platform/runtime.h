// Start and end of a program on the PC stand-in: the settings taken from the
// environment, the terminal or headless session, and every way out of the program.
//
// Settings (the programs themselves take no options):
//   VOK_KEYS=FILE        keys come from the key script FILE; nothing is drawn
//   VOK_ANSWERS=FILE     the program answers its questions from FILE (AnswerFile); no
//                        key is read from anywhere, nothing is drawn; not together
//                        with VOK_KEYS
//   VOK_SCREEN_LOG=FILE  append a transcript of the screens a user saw
//   VOK_DATE=YYYY-MM-DDTHH:MM:SS  fixes the DOS date and time
//   VOK_DRIVES=A=/dir;C=/dir2|/dir3  drive letters mapped to host directories or
//                        diskette images (A=/x/DISK1.IMG|/x/DISK2.IMG); an image's
//                        files are copied at start into a private directory that is
//                        removed at the end, so writes never reach the image
//   VOK_DOSBOX=PROGRAM   the emulator that runs DOS programs (dosbox on PATH);
//                        "none": DOS programs cannot run
//   VOK_MONO=1           a monochrome adapter instead of a colour one
//   VOK_LPT1=FILE        printer output appended to FILE
//   VOK_LOCKS=FILE       the lock file every workstation shares (on the file server
//                        when the workstations are several machines); "none" grants
//                        every lock at once (one workstation); unset, the user's own
//                        lock file on this machine ($XDG_RUNTIME_DIR/vok-locks, else
//                        /tmp/vok-locks-UID)
//   VOK_LOCK_TICK_MS=N   the clock tick of lock time-outs, 0 to 55 ms (55), for tests
//   VOK_DURABLE=1        what programs write for crash safety is committed to the disk
//                        at the points they order (dos::DurableWrites)
//   VOK_CRASH_AT_WRITE=N for crash tests: the process kills itself instead of making
//                        its N-th change to a record file
//   VOK_CRASH_AT_STEP=N  for crash tests: the process kills itself at the N-th step of
//                        a crash-safe sequence the program names (dos::CrashPoint)
//   VOK_FAIL_AT_WRITE=N  for tests of write errors: the N-th change to a record file
//                        (counted as for VOK_CRASH_AT_WRITE) fails with a disk write
//                        error, as on a full disk or a failing medium
//
// On the terminal every key reaches the program except Ctrl-C (the break, below),
// Ctrl-\ and Ctrl-], which put the next and the previous diskette of a diskette set into its
// drive (drive A first; after the last comes the first); the terminal's title and
// the line below the 25 rows say which diskette is in the drive.
//
// SIGHUP (the terminal closed), SIGTERM and SIGINT from outside do not end the program
// at once, in the middle of a change to a file: the handler only records the signal.
// Keyboard waits then return at once (keyboard.h, console.h), so that the program
// comes to its next stop point, a place where no change is half done; there
// StopIfSignalled ends it with Halt, the terminal restored and the last screen
// printed, exit status 128 + the signal number, and a line on standard error that
// names the signal. Ctrl-C (and Ctrl-Break where the terminal sends it) is the break:
// on the terminal the tty sends SIGINT for it, from a key script the keyboard takes
// it; it never reaches the program as a key.
//
// Without VOK_DRIVES, drive A is the host's current directory when it holds one of
// the files that the program names as the marks of its distribution (the case of the
// names ignored), else the directory of the program when that one does (else there is
// no drive A). When that directory's name ends in 1 (DISK1), its siblings ending in
// 2, 3, ... follow it as a diskette set; a directory that holds images DISK1.IMG,
// DISK2.IMG, ... whose first is a distribution gives that set. Drive C is a directory
// of the user:
// $XDG_DATA_HOME/vok/C, or ~/.local/share/vok/C, created when missing. The start
// drive and directory are those that hold the host's current directory, else C:\.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runtime {

// Exit statuses of the stand-in itself, beside the statuses a program gives for its own
// outcomes (a finished run ends with 0).
inline constexpr int kRunError = 2;       // run-time error stop (I/O error report)
inline constexpr int kKeysExhausted = 3;  // the key script had no key left
inline constexpr int kNoTerminal = 4;     // neither a terminal nor a key script
inline constexpr int kBadSetting = 6;     // a setting above is malformed or unusable

// Starts the session from the environment: drive mapping, current drive and
// directory, video adapter, terminal display or headless mode. `program` names the
// program in messages; a host directory that holds a file named in
// `distributionMarks` becomes drive A when VOK_DRIVES is not set. Ends the program
// with kNoTerminal when there is neither a terminal nor a key script.
void Start(std::string_view program, std::span<const std::string_view> distributionMarks = {});

// The command line of a program that takes no options but these: "--help" alone prints
// `help` (UTF-8) on standard output and "--version" alone the version line, and both
// end the program with 0. Otherwise it returns: other arguments are left alone, as the
// DOS programs left their command line.
void TakeCommandLine(std::string_view program, int argc, char** argv, std::string_view help);

// Starts the session of a program that has no screen of its own and runs others (the
// command runner): the drives and settings as Start takes them, headless, with no key
// script and no transcript of its own; console output goes to standard output, and
// terminating signals are only recorded (PendingStop).
void StartWithoutScreen(std::string_view program);

// Ends the program: draws the screen a last time, records it in the transcript
// ("end"), restores the terminal and prints the last screen into the normal terminal
// output, then writes `message` (code page 437; none when empty) on standard error
// after the program's name and exits with `exitCode`, or with 128 + the signal number
// when a terminating signal has arrived meanwhile.
[[noreturn]] void Halt(int exitCode, std::string_view message = {});

// The file that VOK_ANSWERS names: its host path and its text (UTF-8 read into code
// page 437). False when the setting is not given; the program then reads keys as
// usual. Start has already ended the program when the file cannot be read.
bool AnswerFile(std::string& path, std::string& text);

// A note for the user that is printed into the normal terminal output after the last
// screen when the program ends (headless too, on standard output); code page 437
// lines separated by CR LF. Replaces an earlier note; "" removes it.
void SetClosingNote(std::string_view text);

// For a tool that runs without Start: from now on SIGHUP, SIGTERM and SIGINT are only
// recorded, as in a program, and the tool asks PendingStop at its own stop points.
void CatchStops();
// The terminating signal (SIGHUP, SIGTERM or SIGINT) that has arrived, 0 while none
// has. Safe to ask at any time.
int PendingStop();
// Ctrl-C or Ctrl-Break typed: the break, taken as SIGINT is (the keyboard calls it; the
// key never reaches the program).
void Break();
// A stop point: ends the program with Halt when a terminating signal has arrived;
// returns at once otherwise.
void StopIfSignalled();
// Called once by StopIfSignalled, with the signal's number, just before the signal ends
// the program there: a program's last line in a record of its own. Replaces an
// earlier one; nullptr removes it.
void SetStopNote(void (*note)(int signal));

// A line for standard error after the program's name (code page 437): at once when no
// terminal display is active, else once the terminal has been given back at the end,
// before the program's last message.
void ReportOnStandardError(std::string_view text);

// The run time's error stop: reports "Runtime error N: meaning" with the context on
// standard error and ends with kRunError.
[[noreturn]] void RunError(int errorNumber, std::string_view context);

// Whether the process's standard error is a terminal: the host's command-line tools
// show progress there only then.
bool StandardErrorIsTerminal();

// Ends with a run-time error stop when an I/O result is pending (the run time's
// behaviour with I/O checking on). Clears nothing when the result is 0.
void CheckIo(std::string_view context);

}  // namespace runtime
