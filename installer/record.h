// The result of a run of install or update, as its exit status, and the record of what
// the run did to the target directory:
//
//   INSTALL.LOG  plain text, one event a line ("copied: VOKFB.EX_ 12345 bytes, byte sum
//                678901"): date, program, distribution, target, the answers, each file
//                copied, each program run, the parameter record, each chart file
//                loaded, the result. Install starts it afresh when it begins to copy;
//                every other run that changes the target appends to it.
//   INSTALL.SHA  the SHA-256 of every file the distribution placed in the target, as
//                it was after the decompression, in the format of `sha256sum` with
//                paths relative to the target. An update keeps the lines of files it
//                did not bring that are still there.
//
// Both are for the host's tools: UTF-8 with LF line ends. Nothing is written while the
// target is unchanged; the lines before that wait in memory.
#pragma once

#include <string>
#include <string_view>

#include "charts/load_loop.h"

namespace installer::record {

// Exit statuses of install and update (the stand-in's own are 2 to 6).
enum class Result : int {
  kDone = 0,              // installed or updated
  kLeft = 10,             // the user left the dialog (an exit key: Esc, F10, F1 twice)
  kDeclined = 11,         // the user kept the existing installation (no overwrite)
  kCopyGivenUp = 12,      // a file failed to copy and the user gave up
  kNoSpace = 13,          // not enough free space, and no other drive was chosen
  kNoDistribution = 14,   // no configuration file on the drives looked at
  kBadDistribution = 15,  // configuration file unreadable, too long or refused, or
                          // no mask file
  kStartDrive = 16,       // started on a diskette drive outside the distribution
  kNoInstallation = 17,   // update: the target holds no package database
  kDatabaseFailed = 18,   // the parameter record or a chart could not be stored
  kProgramFailed = 19,    // the decompression or the printer set-up failed
  kAnswers = 20,          // the answer file was refused or did not answer a question
  kMoveFailed = 21,       // the new programs could not all be moved into place
};

int Code(Result result);
// What the result means, in a few words ("the copy was given up after an error").
std::string_view Meaning(Result result);

// Notes how the run ends, with a detail for standard error. The first result noted
// stands, so that a failed step is not overwritten by the closing screen that follows.
void Settle(Result result, std::string detail = {});
// The result noted; kLeft when none was (only an exit key ends the dialog so).
Result Outcome();

// Starts the record afresh (nothing noted before stays) with the program and the date.
void Begin(std::string_view program);
// The distribution that FindSource chose, and the answer file when there is one.
void NoteDistribution();
void NoteAnswerFile(const std::string& hostPath);
// The answer just accepted in the dialog's current field, under the name that an
// answer file gives it.
void NoteAnswer();
// The copy begins: the target changes from here on.
void NoteCopyBegins();
// The copy of the configuration entry CurrentFile (after its split mark was removed)
// ended; `ok` false when it failed.
void NoteCopy(const std::string& entry, bool ok);
// A program of the distribution is about to start: from here on a file the copy wrote
// may change, and INSTALL.SHA reads again what could have.
void NoteProgramStarts();
// A program of the distribution was started in the target directory: whether it
// could start and how it ended (dos::DosExitCode).
void NoteProgram(std::string_view name, bool started, int exitCode);
// A program of the distribution wrote the database or a journal beside a database
// (`dosPath`); `removed` when the installer deleted what it wrote.
void NoteEngineFileWritten(const std::string& dosPath, bool removed);
// The parameter record: year, VAT rates, whether an old record was replaced.
void NoteParameterRecord(bool written, bool replaced);
// One chart loader has run.
void NoteChartLoad(const charts::LoadReport& report);
// The decompression has run: INSTALL.SHA takes the files the distribution placed.
void NoteDecompressed();

// Whether the run has begun to change the target (the copy, or a program run in it).
bool TargetChanged();
// How far the staging of the copy has come (stage.h), a line of the record.
void NoteStage(std::string_view text);
// What an earlier run left unfinished in the target and what this run does about it:
// a line of the record, and a note on standard error at the end.
void NoteUnfinished(const std::string& text);
// The copy never reached the target: INSTALL.SHA stays as it is.
void NoteNothingPlaced();
// The last line of a run that a stop signal ends.
void NoteStopped(int signal);

// The notes of NoteUnfinished, for standard error ("" when none).
std::string Warnings();

// The detail noted with the result ("" when none).
std::string Detail();

// The result line, and INSTALL.SHA unless the decompression wrote it already; nothing
// when the run left the target unchanged. A note for standard error when a record
// file could not be written, else "".
std::string Close(Result result);

}  // namespace installer::record
