// The installation dialog: one form of two fields, the installation directory and a
// one-character answer that every question re-uses at its own place. The field-exit
// handler is a state machine over DialogState; each state has its screen in the
// message area, rows 12 to 18.
#include <string>

#include "database/engine.h"
#include "format/picture.h"
#include "format/settings.h"
#include "installer/installer.h"
#include "installer/record.h"
#include "installer/stage.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace installer {
namespace {

constexpr std::size_t kDirectoryLength = 64;
constexpr std::uint8_t kChoiceType = 4;  // J/N, checked against "YJN"
constexpr std::uint8_t kTextType = 2;    // text, may be empty
constexpr std::uint8_t kYearType = 10;   // whole number, required

// How the field editor's last InputField ended (FieldExitKey), as the dialog reads
// it. Which keys are these exit keys is the mask file's key table.
enum ExitKey : std::uint8_t {
  kAccepted = 0,
  kLeaveForm = 2,
  kPreviousField = 3,
  kFirstField = 4,
  kFinishForm = 5,     // ends the form as kLeaveForm does
  kConfirmLeave = 11,  // message 1; pressed again on the answer field, ends the form
};

// Text in the highlight attribute at column, row (as screen::PutText takes them).
void Put(const std::string& text, int column, int row) {
  screen::PutText(text, column, row, screen::state.HighlightAttr);
}
// A line of the message area (rows 12 to 18), from column 5.
void Say(const std::string& text, int row) {
  Put(text, 5, row);
}

// Moves the answer field to where the current question wants it.
void PlaceAnswer(std::uint8_t row, std::uint8_t column, std::uint8_t type,
                 std::uint8_t length = 1) {
  fields::DefineField(2, row, column, length, type);
}

void ShowChartQuestion(const char* chart) {
  Say(std::string(" M\x94"
                  "chten Sie den mitgelieferten Kontenrahmen ") +
          chart,
      12);
  Say(" \x81"
      "bernehmen (J/N): ",
      13);
  PlaceAnswer(13, 24, kChoiceType);
}

void ShowWrongDirectory(const std::string& text) {
  Say(text, 13);
  Say(" Bitte korrigieren Sie Ihre Eingabe!", 15);
  fields::state.NextField = 1;
}

void ShowClosingScreen() {
  record::Settle(record::Result::kDone);
  WriteBatchFiles();
  stage::Finish();
  const char* what = state.IsUpdate ? " Das Update" : " Die Installation";
  Say(std::string(what) + " der VOK Finanzbuchhaltung wurde einwandfrei", 13);
  Say(" abgeschlossen. Sie k\x94nnen die Finanzbuchhaltung mit dem Kommando", 14);
  screen::PutText(StartCommand(), 36, 15, 15);
  Say(" starten", 16);
  state.Answer = ' ';
  fields::state.FormDone = true;
  fields::state.FieldExitKey = kLeaveForm;
}

void ShowSpaceScreen() {
  const double needed = SpaceNeeded();
  Say(std::string(state.IsUpdate ? " Das Update" : " Die Installation") + " ben\x94tigt " +
          format::FormatPicture(needed, "#,###") + " MB freien Speicherplatz auf der Platte!",
      12);
  Say(" Auf dem angegebenen Laufwerk sind nur noch " +
          format::FormatPicture(state.FreeMegabytes, "#,###") + " MB frei.",
      13);
  Say(" Weiter mit ENTER. ", 15);
  PlaceAnswer(15, 24, kTextType, 2);
}

void ShowExistingDatabase() {
  if (state.IsUpdate) {
    Say(" Das Installationsverzeichnis besteht nicht oder "
        "enth\x84lt keine ",
        12);
    Say(" Finanzbuchhaltungsdatenbank. Bitte Update nochmals mit der ", 13);
    Say(" Angabe des richtigen Verzeichnisses versuchen! ", 14);
    Say(" ... Enter dr\x81"
        "cken ... ",
        16);
    PlaceAnswer(16, 76, kTextType);
    return;
  }
  Say(" Das Installationsverzeichnis besteht bereits und "
      "enth\x84lt eine ",
      12);
  Say(" Finanzbuchhaltungsdatenbank. ", 13);
  Say(" M\x94"
      "chten Sie die alte Installation und ihre Daten "
      "\x81"
      "berschreiben? (J/N): ",
      15);
  PlaceAnswer(15, 76, kChoiceType);
}

void ShowPrinterQuestion() {
  if (state.IsUpdate) {
    Say(" M\x94"
        "chten Sie einen anderen Drucker als den",
        13);
    Say(" bereits installierten benutzen? (J/N): ", 14);
  } else {
    Say(" M\x94"
        "chten Sie einen anderen Drucker als den standardm\x84\xE1ig",
        13);
    Say(" bereits vorgesehenen (Epson-kompatiblen) installieren? (J/N): ", 14);
    Say(" Wenn Sie einen Drucker mit Einzelblatteinzug verwenden", 15);
    Say(" m\x94"
        "chten, geben Sie auf jeden Fall ein J ein!",
        16);
  }
  PlaceAnswer(14, 68, kChoiceType);
}

void ShowCopyError() {
  Say(" Beim Kopieren von " + state.FileTable[static_cast<std::size_t>(state.CurrentFile)] +
          " trat ein Fehler auf.",
      12);
  Say(" Soll ein weiterer Versuch unternommen werden? (J/N): ", 13);
  Say(CopyCauseRow(), 15);
  PlaceAnswer(13, 58, kChoiceType);
}

// A step after the copy failed: the new programs stay out of the target (or, when their
// move failed, the next run completes it), so the closing screen and its start batch
// files would promise what is not there.
void ShowNotInstalled(const std::string& what, bool moving = false) {
  ClearMessageRows();
  Say(what, 12);
  if (moving) {
    Say(" Ein neuer Start des Programms bringt die Programme an ihren Platz.", 14);
  } else if (stage::HadOldPrograms()) {
    Say(" Die bisherigen Programme bleiben unver\x84ndert.", 14);
  } else {
    Put(" Die VOK Finanzbuchhaltung ist daher nicht einsatzbereit!", 10, 16);
  }
}

void ShowAborted() {
  Put(state.IsUpdate ? " Das Updateprogramm wurde abgebrochen!"
                     : " Die Installation wurde abgebrochen!",
      20, 14);
  Put(" Die VOK Finanzbuchhaltung ist daher nicht einsatzbereit!", 10, 16);
}

void ShowNoDatabase() {
  Say(" Die Datei VOKFB im Installationsverzeichnis ist keine Datenbank der", 12);
  Say(" Finanzbuchhaltung oder sie ist besch\x84"
      "digt. Sie bleibt unver\x84ndert.",
      13);
  ShowAborted();
}

// ---- Field exit ---------------------------------------------------------------------

void Show(DialogState dialogState) {
  state.DialogState = dialogState;
  ShowStateScreen();
}

// A question in field 2, optionally with its answer filled in beforehand.
void Ask(DialogState dialogState, char prefill = '\0') {
  fields::state.NextField = 2;
  if (prefill != '\0') state.Answer = prefill;
  Show(dialogState);
}

void EndForm() {
  fields::state.FormDone = true;
  fields::state.FieldExitKey = kLeaveForm;
}

// Replaces the old programs by the new ones; false, with the screen that says so,
// when that failed.
bool Moved() {
  if (!stage::Active()) return true;
  messages::CloseMessageDatabase();  // before its file is replaced
  if (stage::MoveIntoPlace()) return true;
  record::Settle(record::Result::kMoveFailed, stage::Problem());
  ShowNotInstalled(" Die neuen Programme konnten nicht an ihren Platz gebracht werden.",
                   stage::Listed());
  return false;
}

// The printer answer: the decompression always, the printer set-up on "J" (both where
// the copy went), then the move into place and the closing screen when the
// installation went through. A database set-up that failed does not hold the move up:
// the database is changed in place, and its result stands.
void AfterPrinterQuestion() {
  // The decompression clears the screen for the programs' output; the closing screen
  // is the whole mask again, as every question before it, so that the last screen,
  // printed into the terminal at the end, is whole.
  screen::ScreenImage mask{};
  screen::SaveScreenImage(mask);
  const bool unpacked = Decompress();
  runtime::StopIfSignalled();
  if (!unpacked) {
    record::Settle(record::Result::kProgramFailed, "the decompression with VOK.EXE failed");
  }
  const bool printed = state.Answer != 'J' || RunPrinterSetup();
  if (!printed) {
    record::Settle(record::Result::kProgramFailed, "the printer set-up vokfbprt.exe failed");
  }
  dos::ChDir(state.TargetDirectory);  // where the dialog finds its message database
  dos::IoResult();
  runtime::StopIfSignalled();
  if (!unpacked || !printed) {
    state.InstallSucceeded = false;
    ShowNotInstalled(unpacked ? " Bei der Druckeranpassung mit VOKFBPRT.EXE trat ein Fehler auf."
                              : " Bei der Dekomprimierung der Programme mit VOK.EXE trat ein "
                                "Fehler auf.");
    EndForm();
  } else if (state.InstallSucceeded && Moved()) {
    screen::ShowScreenImage(mask);
    record::NoteDecompressed();
    Ask(DialogState::Done);
  } else {
    state.InstallSucceeded = false;
    EndForm();
  }
}

// Acts on an accepted answer in field 2. True when the field-1 sequence follows.
bool ActOnAnswer() {
  const char answer = state.Answer;
  switch (state.DialogState) {
    case DialogState::ExistingDatabase:
      if (state.IsUpdate) {
        record::Settle(record::Result::kNoInstallation,
                       "no package database VOKFB in " + state.TargetDirectory);
        Ask(DialogState::Aborted);
      } else if (answer == 'N') {
        record::Settle(record::Result::kDeclined);
        Ask(DialogState::AskPrinter);  // the existing installation stays; only the printer step
                                       // follows
      } else {
        state.DialogState = DialogState::Start;
        state.OverwriteAllowed = answer;
        return true;
      }
      return false;
    case DialogState::NotEnoughSpace:
      if (state.IsUpdate) record::Settle(record::Result::kNoSpace);
      Ask(state.IsUpdate ? DialogState::Aborted : DialogState::OtherDrive);
      return false;
    case DialogState::OtherDrive:
      if (answer == 'J') {
        state.DialogState = DialogState::Start;
        fields::state.NextField = 1;
        state.TargetChecked = false;
      } else {
        record::Settle(record::Result::kNoSpace);
        EndForm();
      }
      return false;
    case DialogState::ChartQuestion:
      if (answer != 'J') return true;
      Ask(DialogState::AskSKR03);
      return false;
    case DialogState::AskSKR03:
    case DialogState::AskSKR04: {
      const bool skr03 = state.DialogState == DialogState::AskSKR03;
      if (answer == 'N') {
        Ask(skr03 ? DialogState::AskSKR04 : DialogState::AskIKR, 'J');
        return false;
      }
      (skr03 ? state.ChooseSKR03 : state.ChooseSKR04) = answer;
      Ask(DialogState::AskBalanceStructure, 'J');
      return false;
    }
    case DialogState::AskIKR:
      state.ChooseIKR = answer;
      if (state.ChooseIKR != 'J') return true;
      Ask(DialogState::AskBalanceStructure, 'J');
      return false;
    case DialogState::AskBalanceStructure:
      state.ChooseBalanceStructure = answer;
      return true;
    case DialogState::CopyError:
      if (answer == 'N') {
        record::Settle(record::Result::kCopyGivenUp,
                       "copying " + state.FileTable[static_cast<std::size_t>(state.CurrentFile)] +
                           " failed: " + CopyCauseText() + "; the copy was given up");
        EndForm();
        state.InstallSucceeded = false;
        Show(DialogState::Aborted);
        return false;
      }
      state.LastCopyOk = true;
      state.DialogState = DialogState::RetryCopy;
      state.OverwriteAllowed = 'J';
      return true;
    case DialogState::AskYear:
      settings::SetCurrentYear(static_cast<std::uint8_t>(fields::state.NumberValue));
      state.Answer = ' ';
      PlaceAnswer(12, 72, kYearType, 1);
      return true;
    case DialogState::AskPrinter:
      AfterPrinterQuestion();
      return false;
    case DialogState::Done:
      EndForm();
      return false;
    case DialogState::Aborted:
      // Only the update shows the aborted screen with the form still running.
      if (state.IsUpdate) EndForm();
      return false;
    default:
      return false;
  }
}

// A file VOKFB. in the target that is no database: nothing is copied or written, the
// file stays as it is, and the program ends. It is looked at as the engine sees it: a
// change that a killed run left unfinished is undone first, and when that leaves the
// file empty (the run was creating the database) the database is created there.
bool RefusedDatabase() {
  if (!HasDatabase() || db::DbIsDatabase(state.TargetDirectory + "\\VOKFB.")) return false;
  if (!HasDatabase()) return false;
  record::Settle(record::Result::kDatabaseFailed,
                 "the file VOKFB in " + state.TargetDirectory +
                     " is no package database; it is left as it is");
  EndForm();
  state.InstallSucceeded = false;
  Show(DialogState::kNotADatabase);
  return true;
}

// The states in which the field-1 sequence only shows their screen again: the
// directory check's three outcomes that send the user back to field 1, and a VOKFB
// that is no database.
bool OnlyShowsItsScreen() {
  switch (state.DialogState) {
    case DialogState::DriveMissing:
    case DialogState::CannotCreateDirectory:
    case DialogState::BadDirectoryName:
    case DialogState::kNotADatabase:
      return true;
    default:
      return false;
  }
}

// The checks and questions that follow an accepted directory, in their order. Install
// asks about an existing database; update insists on one.
void FieldOneSequence() {
  // Field 1 hands over its text padded to the field length. It is trimmed also when the
  // directory was checked before (the user came back to field 1), since the copy and
  // the batch files build their paths from it.
  state.TargetDirectory = text::TrimBlanks(state.TargetDirectory);
  if (!state.TargetChecked) CheckTarget(state.TargetDirectory);
  if (OnlyShowsItsScreen()) return ShowStateScreen();
  stage::Recover();  // before the database test: an unfinished run may have begun it
  if (RefusedDatabase()) return;
  if (state.IsUpdate ? !HasDatabase() : HasDatabase() && state.OverwriteAllowed == 'N') {
    return Show(DialogState::ExistingDatabase);
  }
  state.FreeMegabytes = FreeMegabytes();
  if (state.FreeMegabytes < SpaceNeeded() && state.OverwriteAllowed == 'N') {
    return Show(DialogState::NotEnoughSpace);
  }
  if (!state.IsUpdate && state.DialogState == DialogState::Start) {
    return Ask(DialogState::ChartQuestion);
  }
  if (settings::state.CurrentYear == 0) {
    fields::state.NumberValue = 0;
    return Ask(DialogState::AskYear);
  }
  if (fields::state.FormDone) return;
  record::NoteCopyBegins();
  CopyAll();
  if (state.DialogState != DialogState::CopyError) {
    dos::ChDir(state.TargetDirectory);
    dos::IoResult();
    SetUpDatabase();
    Ask(DialogState::AskPrinter);
    state.ChooseSKR03 = state.ChooseSKR04 = state.ChooseIKR = 'N';
  }
}

// ---- Form loop ----------------------------------------------------------------------

std::string EditBuffer() {
  return fields::state.CurrentField == 1 ? state.TargetDirectory : std::string(1, state.Answer);
}

void EditCurrentField(std::string& buffer) {
  const fields::FieldEntry& f = fields::state.table[fields::state.CurrentField];
  fields::InputField(buffer, fields::state.NumberValue, static_cast<std::uint8_t>(f.row),
                     static_cast<std::uint8_t>(f.column), static_cast<std::uint8_t>(f.length),
                     f.fieldType);
}

// The field shows its stored value again: what was typed before the exit key is gone.
void ShowFieldAgain() {
  const fields::FieldEntry& f = fields::state.table[fields::state.CurrentField];
  std::string shown = EditBuffer();
  if (f.fieldType > 8) shown = text::AmountText(fields::state.NumberValue, f.fieldType);
  screen::PutText(text::PadText(shown, static_cast<std::uint8_t>(f.length)), f.column, f.row, 0);
}

void HandleExitKey(std::string& buffer) {
  auto& f = fields::state;
  ShowFieldAgain();
  if (f.FieldExitKey == kConfirmLeave && f.CurrentField > 1) {
    messages::ShowError(1);
    buffer = EditBuffer();
    EditCurrentField(buffer);
    if (f.FieldExitKey == kConfirmLeave) {
      f.FormDone = true;
      return;
    }
    if (f.FieldExitKey == kAccepted) return;
    ShowFieldAgain();
  }
  switch (f.FieldExitKey) {
    case kLeaveForm:
    case kFinishForm:
      f.FormDone = true;
      break;
    case kPreviousField:
      f.FieldBase = f.FieldBase > 1 ? f.FieldBase - 1 : 1;
      break;
    case kFirstField:
      f.FieldBase = 1;
      break;
    default:
      messages::ShowError(11);
  }
}

void StoreEditBuffer(const std::string& buffer) {
  if (fields::state.CurrentField == 1) {
    state.TargetDirectory = buffer.substr(0, kDirectoryLength);
  } else {
    state.Answer = buffer.empty() ? ' ' : buffer[0];
  }
}

// Edits the current field until it is accepted or the form ends; runs FieldExit on an
// accepted field.
void EditUntilSettled() {
  auto& f = fields::state;
  for (;;) {
    fields::SelectCurrentField();
    std::string buffer = EditBuffer();
    EditCurrentField(buffer);
    if (f.FieldExitKey != kAccepted) {
      HandleExitKey(buffer);
      if (f.FieldExitKey != kAccepted) {
        if (f.FormDone || f.NextField != 0) return;
        continue;
      }
    }
    StoreEditBuffer(buffer);
    record::NoteAnswer();
    FieldExit();
    if (f.FormDone || !f.InputError) return;
  }
}

}  // namespace

double SpaceNeeded() {
  return state.IsUpdate ? 1 : 2;
}

std::string StartCommand() {
  std::string name = StartBatchName();
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot, 4);
  return name;
}

void ClearMessageRows() {
  const std::string blanks = screen::state.BlankLine.substr(0, 72);
  for (int row = 12; row <= 18; ++row) {
    screen::PutText(blanks, 5, row, screen::state.HighlightAttr);
  }
}

void ShowSourceDrive() {
  screen::PutText(state.SourceDrive, 57, 6, 7);
}

void ShowStateScreen() {
  ClearMessageRows();
  switch (state.DialogState) {
    case DialogState::ExistingDatabase:
      return ShowExistingDatabase();
    case DialogState::NotEnoughSpace:
      return ShowSpaceScreen();
    case DialogState::OtherDrive:
      Say(" Wollen Sie die Finanzbuchhaltung auf einem anderen ", 12);
      Say(" Plattenlaufwerk installieren? (J/N): ", 13);
      return PlaceAnswer(13, 43, kChoiceType);
    case DialogState::ChartQuestion:
      Say(" M\x94"
          "chten Sie einen mitgelieferten Kontenrahmen (Konten,  ",
          12);
      Say(" Buchungscodes, Bilanzstruktur) \x81"
          "bernehmen (J/N): ",
          13);
      return PlaceAnswer(13, 56, kChoiceType);
    case DialogState::AskSKR03:
      return ShowChartQuestion("SKR03  ");
    case DialogState::AskSKR04:
      return ShowChartQuestion("SKR04  ");
    case DialogState::AskIKR:
      return ShowChartQuestion("IKR    ");
    case DialogState::AskBalanceStructure:
      Say(" Soll die Struktur f\x81r Summen- u. Saldenlisten, GUV ", 12);
      Say(" und Bilanz geladen werden (J/N): ", 13);
      return PlaceAnswer(13, 38, kChoiceType);
    case DialogState::CopyError:
      return ShowCopyError();
    case DialogState::AskYear:
      Say(" F\x81r welches Jahr m\x94"
          "chten Sie mit der "
          "Finanzbuchhaltung beginnen?: ",
          12);
      return PlaceAnswer(12, 72, kYearType, 2);
    case DialogState::AskPrinter:
      return ShowPrinterQuestion();
    case DialogState::Done:
      return ShowClosingScreen();
    case DialogState::Aborted:
      return ShowAborted();
    case DialogState::kNotADatabase:
      return ShowNoDatabase();
    case DialogState::DriveMissing:
      return ShowWrongDirectory(" Das angegebene Laufwerk " + state.TargetDirectory.substr(0, 2) +
                                " existiert nicht!");
    case DialogState::CannotCreateDirectory:
      return ShowWrongDirectory(" Das angegebene Verzeichnis kann nicht angelegt werden");
    case DialogState::BadDirectoryName:
      return ShowWrongDirectory(" Der Verzeichnisname mu\xE1 mit VOKFB anfangen!");
    default:
      return;
  }
}

void FieldExit() {
  auto& f = fields::state;
  if (f.CurrentField == 0) screen::CloseMaskFile();
  if (f.CurrentField == 2 && ActOnAnswer()) f.CurrentField = 1;
  if (f.CurrentField == 1) FieldOneSequence();
  if (f.FieldBase == f.FieldCount && f.NextField > f.FieldCount) f.NextField = f.FieldCount;
}

void RunDialog() {
  auto& f = fields::state;
  f.SkipInput = false;
  f.FormDone = false;
  f.FieldBase = 0;
  fields::SelectCurrentField();
  if (screen::state.ShownMask != screen::state.WantedMask) {
    screen::ShowMask();
  } else if (screen::state.MaskRecord > 0) {
    screen::RestoreTopScreen();
  }
  FieldExit();
  ShowSourceDrive();
  if (f.FieldCount == 0) f.FormDone = true;
  while (!f.FormDone) {
    if (f.NextField != 0) {
      f.FieldBase = f.NextField;
      f.NextField = 0;
    } else {
      ++f.FieldBase;
    }
    EditUntilSettled();
    ShowSourceDrive();
    if (f.FormDone) break;
    if (f.FieldBase >= f.FieldCount && f.NextField == 0) break;
  }
}

}  // namespace installer
