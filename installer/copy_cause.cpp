// Why a file of the distribution could not be copied: the copy notes the cause where
// it fails, and the copy-error screen, INSTALL.LOG and standard error say it, each in
// its own words.
#include <cmath>
#include <string>

#include "installer/installer.h"
#include "installer/stage.h"
#include "platform/dos.h"

namespace installer {
namespace {

// The target drive counts as full when less than a copy buffer is left on it.
constexpr std::int64_t kFullBelowBytes = 8192;

// CurrentFile must be a valid index into FileTable: the access is not range-checked.
const std::string& Entry() {
  return state.FileTable[static_cast<std::size_t>(state.CurrentFile)];
}

// A bare drive such as "A:" has two characters and counts as a diskette; anything longer, such as
// "C:\VOK\", counts as a folder. The wording of both messages depends on this.
bool ReadsFromFolder() {
  return state.SourcePath.size() > 2;
}

bool TargetDriveFull() {
  // The drive letter is taken only from a path like "C:\VOKFB"; a path without a colon in second
  // place passes '\0' instead.
  const char drive = state.TargetDirectory.size() >= 2 && state.TargetDirectory[1] == ':'
                         ? state.TargetDirectory.front()
                         : '\0';
  const std::int64_t free = dos::DiskFree(drive);
  // The result is dropped here. The copy's own I/O result reached CopyFailed as a parameter, so
  // this query cannot replace it.
  dos::IoResult();
  // A negative figure does not count as full, so the cause then stays a plain write error. 8191
  // bytes free is full, 8192 is not.
  return free >= 0 && free < kFullBelowBytes;
}

// " (disk read error)" for the I/O result noted, "" when none was.
std::string IoDetail() {
  // Callers append the detail unconditionally, so it brings its own leading blank and vanishes
  // entirely for 0.
  if (state.copyIoResult == 0) return {};
  return " (" + std::string(dos::IoErrorText(state.copyIoResult)) + ")";
}

// The size that the configuration line of the current file gives.
std::string SizeText() {
  const double size = state.fileSizes[static_cast<std::size_t>(state.CurrentFile)];
  // Whole sizes print without decimals: 1234 gives "1234", where to_string on the double would
  // give "1234.000000". The upper bound keeps the cast within 64 bits; negative or fractional
  // sizes take the fallback below.
  if (size == std::floor(size) && size >= 0 && size < 1e15) {
    return std::to_string(static_cast<std::int64_t>(size));
  }
  return std::to_string(size);
}

}  // namespace

// Returns false in every case, so a failing copy step can note its cause and report failure in one
// return statement.
bool CopyFailed(CopyCause cause, int ioResult) {
  // Free space is measured at the moment of failure, and only a write error can turn into a full
  // drive; the other causes are stored as given.
  if (cause == CopyCause::kWriteFailed && TargetDriveFull()) cause = CopyCause::kTargetFull;
  state.copyCause = cause;
  state.copyIoResult = ioResult;
  return false;
}

std::string CopyCauseRow() {
  switch (state.copyCause) {
    case CopyCause::kSourceMissing:
      if (ReadsFromFolder()) return " Die Datei fehlt im Verzeichnis " + state.SourcePath + ".";
      return " Die Datei fehlt auf der Diskette in " + state.SourceDrive + " (falsche Diskette?).";
    case CopyCause::kSourceUnreadable:
      if (ReadsFromFolder()) return " Die Datei kann nicht gelesen werden.";
      return " Die Datei kann von der Diskette in " + state.SourceDrive + " nicht gelesen werden.";
    case CopyCause::kDestination:
      return " Die Datei kann im Installationsverzeichnis nicht angelegt werden.";
    case CopyCause::kWriteFailed:
      return " Beim Schreiben in das Installationsverzeichnis trat ein Fehler auf.";
    case CopyCause::kTargetFull:
      return " Auf dem Ziellaufwerk ist kein Platz mehr frei.";
    case CopyCause::kByteSum:
      // The literal is split because a hex escape takes in every hex digit after it: the "f" of
      // "fsumme" would otherwise become part of \x81.
      return " Die Pr\x81"
             "fsumme stimmt nicht: die Datei ist besch\x84"
             "digt.";
    case CopyCause::kSize:
      return " Die Gr\x94\xE1"
             "e stimmt nicht: die Datei ist besch\x84"
             "digt.";
    case CopyCause::kReplacesDatabase:
      return " Die Datei w\x81rde die vorhandene Datenbank \x81"
             "berschreiben.";
    case CopyCause::kNoRoom:
      return " Kein Platz f\x81r die neuen Dateien neben der bisherigen Installation.";
    case CopyCause::kNoStaging:
      return " Das Verzeichnis VOKNEU kann nicht angelegt werden.";
    case CopyCause::kEngineFile:
      return " Die Datei h\x84tte den Namen des Journals einer Datenbank.";
    case CopyCause::kNone:
      break;
  }
  return {};
}

// Yields a fragment without a final full stop, since ActOnAnswer sets it between "failed: " and ";
// the copy was given up".
std::string CopyCauseText() {
  // No separator is inserted, so a folder in SourcePath must end with its own backslash; the
  // target path below gets one. Both are built before the switch, so CurrentFile must be valid for
  // every cause.
  const std::string from = state.SourcePath + Entry();
  const std::string to = state.TargetDirectory + "\\" + Entry();
  switch (state.copyCause) {
    case CopyCause::kSourceMissing:
      return from + " is missing" + IoDetail() +
             (ReadsFromFolder() ? std::string()
                                : ": a wrong diskette in " + state.SourceDrive + "?");
    case CopyCause::kSourceUnreadable:
      return from + " cannot be read" + IoDetail();
    case CopyCause::kDestination:
      return to + " cannot be created" + IoDetail();
    case CopyCause::kWriteFailed:
      return "writing " + to + " failed" + IoDetail();
    case CopyCause::kTargetFull:
      return "the target drive is full while writing " + to;
    case CopyCause::kByteSum:
      // Sums as the bytes add up, 0 to 2^32 - 1 (the configuration may write them signed).
      return "byte sum " + std::to_string(static_cast<std::uint32_t>(state.runningSum)) +
             ", the configuration expects " +
             std::to_string(static_cast<std::uint32_t>(
                 state.FileChecksum[static_cast<std::size_t>(state.CurrentFile)])) +
             ": the file is damaged or of another version";
    case CopyCause::kSize:
      return "its size is not the " + SizeText() +
             " bytes that the configuration gives: the file is damaged or of another version";
    case CopyCause::kReplacesDatabase:
      return "it would replace the database";
    case CopyCause::kNoRoom:
      // Free space is queried when the text is built, not when the cause was noted, so the figure
      // can differ from the one at the failure. With a TotalSize of 500000 and 120000 bytes
      // copied, the need reads 380000.
      return "the target drive has " + std::to_string(static_cast<long long>(FreeBytes())) +
             " bytes free, the files still to copy need " +
             std::to_string(static_cast<long long>(state.TotalSize - state.CopiedBytes)) +
             " beside the installation there";
    case CopyCause::kNoStaging:
      return stage::Problem();
    case CopyCause::kEngineFile:
      return "it would take the name of a database's journal";
    case CopyCause::kNone:
      break;
  }
  return {};
}

}  // namespace installer
