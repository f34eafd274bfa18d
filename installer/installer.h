// The installer driver of `install` (and, with the update switch, `update`): start-up,
// the distribution drive and its configuration file INSTALL.VFB, the one-form dialog
// with its field-exit state machine, the target-directory checks, copying from the
// diskettes, and the end of the program.
//
// The driver keeps program-wide variables only, all in `installer::state`; the form's
// globals (FieldBase, NextField, ...) belong to the field editor (screen/fields.h),
// the screen's (HighlightAttr, BlankLine, ...) to the screen library (screen/screen.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/set_rules.h"
#include "installer/sha256.h"
#include "platform/dos.h"

namespace installer {

inline constexpr int kMaxFiles = 50;  // lines of INSTALL.VFB that are stored

// The states of the dialog's field-exit state machine and the screen each shows in
// the message area. The numbers are the driver's own.
enum class DialogState : std::uint8_t {
  Start = 0,                   // no screen: nothing settled yet, or the directory passed
  ExistingDatabase = 2,        // the directory already holds a database: overwrite?
  NotEnoughSpace = 3,          // space needed and available
  OtherDrive = 4,              // install on another drive?
  ChartQuestion = 5,           // take a supplied chart of accounts?
  AskSKR03 = 6,                // take SKR03?
  AskSKR04 = 7,                // take SKR04?
  CopyError = 8,               // a file failed to copy: retry?
  AskYear = 9,                 // first bookkeeping year
  AskPrinter = 10,             // another printer than the default?
  Done = 11,                   // closing screen
  Aborted = 12,                // installation aborted
  AskIKR = 13,                 // take IKR?
  AskBalanceStructure = 14,    // load the balance structure?
  kNotADatabase = 15,          // the target's VOKFB is no database: nothing is touched
  DriveMissing = 16,           // the drive does not exist
  CannotCreateDirectory = 17,  // the directory cannot be created
  BadDirectoryName = 18,       // the directory name does not begin with VOKFB
  RetryCopy = 99,              // no screen: copying resumes
};

// Where the copy stands with a file split over two diskettes.
enum class SplitFile : std::uint8_t {
  kNone,              // the next file goes into a new destination
  PartContinues,      // the file being copied is a first part: its destination stays open
  ContinuationOpen,   // a first part is written; its destination waits for the second
  kSecondPart,        // the second part is being copied into that destination
  kSecondPartFailed,  // a try of the second part failed: the next one reopens the
                      // destination at the end of the first part
};

// Why the last copy of a file failed: the copy-error screen, INSTALL.LOG and standard
// error name it.
enum class CopyCause : std::uint8_t {
  kNone,
  kSourceMissing,     // the file is not on the diskette (or in the folder) read from
  kSourceUnreadable,  // the file is there but cannot be opened or read
  kDestination,       // the file cannot be created in the target directory
  kWriteFailed,       // writing or closing it in the target directory failed
  kTargetFull,        // the target drive has no room left
  kByteSum,           // copied whole, but its byte sum is not the configuration's
  kSize,              // copied, but its size is not the one its configuration line gives
  kReplacesDatabase,  // it would replace the package database (never copied)
  kNoRoom,            // the configuration's sizes do not fit beside the old installation
  kNoStaging,         // the staging folder cannot be made in the target directory
  kEngineFile,        // it would take the name of a database's journal (never copied)
};

// The files that mark a host directory as a distribution, the configuration files of
// install and update: the platform makes such a directory drive A.
inline constexpr std::array<std::string_view, 2> kDistributionMarks =
    set_rules::kConfigurationFiles;

// How far this run's staging of the copy has come (stage.h).
struct Staging {
  bool active = false;          // the copy goes into the staging folder
  bool listed = false;          // the list of moves is written: the move is under way
  bool hadOldPrograms = false;  // the target held program files of an earlier installation
  std::string problem;          // why the last step failed
  std::string owned;            // the target whose staging this run owns ("" none)
};

struct State {
  std::string StartDirectory;  // string[64]: where the program returns at the end
  std::string SourceDrive;     // "A:": the distribution drive
  // What the copy puts in front of a file name to read it from the distribution:
  // SourceDrive, or the folder that held the configuration file when the installer
  // was started there ("C:\DIST\"). The copy runs after the target has become the
  // current directory, so a folder on the target's drive has to be named in full.
  std::string SourcePath;
  bool StartedFromSource = false;
  std::string TargetDirectory = "C:\\VOKFB";  // string[64]; field 1 edits it
  // One entry per configuration line, 1-based (entry 0 unused).
  std::array<std::string, kMaxFiles + 1> FileTable;
  int FileCount = 0;
  std::array<std::int32_t, kMaxFiles + 1> FileChecksum{};
  double TotalSize = 0;
  double CopiedBytes = 0;
  int CurrentFile = 1;
  installer::DialogState DialogState = installer::DialogState::Start;
  char Answer = ' ';
  char OverwriteAllowed = 'N';
  char ChooseSKR03 = 'N';
  char ChooseSKR04 = 'N';
  char ChooseIKR = 'N';
  char ChooseBalanceStructure = 'N';
  // The chart to load: 3 SKR03, 4 SKR04, 5 IKR; it keeps its value when no chart is
  // chosen.
  std::uint8_t ChartNumber = 0;
  bool TargetChecked = false;
  bool InstallSucceeded = false;
  bool LastCopyOk = true;
  double FreeMegabytes = 0;
  std::string ProgressBar = std::string(20, '\xB1');

  // The configuration line whose file name would leave the target directory (0 =
  // none) and that name; such a configuration is refused as a whole.
  int RefusedLine = 0;
  std::string RefusedPath;
  // `update` instead of `install` (same code base, see the update variant).
  bool IsUpdate = false;

  // The copy: the destination file, still open between the two parts of a split
  // file, the byte sum of what was written to it, and the copy buffers, which the
  // digest of a block reads on the worker thread while the next block is copied.
  dos::File destination;
  std::int32_t runningSum = 0;
  std::array<std::vector<std::uint8_t>, 4> copyBuffers;
  // The SHA-256 of what was written to the destination, and of its first part where a
  // second part began; for a file verified whole, its digest and the stamp its file had
  // then, so that INSTALL.SHA need not read it again while it stays as it was.
  sha256::Context digest;
  sha256::Context continuationDigest;
  std::string copiedDigest;
  dos::File::Stamp copiedStamp;
  // The size that each file line gives (0 when it gives none): a file copied whole,
  // or a split file after its last part, must end with exactly that many bytes.
  std::array<double, kMaxFiles + 1> fileSizes{};
  // A split file: how far its copy is, and where its second part began in the
  // destination with the byte sum there, so that a failed second part can be tried
  // again on its own.
  SplitFile splitFile = SplitFile::kNone;
  std::int64_t continuationStart = 0;
  std::int32_t continuationSum = 0;
  // The directories the target check created, in order (full DOS paths).
  std::vector<std::string> createdDirectories;
  // Why the last CopyFile failed, with the I/O result that told it (0 when none did).
  installer::Staging staging;
  CopyCause copyCause = CopyCause::kNone;
  int copyIoResult = 0;
};

extern State state;

// ---- Start-up and end ---------------------------------------------------------------

// The whole program: start-up of the library modules, source search, mask file,
// configuration, dialog, and the return to the start directory. Never returns.
[[noreturn]] void Run();

// Finds the distribution drive and sets SourceDrive, SourcePath, StartedFromSource
// and the default TargetDirectory; ends the program with the start-drive message
// when the installer runs from a diskette drive without being started from the
// distribution, which is on SourceDrive (without one, the run ends later with the
// message that none was found). Leaves SourceDrive the current drive.
void FindSource();

// True when the file opens for reading and closes again.
bool FileExists(std::string_view name);

// SourceDrive + "INSTALL.VFB", or "update.VFB" for the update.
std::string ConfigurationName();

// Reads the configuration file into FileTable, FileChecksum, FileCount and
// TotalSize. False when the file is missing or unreadable, holds more than 50 lines,
// or names a file outside the target directory (RefusedLine then tells which).
bool ReadConfiguration();

// A file name of the configuration must stay inside the target directory (and, read
// from the distribution, inside the source drive): no drive, no root, no "..". A
// trailing split mark "/" is allowed.
bool StaysInside(std::string_view path);

// Takes one configuration line into FileTable slot `slot`. False when its file name
// would leave the target directory (a drive, a leading "\", a ".." component).
bool TakeConfigurationLine(std::string_view line, int slot);

// The dialog's two fields, mask 1 and the form's field count.
void DefineDialogFields();

// Back to StartDirectory, cursor to column 1, row 24, and the end with the result of
// the run as exit status (record.h), after the record of the run is closed.
[[noreturn]] void EndProgram();

// ---- Dialog -------------------------------------------------------------------------

// The form loop over the two fields.
void RunDialog();
// The field-exit handler: called with CurrentField 0 before the first edit and after
// every accepted edit.
void FieldExit();
// Blanks the message area, rows 12 to 18 from column 5, in HighlightAttr.
void ClearMessageRows();
// SourceDrive at column 57, row 6.
void ShowSourceDrive();
// Clears the message area and draws the screen of the current DialogState, placing
// field 2 where its question wants the answer.
void ShowStateScreen();
// Megabytes the installation needs on the target drive.
double SpaceNeeded();

// ---- Target directory ---------------------------------------------------------------

// Tests the typed directory and creates it where needed: DialogState Start (and
// TargetChecked, with the directory current), DriveMissing, CannotCreateDirectory
// (cannot be created or written) or BadDirectoryName (not beginning with VOKFB).
void CheckTarget(std::string_view directory);
// True when the target directory holds the package database "VOKFB." with anything
// in it (an empty file holds nobody's books).
bool HasDatabase();
// Whether a file of the distribution placed as `entry` into the target directory would
// become the package database there (kReplacesDatabase; also on a fresh installation,
// where the set-up creates it) or a file the engine keeps beside it or beside the
// message database, their journals (kEngineFile); kNone for any other file. Such a file
// is never placed. Host paths are compared, so another spelling of the name or a link
// that leads there counts as well.
CopyCause ForbiddenInTarget(std::string_view entry);
// Free space of the target drive in megabytes.
double FreeMegabytes();

// ---- Copy, decompression, batch files -----------------------------------------------

// Copies the distribution from CurrentFile on into the staging folder (stage.h),
// where the old installation has room for it; a failure leaves DialogState CopyError
// with its question.
void CopyAll();
// Copies one file, or one part of a split file, and verifies its byte sum.
bool CopyFile(const std::string& source, const std::string& destination);
// Notes why the copy of the current file failed, with the I/O result that told it (0
// when none did). Returns false, for the failing paths of CopyFile.
bool CopyFailed(CopyCause cause, int ioResult = 0);
// Free bytes of the target drive (-1 for an absent drive).
double FreeBytes();
// The cause of the last failed copy as the copy-error screen's row (code page 437), and
// in English for INSTALL.LOG and standard error.
std::string CopyCauseRow();
std::string CopyCauseText();
// Asks for the diskette of the diskette line CurrentFile and steps past it.
void AskForDiskette();
// Runs the decompression program in stage::WorkingDirectory, then drops the distributor
// text when the version file says so. False when the program could not start or
// ended with a status other than 0; true also when there is none to run.
bool Decompress();
// False when the printer set-up program could not start or ended with a status other
// than 0; true also when its directory (where Decompress runs) cannot be entered.
bool RunPrinterSetup();
// The start batch file and its two variants, MONO.BAT and COLOR.BAT, in the start
// directory.
void WriteBatchFiles();
// "VOKFB.bat" for the target C:\VOKFB: the last component of the target + ".bat".
std::string StartBatchName();
// The start batch name without its extension: what the user types to start.
std::string StartCommand();

// ---- Database -----------------------------------------------------------------------

// Writes the parameter record and loads the chosen chart (target directory current).
void SetUpDatabase();
// The German standard VAT rate of the fiscal year `year`, as the two digits of the
// parameter record: two-digit years 80 to 99 are 19xx, 00 to 79 20xx (a value above
// 99 counts from 1900, as stored dates do).
std::string StandardVatRate(std::uint8_t year);
// Replaces the first parameter record in key order by the one of this installation
// (year CurrentYear); fields it does not set keep their old values. Returns the
// Status of the search for the old record: 0 when one was replaced.
// `written`, when given, tells whether the new record was stored.
std::uint8_t WriteParameterRecord(bool* written = nullptr);

}  // namespace installer
