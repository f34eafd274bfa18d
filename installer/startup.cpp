// Start-up and end of the installer: the order in which the library modules start,
// the search for the distribution drive, the default target directory, the mask file
// and the configuration file, and the one way the program ends.
#include <string>
#include <string_view>

#include "database/engine.h"
#include "format/settings.h"
#include "installer/answers.h"
#include "installer/installer.h"
#include "installer/record.h"
#include "installer/stage.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace installer {

State state;

namespace {

constexpr std::size_t kPathLength = 64;  // StartDirectory and TargetDirectory

char DriveLetter(std::string_view drive) {
  return drive.empty() ? '\0' : drive.front();
}

// A drive that reports no total size is taken as absent.
bool DriveHasConfiguration(std::string_view drive, std::string_view name) {
  return dos::DiskSize(DriveLetter(drive)) > 0 && FileExists(name);
}

// The installer runs from the diskette drive `startDrive` ("A:") but was not started
// from the distribution there: tell the user where to start it from and end.
[[noreturn]] void ShowStartDriveMessage(const std::string& startDrive) {
  ClearMessageRows();
  screen::ScreenShutdown();
  const std::uint8_t attr = screen::state.HighlightAttr;
  screen::PutText(" Bitte wechseln Sie auf das Plattenlaufwerk und das Verzeichnis,", 6, 12, attr);
  screen::PutText(
      " von dem aus Sie die VOK Finanzbuchhaltung starten m\x94"
      "chten (z.B.: C:)",
      6, 13, attr);
  screen::PutText(
      state.IsUpdate
          ? " Starten Sie dann das Update erneut mit " + state.SourceDrive + "update"
          : " Starten Sie dann die Installation erneut mit " + state.SourceDrive + "INSTALL",
      6, 14, attr);
  console::GotoXY(1, 24);
  runtime::Halt(record::Code(record::Result::kStartDrive),
                "started on the diskette drive " + startDrive +
                    ": change to the hard disk and directory to install into, then start " +
                    state.SourceDrive + (state.IsUpdate ? "update" : "INSTALL") + " again");
}

// No configuration file on any drive looked at: say where it was looked for and how to
// name the distribution's directory, before anything (not even a message database)
// is created.
[[noreturn]] void ShowNoDistribution() {
  const std::string name = state.IsUpdate ? "UPDATE.VFB" : "INSTALL.VFB";
  const std::uint8_t attr = 7;
  screen::PutText(" Die Datei " + name + " wurde auf keinem Laufwerk gefunden.", 6, 12, attr);
  screen::PutText(std::string(" Starten Sie ") +
                      (state.IsUpdate ? "das Update" : "die Installation") +
                      " im Verzeichnis der ersten Diskette oder",
                  6, 13, attr);
  screen::PutText(" nennen Sie es in VOK_DRIVES als Laufwerk A: VOK_DRIVES=A=VERZEICHNIS", 6, 14,
                  attr);
  // The update looks at drives A and B only: it is started on the hard disk.
  record::Settle(record::Result::kNoDistribution,
                 state.IsUpdate ? "no " + name +
                                      " on drive A or drive B: start it on the hard disk with "
                                      "VOK_DRIVES=A=DIR;C=DIR2, DIR the directory that holds " +
                                      name + " and DIR2 the folder that holds the installation"
                                : "no " + name +
                                      " on drive A, drive B or in the current directory: start "
                                      "in the directory of the first diskette, or set "
                                      "VOK_DRIVES=A=DIR;C=DIR with DIR the directory that "
                                      "holds " +
                                      name);
  EndProgram();
}

// Why ReadConfiguration refused the configuration file, for standard error.
std::string ConfigurationProblem() {
  if (state.RefusedLine != 0) {
    return ConfigurationName() + ", line " + std::to_string(state.RefusedLine) + ": " +
           state.RefusedPath + " lies outside the target directory";
  }
  if (state.FileCount > kMaxFiles) {
    return ConfigurationName() + " has more than " + std::to_string(kMaxFiles) + " lines";
  }
  return ConfigurationName() + " cannot be read";
}

// A configuration that names a file outside the target directory is refused before
// anything is shown or copied; the user learns which line it was.
void ShowRefusedConfiguration() {
  const std::uint8_t attr = screen::state.HighlightAttr;
  screen::PutText(" Die Datei " + ConfigurationName() + " ist fehlerhaft (Zeile " +
                      std::to_string(state.RefusedLine) + "):",
                  6, 12, attr);
  std::string name = " Die Datei " + state.RefusedPath.substr(0, 40) +
                     " liegt au\xE1"
                     "erhalb des Zielverzeichnisses.";
  screen::PutText(name, 6, 13, attr);
}

void RemoveWhatThisRunMade();

// A stop signal ends the run at a stop point: what the copy staged goes, the record
// ends with the signal, and a run stopped before the copy removes what it made.
void StopNote(int signal) {
  stage::Discard();
  record::NoteStopped(signal);
  dos::ChDir(state.StartDirectory);
  dos::IoResult();
  RemoveWhatThisRunMade();
}

}  // namespace

bool FileExists(std::string_view name) {
  dos::File file;
  const bool opened = file.Reset(name, 128, true);
  dos::IoResult();
  if (!opened) return false;
  const bool closed = file.Close();
  dos::IoResult();
  return closed;
}

namespace {

// Install: the current directory first (started from the distribution itself), then
// drive A, then drive B.
void FindInstallSource(std::string_view current) {
  state.SourceDrive = text::TrimBlanks(current.substr(0, 2));
  if (DriveHasConfiguration(state.SourceDrive, "Install.vfb")) {
    state.StartedFromSource = true;
    state.SourcePath = text::TrimBlanks(current);
    if (!state.SourcePath.ends_with('\\')) state.SourcePath += '\\';
    return;
  }
  state.SourceDrive = "A:";
  if (DriveHasConfiguration(state.SourceDrive, "A:Install.vfb")) return;
  state.SourceDrive = "B:";
  if (DriveHasConfiguration(state.SourceDrive, "B:Install.vfb")) state.StartedFromSource = true;
}

// Update: drive A with its configuration, else drive B. (B is tested for the update
// program, but it is the source whether that is there or not; a B without the
// configuration fails the read.)
void FindUpdateSource() {
  state.SourceDrive = "A:";
  if (DriveHasConfiguration(state.SourceDrive, "A:update.vfb")) return;
  state.SourceDrive = "B:";
}

}  // namespace

void FindSource() {
  const std::string current = dos::GetDir();
  dos::IoResult();
  state.SourcePath.clear();
  if (state.IsUpdate) {
    FindUpdateSource();
  } else {
    FindInstallSource(current);
  }
  if (state.SourcePath.empty()) state.SourcePath = state.SourceDrive;
  state.TargetDirectory = state.StartedFromSource ? "C:" : text::TrimBlanks(current);
  // The start drive is the problem only when there is a distribution to start from;
  // without one the run ends with the message that none was found.
  const char first = DriveLetter(state.TargetDirectory);
  if ((first == 'A' || first == 'B') && FileExists(ConfigurationName())) {
    ShowStartDriveMessage(state.TargetDirectory.substr(0, 2));
  }
  if (state.TargetDirectory.empty() || state.TargetDirectory.back() != '\\') {
    state.TargetDirectory += '\\';
  }
  state.TargetDirectory = (state.TargetDirectory + "VOKFB").substr(0, kPathLength);
  dos::ChDir(state.SourceDrive);
  dos::IoResult();
}

std::string ConfigurationName() {
  return state.SourceDrive + (state.IsUpdate ? "update.VFB" : "INSTALL.VFB");
}

void DefineDialogFields() {
  fields::DefineField(1, 10, 5, 64, 2);
  fields::DefineField(2, 10, 71, 1, 4);
  screen::state.WantedMask = 1;
  screen::state.MaskRecord = 1;
  fields::state.FieldCount = 2;
  fields::state.FieldOffset = 0;
}

namespace {

// A run that ended before it changed the target leaves it as it found it: the empty
// message database that the first message created where none was (in the target, or
// on the distribution drive before the target was checked; with its journal) and the
// directories the target check made, each only while it is still empty. Once the copy
// has begun the message database may be the one the target keeps, and it stays there.
void RemoveWhatThisRunMade() {
  const bool changed = record::TargetChanged();
  const std::string made = messages::CreatedDatabase();
  const std::string target = cp437::AsciiUpper(state.TargetDirectory);
  if (!made.empty() && (!changed || cp437::AsciiUpper(made).rfind('\\') != target.size() ||
                        !cp437::AsciiUpper(made).starts_with(target))) {
    messages::CloseMessageDatabase();
    for (const std::string& name : {made, made + ".JNL", made + ".LCK"}) {
      dos::Erase(name);
      dos::IoResult();
    }
  }
  if (changed) return;
  for (auto d = state.createdDirectories.rbegin(); d != state.createdDirectories.rend(); ++d) {
    dos::RmDir(*d);
    dos::IoResult();
  }
}

}  // namespace

void EndProgram() {
  runtime::StopIfSignalled();  // a signal that came before the end is the run's result
  stage::Discard();
  const record::Result result = record::Outcome();
  std::string message = record::Detail();
  const std::string unwritten = record::Close(result);
  dos::ChDir(state.StartDirectory);
  dos::IoResult();
  RemoveWhatThisRunMade();
  console::GotoXY(1, 24);
  if (result != record::Result::kDone && message.empty()) {
    message = std::string(record::Meaning(result));
  }
  if (!unwritten.empty()) message += (message.empty() ? "" : "; ") + unwritten;
  if (const std::string notes = record::Warnings(); !notes.empty()) {
    message = notes + (message.empty() ? "" : "; ") + message;
  }
  runtime::Halt(record::Code(result), message);
}

void Run() {
  screen::ChooseTextColour();
  db::DbInit();
  screen::StartUp();
  settings::StartUp();

  const std::string start = dos::GetDir();
  dos::IoResult();
  const bool isUpdate = state.IsUpdate;
  state = State{};
  state.IsUpdate = isUpdate;
  state.StartDirectory = start.substr(0, kPathLength);
  // The year of today is replaced by the user's first bookkeeping year.
  settings::SetCurrentYear(0);
  record::Begin(isUpdate ? "update" : "install");
  runtime::SetStopNote(StopNote);
  answers::Start();

  FindSource();
  if (!FileExists(ConfigurationName())) ShowNoDistribution();
  record::NoteDistribution();
  screen::ScreenReset();
  screen::state.MaskFileName = state.SourceDrive + std::string(set_rules::kMaskFile);
  screen::SetMaskMissingExit(record::Code(record::Result::kBadDistribution));
  screen::LoadMaskFile();
  DefineDialogFields();
  if (ReadConfiguration()) {
    RunDialog();
  } else {
    if (state.RefusedLine != 0) ShowRefusedConfiguration();
    record::Settle(record::Result::kBadDistribution, ConfigurationProblem());
  }
  EndProgram();
}

}  // namespace installer
