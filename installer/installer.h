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

namespace installer {

inline constexpr int kMaxFiles = 50;  // lines of INSTALL.VFB that are stored

struct State {
  std::string StartDirectory;  // string[64]: where the program returns at the end
  std::string SourceDrive;     // "A:": the distribution drive
  bool StartedFromSource = false;
  std::string TargetDirectory = "C:\\VOKFB";  // string[64]; field 1 edits it
  // One entry per configuration line, 1-based (entry 0 unused).
  std::array<std::string, kMaxFiles + 1> FileTable;
  int FileCount = 0;
  std::array<std::int32_t, kMaxFiles + 1> FileChecksum{};
  double TotalSize = 0;
  double CopiedBytes = 0;
  int CurrentFile = 1;
  std::uint8_t DialogState = 0;
  char Answer = ' ';
  char OverwriteAllowed = 'N';
  char ChooseSKR03 = 'N';
  char ChooseSKR04 = 'N';
  char ChooseIKR = 'N';
  char ChooseBalanceStructure = 'N';
  bool TargetChecked = false;
  bool InstallSucceeded = false;
  bool LastCopyOk = true;
  bool ContinuationOpen = false;
  bool PartContinues = false;
  double FreeMegabytes = 0;
  std::string ProgressBar = std::string(20, '\xB1');

  // The configuration line whose file name would leave the target directory (0 =
  // none) and that name; such a configuration is refused as a whole.
  int RefusedLine = 0;
  std::string RefusedPath;
  // `update` instead of `install` (same code base, see the update variant).
  bool IsUpdate = false;
};

extern State state;

// ---- Start-up and end ---------------------------------------------------------------

// The whole program: start-up of the library modules, source search, mask file,
// configuration, dialog, and the return to the start directory. Never returns.
[[noreturn]] void Run();

// Finds the distribution drive and sets SourceDrive, StartedFromSource and the
// default TargetDirectory; ends the program with the start-drive message when the
// installer runs from a diskette drive without being started from the distribution.
// Leaves SourceDrive the current drive.
void FindSource();

// True when the file opens for reading and closes again.
bool FileExists(std::string_view name);

// Reads SourceDrive + "INSTALL.VFB" into FileTable, FileChecksum, FileCount and
// TotalSize. False when the file is missing or unreadable, holds more than 50 lines,
// or names a file outside the target directory (RefusedLine then tells which).
bool ReadConfiguration();

// Takes one configuration line into FileTable slot `slot`. False when its file name
// would leave the target directory (a drive, a leading "\", a ".." component).
bool TakeConfigurationLine(std::string_view line, int slot);

// The dialog's two fields, mask 1 and the form's field count.
void DefineDialogFields();

// Back to StartDirectory, cursor to column 1, row 24, exit code 0.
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

}  // namespace installer
