// The staging of an installation: an installation or update never leaves a target
// whose programs cannot start, however the run ends.
//
// Design notes
//
// 1. Places. The copy goes into the staging folder VOKNEU inside the target T, on the
//    same drive, so that moving a file into place is a rename. The list of moves is
//    T\VOKNEU.LST, written first under the name T\VOKNEU.TMP. The package database
//    VOKFB with its journal, the message database VOKFM that the dialog opened, and
//    INSTALL.LOG stay in T all the time: the set-up changes the database there, unit
//    by unit under its journal, and the database is never moved.
// 2. What is on the disk before what. A run takes these steps, each only after the
//    one before has returned:
//      a. Begin: what an earlier run of this program left in VOKNEU is removed, and
//         VOKNEU is made empty. T is not touched.
//      b. CopyAll: every file of the configuration into VOKNEU, its size and byte sum
//         verified there.
//      c. SetUpDatabase: the parameter record and the chart in the database in T; the
//         chart data files are read in VOKNEU and deleted there.
//      d. Decompress and RunPrinterSetup: both programs run in VOKNEU.
//      e. WriteList: every file VOKNEU holds is listed as a move, every program file of
//         the earlier installation that the new set does not bring as a deletion,
//         then a count line; with the durability setting (dos::DurableWrites) the
//         staged files, the folders and the list are committed to the disk. Then
//         VOKNEU.TMP is renamed VOKNEU.LST. From here on the run is committed to the
//         new installation.
//      f. Move: the listed old journals are deleted (VOKFM.JNL, so that the journal of
//         the old message database never meets the new one); each listed file is
//         renamed from VOKNEU over its name in T (a missing folder made first); then
//         the other listed old files are deleted; then VOKNEU is removed.
//      g. WriteBatchFiles, then Finish deletes VOKNEU.LST.
// 3. States of a target and the function that makes each transition:
//      idle      neither VOKNEU nor VOKNEU.LST                          Finish, Discard
//      staging   VOKNEU, no VOKNEU.LST: T as the last run left it        Begin
//      ready     VOKNEU.LST whole, nothing moved yet                     WriteList
//      moving    VOKNEU.LST, some files moved                            Move
//      placed    VOKNEU.LST, VOKNEU gone: the batch files are due        Move
//      idle                                                              Finish
// 4. Each program file is the old one or the new one at every moment: a rename
//    replaces in one step (dos::Rename), so a replaced file stays until the moment its
//    new one takes its name. Files that only the old installation has are deleted
//    only after every new file is in place, and the batch files are written only in
//    placed. A user who starts the package in staging or ready gets the old one.
// 5. Recover, when the target has passed its checks: a target in staging is said to
//    hold an unfinished run, VOKNEU (and a VOKNEU.TMP) is removed and the copy starts
//    again clean; in ready, moving or placed the rest of f is done (a file no longer
//    in VOKNEU has moved already, an old file that is gone was deleted already) and
//    VOKNEU.LST deleted. A kill during Recover leaves a state that the next Recover
//    takes the same way. Once this run has begun its own staging (a copy error's
//    retry comes back through the target's checks) Recover leaves it alone. A staging
//    is only taken for an unfinished run by the owner of 9.
// 6. A run that stops in staging by itself (the copy given up, a failed step, an exit
//    key, a stop signal) removes VOKNEU (Discard); a killed one leaves it to 5.
// 7. A list that would move a file onto the database or its journal, or onto one of
//    the names of 1, is never written: the run fails in staging.
// 8. Each step of 2 and 5 that changes the target or waits for the user passes a
//    crash point (dos::CrashPoint) first: Begin's removal and its MkDir; the copy of
//    each entry (CopyEntry) and each diskette prompt (AskForDiskette); the start and
//    the end of the decompression program (Decompress); the rename that makes the
//    list whole (WriteList); each move and each deletion and the removal of VOKNEU
//    (Move); each batch file (WriteBatchFile); the deletion of the list (Finish);
//    Recover's removals. The crash test kills a run at every one of them, and at
//    every write of a file (VOK_CRASH_AT_WRITE), the copies and the database's
//    included.
// 9. One owner. Several workstations, on one machine or on several that share T over
//    a network, may install into T at once. The staging of T (VOKNEU, VOKNEU.TMP,
//    VOKNEU.LST) belongs to one run at a time: the run that holds the named lock
//    "VOKNEU STAGING" (locks.h), taken where every workstation's engine meets for T's
//    database: without a lock setting in the lock file beside it, T\VOKFB.LCK. A run
//    takes it in Begin, and already in Recover when T is not idle, before it looks
//    at or removes anything there; an idle T is left as it is, so that a run that
//    ends before its copy leaves no lock file behind. The run keeps it through the
//    copy, the set-up, the move and the batch files; Finish and Discard give it back,
//    and a run that ends in any other way, killed included, loses it with its
//    process. A second run waits for it (in Recover, or in Begin when T was idle as
//    Recover looked), saying so once on standard error (the screen stays as it is),
//    and a stop signal ends the wait. Holding it, the run looks at T again: what an
//    owner that has ended since left is taken as 5 says, in Begin too, so Recover
//    and Begin never remove a staging whose owner still runs. The stage never
//    removes T\VOKFB.LCK (nor does Recover with an unfinished database): a
//    workstation that opened a new one would no longer meet the others. A run that
//    goes back to field 1 and names another target gives the old target's lock back
//    before it waits for the new one's.
//
// VOKNEU.LST (code page 437 text, CR LF)
//   "VOKNEU 1"       the format
//   "N " path        a move: VOKNEU\path over T\path ("VOKFB.EXE", "HILFE\VOKFB.HLP")
//   "O " name        a deletion: T\name, a program file of the earlier installation
//   "END " count     the number of N and O lines; a list without it is not whole
// A list with any other line, a path that leaves T or names one of 7, or a deletion
// that is no old program file is not whole either: it is never acted on.
#include "installer/stage.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database/engine.h"
#include "installer/installer.h"
#include "installer/record.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/locks.h"
#include "platform/runtime.h"

namespace installer::stage {
namespace {

constexpr std::string_view kFolderName = "VOKNEU";
constexpr std::string_view kListName = "VOKNEU.LST";
constexpr std::string_view kNewListName = "VOKNEU.TMP";
constexpr std::string_view kFormatLine = "VOKNEU 1";
constexpr std::int64_t kFirstBlocksBytes = 3 * 512;  // what DbCreate writes in its unit
// The lock on the staging of a target, taken in the lock file beside its database. The
// engine's names begin with "^", "@" or a digit, or hold a "^"; this one does neither.
constexpr std::string_view kLockName = "VOKNEU STAGING";
constexpr int kLockWaitTicks = 2;  // between two looks for a stop signal

// Program files of an earlier installation. The database "VOKFB." is not among them.
// The message database "VOKFM." goes with its journal, so that no journal of the old
// file meets the new one.
constexpr std::array<std::string_view, 21> kOldFiles = {
    "VOKFB.EXE",    "VOKEDIT.EXE", "VOKKR.EXE", "VOKFB.BLD",    "VOKFB2.BLD", "VOKAD.BLD",
    "VOKFM.",       "VOKFM.JNL",   "FEST.VAF",  "FEST3.VAF",    "SYLK.VAF",   "VOKFBPRT.EXE",
    "VOKFB.HLP",    "VOKFB.MON",   "VOKDRUCK.", "VOKFBINI.EXE", "VERTRIEB.",  "VERTRIEB.EXE",
    "VOKFBECH.BAT", "VOKFB2.MON",  "VOKAD.MON",
};

struct List {
  std::vector<std::string> moves;      // paths below VOKNEU and T
  std::vector<std::string> deletions;  // names in T
};

installer::Staging& Stage() {
  return installer::state.staging;
}

std::string InTarget(std::string_view name) {
  return installer::state.TargetDirectory + "\\" + std::string(name);
}

std::string Staged(std::string_view path) {
  return Folder() + "\\" + std::string(path);
}

// The name without a last "." that stands for no extension ("VOKFM." is VOKFM).
std::string Plain(std::string_view name) {
  std::string upper = cp437::AsciiUpper(name);
  if (upper.ends_with('.')) upper.pop_back();
  return upper;
}

bool Exists(const std::string& dosPath) {
  const bool exists = installer::FileExists(dosPath);
  dos::IoResult();
  return exists;
}

bool FolderExists(const std::string& dosPath) {
  std::vector<dos::FoundFile> files;
  const bool exists = dos::FindFiles(dosPath, files);
  dos::IoResult();
  return exists;
}

// The folders on the way to `path` below `base`, made where missing; with the
// durability setting each new one's entry is committed in the folder that holds it.
void MakeFolders(const std::string& base, std::string_view path) {
  std::string parent = base;
  for (std::size_t slash = path.find('\\'); slash != std::string_view::npos;
       slash = path.find('\\', slash + 1)) {
    const std::string folder = base + "\\" + std::string(path.substr(0, slash));
    if (dos::MkDir(folder) && dos::DurableWrites()) dos::CommitDirectory(parent);
    dos::IoResult();
    parent = folder;
  }
}

bool RemoveFolder() {
  const bool removed = dos::RemoveTree(Folder());
  dos::IoResult();
  return removed;
}

void Remove(std::string_view name) {
  dos::Erase(InTarget(name));
  dos::IoResult();
}

// ---- The list of moves --------------------------------------------------------------

// A path that a move must never take: the database, its journal and lock file, the
// stage's own.
bool Forbidden(std::string_view path) {
  const std::string name = Plain(path);
  if (name == "VOKFB" || name == "VOKFB.JNL" || name == "VOKFB.LCK" || name == kListName ||
      name == kNewListName || name == kFolderName ||
      name.starts_with(std::string(kFolderName) + "\\")) {
    return true;
  }
  return installer::ForbiddenInTarget(path) != installer::CopyCause::kNone;
}

// Every file the staging folder holds, and the old program files it does not bring.
bool MakeList(List& list) {
  std::vector<dos::FoundFile> files;
  const bool found = dos::FindFiles(Folder(), files, true);
  dos::IoResult();
  if (!found) {
    Stage().problem = "the staging folder " + Folder() + " cannot be read";
    return false;
  }
  for (const dos::FoundFile& f : files) {
    if (Forbidden(f.name)) {
      Stage().problem = "the distribution's file " + f.name +
                        " would replace the database or a file of the installation's own";
      return false;
    }
    list.moves.push_back(f.name);
  }
  for (std::string_view old : kOldFiles) {
    const bool brought = std::any_of(list.moves.begin(), list.moves.end(),
                                     [&](const std::string& m) { return Plain(m) == Plain(old); });
    if (!brought) list.deletions.emplace_back(old);
  }
  return true;
}

std::string ListText(const List& list) {
  std::string text = std::string(kFormatLine) + "\r\n";
  for (const std::string& m : list.moves) text += "N " + m + "\r\n";
  for (const std::string& d : list.deletions) text += "O " + d + "\r\n";
  return text + "END " + std::to_string(list.moves.size() + list.deletions.size()) + "\r\n";
}

// The staged files and their folders on the disk (with the durability setting).
bool CommitStaged(const List& list) {
  if (!dos::DurableWrites()) return true;
  bool ok = true;
  std::vector<std::string> folders = {Folder()};
  for (const std::string& m : list.moves) {
    dos::File file;
    ok = file.Reset(Staged(m), 1, true) && file.Commit() && ok;
    if (file.IsOpen()) file.Close();
    dos::IoResult();
    if (const std::size_t slash = m.rfind('\\'); slash != std::string::npos) {
      folders.push_back(Staged(m.substr(0, slash)));
    }
  }
  for (const std::string& folder : folders) ok = dos::CommitDirectory(folder) && ok;
  dos::IoResult();
  return ok;
}

// Step e: the list under its new name, then renamed into VOKNEU.LST.
bool WriteList(const List& list) {
  const std::string text = ListText(list);
  dos::File file;
  bool ok = CommitStaged(list) && file.Rewrite(InTarget(kNewListName), 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  ok = ok && file.BlockWrite(std::span(bytes, text.size()), text.size()) == text.size();
  if (ok && dos::DurableWrites()) ok = file.Commit();
  if (file.IsOpen()) ok = file.Close() && ok;
  dos::IoResult();
  dos::CrashPoint();
  ok = ok && dos::Rename(InTarget(kNewListName), InTarget(kListName));
  dos::IoResult();
  if (!ok) Stage().problem = "the list of moves " + InTarget(kListName) + " cannot be written";
  return ok;
}

bool IsOldFile(std::string_view name) {
  return std::any_of(kOldFiles.begin(), kOldFiles.end(),
                     [&](std::string_view old) { return Plain(old) == Plain(name); });
}

// One line of the list into `list`; false for a line that is no move or deletion, or
// one that would reach outside the target, onto the database, or beyond the old files.
bool TakeLine(const std::string& line, List& list) {
  const std::string path = line.size() > 2 ? line.substr(2) : std::string();
  if (line.starts_with("N ") && !path.empty() && !path.ends_with('/') &&
      installer::StaysInside(path) && !Forbidden(path)) {
    list.moves.push_back(path);
    return true;
  }
  if (line.starts_with("O ") && IsOldFile(path)) {
    list.deletions.push_back(path);
    return true;
  }
  return false;
}

// The list VOKNEU.LST holds; false when there is none or it is not whole.
bool ReadList(List& list) {
  dos::TextFile file;
  const bool opened = file.Reset(InTarget(kListName));
  dos::IoResult();
  if (!opened) return false;
  std::string line;
  bool whole = file.ReadLine(line) && line == kFormatLine;
  bool ended = false;
  while (whole && !ended && file.ReadLine(line)) {
    ended = line.starts_with("END ");
    whole = ended ? line == "END " + std::to_string(list.moves.size() + list.deletions.size())
                  : TakeLine(line, list);
  }
  dos::IoResult();
  file.Close();
  dos::IoResult();
  if (whole && ended) return true;
  list = List{};
  return false;
}

bool IsJournal(std::string_view name) {
  return Plain(name).ends_with(".JNL");
}

void Delete(const List& list, bool journals) {
  for (const std::string& name : list.deletions) {
    if (IsJournal(name) != journals || !Exists(InTarget(name))) continue;
    dos::CrashPoint();
    Remove(name);
  }
}

// Step f, and the rest of it after a kill: the old journals go (a new message database
// never meets the journal of the old one), what is still in VOKNEU moves, then the
// other old files go, then VOKNEU.
bool Move(const List& list) {
  Delete(list, true);
  for (const std::string& path : list.moves) {
    if (!Exists(Staged(path))) continue;  // moved already
    dos::CrashPoint();
    MakeFolders(installer::state.TargetDirectory, path);
    const bool moved = dos::Rename(Staged(path), InTarget(path));
    dos::IoResult();
    if (!moved) {
      Stage().problem = "the new file " + path + " cannot be moved into " +
                        installer::state.TargetDirectory + "; the next run completes the move";
      return false;
    }
  }
  Delete(list, false);
  dos::CrashPoint();
  RemoveFolder();
  return true;
}

// A package database that an earlier run began to create and was killed before the
// first unit ended: shorter than the three blocks every database starts with, and no
// database. That run had passed the target's checks, so the file was absent then (a
// database is never cut below its first blocks): it is that run's, and goes with its
// journal, so that the next run creates the database afresh. The lock file beside it
// stays: every workstation meets there, this run's lock on the staging among them.
void RemoveUnfinishedDatabase() {
  const std::string database = InTarget("VOKFB.");
  dos::File file;
  const bool opened = file.Reset(database, 1, true);
  const std::int64_t size = opened ? file.FileSize() : -1;
  if (opened) file.Close();
  dos::IoResult();
  if (size < 0 || size >= kFirstBlocksBytes || db::DbIsDatabase(database)) return;
  record::NoteUnfinished("its database " + database +
                         " was created only in part and is removed; this run creates it anew");
  dos::CrashPoint();
  Remove("VOKFB.JNL");
  Remove("VOKFB.");
}

// What an earlier run left in staging: VOKNEU and a list that never became whole.
void RemoveUnfinished() {
  dos::CrashPoint();
  RemoveFolder();
  Remove(kNewListName);
  Remove(kListName);
}

// Gives the staging of the target this run owns back to the other workstations.
void GiveBack() {
  if (Stage().owned.empty()) return;
  locks::ClearLogicalRecord(kLockName);
  Stage().owned.clear();
}

// Makes this run the owner of the target's staging (note 9): waits while another
// workstation owns it, saying so once on standard error; a stop signal ends the wait.
void Own() {
  const std::string target = cp437::AsciiUpper(installer::state.TargetDirectory);
  if (Stage().owned == target) return;
  GiveBack();
  locks::UseLockFileBeside(InTarget("VOKFB."));
  bool told = false;
  while (!locks::LogLogicalRecord(kLockName, kLockWaitTicks)) {
    runtime::StopIfSignalled();
    if (!told) {
      runtime::ReportOnStandardError("another workstation is installing into " +
                                     installer::state.TargetDirectory +
                                     "; this run waits until it has finished");
      told = true;
    }
  }
  Stage().owned = target;
}

bool Idle() {
  return !FolderExists(Folder()) && !Exists(InTarget(kNewListName)) && !Exists(InTarget(kListName));
}

// Recover's work, done by the owner of the staging.
void RecoverOwned() {
  List list;
  const std::string& target = installer::state.TargetDirectory;
  if (ReadList(list)) {
    const bool placed = !FolderExists(Folder());
    record::NoteUnfinished(
        placed ? "an earlier run in " + target +
                     " ended after its programs were in place, before its batch files were "
                     "written; this run writes them when it completes"
               : "an earlier run in " + target +
                     " ended while it moved its new programs into place; the move is completed");
    if (Move(list)) {
      Remove(kListName);
    } else {
      record::NoteUnfinished(Stage().problem);
    }
    return;
  }
  if (Idle()) return;
  record::NoteUnfinished("an earlier run in " + target +
                         " ended before its copy was complete and ready; the installation "
                         "there is the one before it, and what that run left in " +
                         Folder() + " is removed");
  RemoveUnfinishedDatabase();
  RemoveUnfinished();
}

}  // namespace

std::string Folder() {
  return InTarget(kFolderName);
}

std::string StagedPath(std::string_view entry) {
  return Stage().active ? Staged(entry) : InTarget(entry);
}

std::string WorkingDirectory() {
  return Stage().active ? Folder() : installer::state.TargetDirectory;
}

bool Active() {
  return Stage().active;
}

void Recover() {
  if (Stage().active) return;  // the field-1 sequence after a retry: this run's own staging
  if (Idle()) return;          // nothing to look at: the lock waits for Begin
  Own();
  RecoverOwned();
}

bool Begin() {
  Own();
  RecoverOwned();  // what a run that ended since Recover looked has left
  std::string owned = std::move(Stage().owned);
  Stage() = installer::Staging{};
  Stage().owned = std::move(owned);
  for (std::string_view old : kOldFiles) Stage().hadOldPrograms |= Exists(InTarget(old));
  RemoveUnfinished();
  dos::CrashPoint();
  const bool made = dos::MkDir(Folder());
  dos::IoResult();
  if (!made) {
    Stage().problem = "the staging folder " + Folder() + " cannot be made";
    return false;
  }
  Stage().active = true;
  record::NoteStage("the copy goes into " + Folder() + "; the installation in " +
                    installer::state.TargetDirectory + " stays as it is until all is ready");
  return true;
}

void PrepareEntry(std::string_view entry) {
  if (Stage().active) MakeFolders(Folder(), entry);
}

bool MoveIntoPlace() {
  List list;
  if (!MakeList(list) || !WriteList(list)) return false;
  Stage().listed = true;
  record::NoteStage("ready: " + std::to_string(list.moves.size()) + " files to move into place, " +
                    std::to_string(list.deletions.size()) + " old program files to remove");
  if (!Move(list)) return false;
  record::NoteStage("the new programs are in place");
  return true;
}

void Finish() {
  if (Stage().listed) {
    dos::CrashPoint();
    Remove(kListName);
    record::NoteStage("done");
  }
  GiveBack();
}

void Discard() {
  if (!Stage().active || Stage().listed) return GiveBack();
  Stage().active = false;
  dos::ChDir(installer::state.TargetDirectory);  // out of the folder that goes
  dos::IoResult();
  RemoveFolder();
  Remove(kNewListName);
  record::NoteNothingPlaced();
  record::NoteStage("ended before all was ready: " + Folder() +
                    " is removed, the installation stays as it was");
  GiveBack();
}

bool ReadMoves(std::vector<std::string>& moves, std::vector<std::string>& deletions) {
  List list;
  const bool whole = ReadList(list);
  moves = std::move(list.moves);
  deletions = std::move(list.deletions);
  return whole;
}

bool OwnFile(std::string_view name) {
  const std::string plain = Plain(name);
  return plain == kListName || plain == kNewListName;
}

bool Listed() {
  return Stage().listed;
}

std::string Problem() {
  return Stage().problem;
}

bool HadOldPrograms() {
  return Stage().hadOldPrograms;
}

}  // namespace installer::stage
