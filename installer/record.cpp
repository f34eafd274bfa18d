// The result of the run and its record in the target directory, INSTALL.LOG and
// INSTALL.SHA (record.h).
//
// The files the distribution placed are found by listing the target before the copy
// begins and again after the decompression: a file that is new or was written in
// between, or that the copy wrote, is the distribution's. The database, its journal and
// the two record files are the installer's own and never listed.
#include "installer/record.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "configuration/set_rules.h"
#include "format/settings.h"
#include "installer/answers.h"
#include "installer/installer.h"
#include "installer/sha256.h"
#include "installer/stage.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/pieces.h"
#include "platform/runtime.h"
#include "screen/fields.h"
#include "text/text.h"

namespace installer::record {
namespace {

constexpr const char* kLogName = "INSTALL.LOG";
constexpr const char* kChecksumName = "INSTALL.SHA";
constexpr std::size_t kReadBytes = 8192;

struct RecordState {
  bool settled = false;
  Result result = Result::kLeft;
  std::string detail;

  std::vector<std::string> pending;  // lines (UTF-8) until the target changes
  bool open = false;                 // INSTALL.LOG belongs to this run
  std::string target;                // the target directory when it opened
  bool writeFailed = false;
  std::string sourceHost;         // the host directory of the diskette last named
  bool firstHasMessages = false;  // the first diskette brings the message database

  bool listed = false;  // the target was listed before the copy
  std::vector<dos::FoundFile> before;
  std::set<std::string> copied;  // entries copied whole, in capitals
  // Their SHA-256 as the copy computed it, with the stamp of the file then.
  std::map<std::string, std::pair<std::string, dos::File::Stamp>> digests;
  // The modification time of INSTALL.LOG when the first program of the distribution
  // started (0: none has): no file the copy wrote before is newer.
  std::int64_t programsFrom = 0;
  bool checksumsWritten = false;
  std::string warnings;  // for standard error
};

RecordState record;

std::string Utf8(std::string_view cp437Text) {
  return cp437::ToUtf8(cp437Text);
}

std::string Host(std::string_view dosPath) {
  const std::string host = dos::HostPath(dosPath);
  dos::IoResult();
  return host;
}

// Where a DOS path of the distribution comes from, as the user gave it (an image file
// rather than its private copy).
std::string UserHost(std::string_view dosPath) {
  const std::string host = dos::UserPath(dosPath);
  dos::IoResult();
  return host;
}

// Writes bytes at the end of a file of the target (a new file when `fresh`).
bool WriteOut(const std::string& path, std::string_view bytes, bool fresh) {
  dos::File file;
  bool ok = !fresh && file.Reset(path, 1);
  dos::IoResult();
  if (ok) {
    ok = file.Seek(file.FileSize());
  } else {
    ok = file.Rewrite(path, 1);
  }
  dos::IoResult();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ok = ok && file.BlockWrite(std::span(data, bytes.size()), bytes.size()) == bytes.size();
  dos::IoResult();
  if (file.IsOpen()) ok = file.Close() && ok;
  dos::IoResult();
  if (!ok) record.writeFailed = true;
  return ok;
}

std::string InTarget(std::string_view name) {
  return record.target + "\\" + std::string(name);
}

void Line(const std::string& text) {
  if (!record.open) {
    record.pending.push_back(text);
    return;
  }
  WriteOut(InTarget(kLogName), text + "\n", false);
}

// The target changes from now on: the lines so far go into the log.
void OpenLog(bool fresh) {
  if (record.open) return;
  record.target = installer::state.TargetDirectory;
  record.open = true;
  std::string text;
  for (const std::string& line : record.pending) text += line + "\n";
  text += "target: " + Utf8(record.target) + " (" + Host(record.target) + ")\n";
  record.pending.clear();
  WriteOut(InTarget(kLogName), text, fresh);
}

std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

// Where the copy reads from: the drive's current directory or the distribution folder.
std::string SourceHost() {
  const std::string& source = installer::state.SourcePath;
  return UserHost(source.ends_with(':') ? source + "\\" : source);
}

// The first part of a split file: the next file line copies into the same name.
bool FirstPart(const std::string& entry) {
  const auto& s = installer::state;
  for (int n = s.CurrentFile + 1; n <= std::min(s.FileCount, installer::kMaxFiles); ++n) {
    std::string next = s.FileTable[static_cast<std::size_t>(n)];
    if (next.starts_with(':')) continue;
    if (next.ends_with('/')) next.pop_back();
    return cp437::AsciiUpper(next) == cp437::AsciiUpper(entry);
  }
  return false;
}

std::int64_t SizeOf(const std::string& dosPath) {
  dos::File file;
  std::int64_t size = -1;
  if (file.Reset(dosPath, 1, true)) {
    size = file.FileSize();
    file.Close();
  }
  dos::IoResult();
  return size;
}

bool Hash(const std::string& dosPath, std::string& hex) {
  dos::File file;
  const bool opened = file.Reset(dosPath, 1, true);
  if (dos::IoResult() != 0 || !opened) return false;
  sha256::Context context;
  sha256::Start(context);
  std::vector<std::uint8_t> buffer(kReadBytes);
  bool ok = true;
  for (;;) {
    const std::size_t n = file.BlockRead(buffer, buffer.size());
    if (dos::IoResult() != 0) ok = false;
    if (!ok || n == 0) break;
    sha256::Add(context, std::span(buffer.data(), n));
  }
  file.Close();
  dos::IoResult();
  hex = sha256::Hex(sha256::Finish(context));
  return ok;
}

// The record files, the database and what the engine keeps beside a database (the
// journals, which every change rewrites): never the distribution's, never listed.
bool OwnFile(const std::string& name) {
  const std::string upper = cp437::AsciiUpper(name);
  return upper == kLogName || upper == kChecksumName || stage::OwnFile(upper) ||
         installer::ForbiddenInTarget(name) != installer::CopyCause::kNone;
}

// The files of the target that the distribution placed, each as its path relative to
// the target on the host (UTF-8) with its DOS path.
std::map<std::string, std::string> PlacedFiles() {
  std::map<std::string, std::string> placed;
  const std::string root = Host(record.target) + "/";
  const auto take = [&](const std::string& dosPath) {
    const std::string host = Host(dosPath);
    if (host.starts_with(root)) placed[host.substr(root.size())] = dosPath;
  };
  std::vector<dos::FoundFile> after;
  dos::FindFiles(record.target, after);
  dos::IoResult();
  for (const dos::FoundFile& f : after) {
    if (OwnFile(f.name)) continue;
    const auto old = std::find_if(record.before.begin(), record.before.end(),
                                  [&](const dos::FoundFile& b) { return b.name == f.name; });
    if (old == record.before.end() || old->size != f.size || old->stamp != f.stamp ||
        record.copied.contains(cp437::AsciiUpper(f.name))) {
      take(InTarget(f.name));
    }
  }
  for (const std::string& entry : record.copied) {
    if (entry.find('\\') != std::string::npos && installer::FileExists(InTarget(entry))) {
      take(InTarget(entry));
    }
  }
  return placed;
}

// The lines of an update's old INSTALL.SHA for files it did not bring that are still
// there, by path.
std::map<std::string, std::string> KeptLines(const std::map<std::string, std::string>& placed) {
  std::map<std::string, std::string> kept;
  dos::TextFile file;
  const bool opened = file.Reset(InTarget(kChecksumName));
  dos::IoResult();
  if (!opened) return kept;
  std::string line;
  while (file.ReadLine(line, 255)) {
    if (line.size() < 67 || line.substr(64, 2) != "  ") continue;
    const std::string path = line.substr(66);
    std::string dosPath = cp437::FromUtf8(path);
    std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
    if (!placed.contains(path) && !OwnFile(dosPath) && installer::FileExists(InTarget(dosPath))) {
      kept[path] = line;
    }
  }
  dos::IoResult();
  file.Close();
  dos::IoResult();
  return kept;
}

// The digest the copy computed for a file it placed, while the file is still what the
// copy wrote: the same host file, size and modification time (a move into place keeps
// them; a program that rewrote it changes them). False when it must be read.
bool CopiedDigest(const std::string& dosPath, std::string& hex) {
  const std::string prefix = record.target + "\\";
  if (!dosPath.starts_with(prefix)) return false;
  const auto found = record.digests.find(cp437::AsciiUpper(dosPath.substr(prefix.size())));
  if (found == record.digests.end()) return false;
  dos::File file;
  dos::File::Stamp now;
  const bool stamped = file.Reset(dosPath, 1, true) && file.HostStamp(now);
  if (file.IsOpen()) file.Close();
  dos::IoResult();
  const dos::File::Stamp& then = found->second.second;
  if (!stamped || now.device != then.device || now.inode != then.inode || now.bytes != then.bytes ||
      now.modifiedNs != then.modifiedNs) {
    return false;
  }
  // A program could have rewritten the file within the clock tick of its copy, which
  // leaves the time as it was: only a copy from a tick before the programs' start is sure.
  if (record.programsFrom != 0 && then.modifiedNs >= record.programsFrom) return false;
  hex = found->second.first;
  return true;
}

void WriteChecksums() {
  if (!record.listed || record.checksumsWritten) return;
  record.checksumsWritten = true;
  const std::map<std::string, std::string> placed = PlacedFiles();
  std::map<std::string, std::string> lines;
  if (installer::state.IsUpdate) lines = KeptLines(placed);
  for (const auto& [path, dosPath] : placed) {
    std::string hex;
    if (CopiedDigest(dosPath, hex) || Hash(dosPath, hex)) {
      lines[path] = hex + "  " + path;
    } else {
      Line("checksum: " + path + " cannot be read");
    }
  }
  std::string text;
  for (const auto& [path, line] : lines) text += line + "\n";
  if (WriteOut(InTarget(kChecksumName), text, true)) {
    Line("checksums: " + std::string(kChecksumName) + ", " + std::to_string(lines.size()) +
         (lines.size() == 1 ? " file" : " files"));
  }
}

// The diskette in the drive against the rules of a usable set: what it lacks is noted,
// though the copy goes on.
void NoteSetRules() {
  const auto& s = installer::state;
  int diskette = 1;
  for (int n = 1; n < s.CurrentFile && n <= installer::kMaxFiles; ++n) {
    if (s.FileTable[static_cast<std::size_t>(n)].starts_with(':')) ++diskette;
  }
  const set_rules::Holds holds = [&](int d, std::string_view name) {
    if (d == 1 && diskette != 1)
      return name == set_rules::kMessageDatabase && record.firstHasMessages;
    return installer::FileExists(s.SourcePath + std::string(name));
  };
  for (const std::string& problem : set_rules::DisketteProblems(diskette, holds)) {
    Line("diskette " + std::to_string(diskette) + ": " + problem);
  }
}

std::string ChartName(const std::string& fileName) {
  switch (fileName.empty() ? ' ' : fileName.back()) {
    case '3':
      return "SKR03";
    case '4':
      return "SKR04";
    case '5':
      return "IKR";
    default:
      return "?";
  }
}

}  // namespace

int Code(Result result) {
  return static_cast<int>(result);
}

std::string_view Meaning(Result result) {
  switch (result) {
    case Result::kDone:
      return "done";
    case Result::kLeft:
      return "the dialog was left with an exit key";
    case Result::kDeclined:
      return "the existing installation was kept (no overwrite)";
    case Result::kCopyGivenUp:
      return "the copy was given up after an error";
    case Result::kNoSpace:
      return "not enough free space on the target drive";
    case Result::kNoDistribution:
      return "no distribution found";
    case Result::kBadDistribution:
      return "the distribution cannot be used";
    case Result::kStartDrive:
      return "started on a diskette drive";
    case Result::kNoInstallation:
      return "no installation to update";
    case Result::kDatabaseFailed:
      return "the database set-up failed";
    case Result::kProgramFailed:
      return "the decompression or the printer set-up failed";
    case Result::kAnswers:
      return "the answer file was refused";
    case Result::kMoveFailed:
      return "the new programs could not be moved into place";
  }
  return "?";
}

void Settle(Result result, std::string detail) {
  if (record.settled) return;
  record.settled = true;
  record.result = result;
  record.detail = std::move(detail);
}

Result Outcome() {
  return record.settled ? record.result : Result::kLeft;
}

void Begin(std::string_view program) {
  record = RecordState{};
  runtime::SetStopNote(NoteStopped);
  const dos::Date d = dos::GetDate();
  const dos::Time t = dos::GetTime();
  Line("date: " + std::to_string(d.year) + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day) + " " +
       TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second));
  Line("program: " + std::string(program));
}

void NoteDistribution() {
  const std::string config = installer::ConfigurationName();
  // The name as DOS lists it (the update's own spelling is "update.VFB").
  Line("distribution: " + Utf8(cp437::AsciiUpper(config)) + " (" + UserHost(config) + ")");
  record.sourceHost = SourceHost();
  record.firstHasMessages =
      installer::FileExists(installer::state.SourcePath + std::string(set_rules::kMessageDatabase));
}

void NoteAnswerFile(const std::string& hostPath) {
  Line("answers: " + hostPath);
}

void NoteAnswer() {
  const auto& f = fields::state;
  const auto& s = installer::state;
  std::string value;
  if (f.CurrentField == 1) {
    value = text::TrimBlanks(s.TargetDirectory);
  } else if (static_cast<int>(s.DialogState) == 9) {
    value = std::to_string(static_cast<long>(f.NumberValue));
  } else {
    value = s.Answer == ' ' ? std::string("(Enter)") : std::string(1, s.Answer);
  }
  const std::string name = answers::QuestionName();
  Line("answer: " + (name.empty() ? "" : name + " ") + "(" + answers::QuestionTopic() +
       ") = " + Utf8(value));
}

void NoteCopyBegins() {
  OpenLog(!installer::state.IsUpdate);
  if (record.listed) return;
  // A target that cannot be listed counts as empty: everything in it is then placed.
  dos::FindFiles(record.target, record.before);
  dos::IoResult();
  record.listed = true;
}

// The long name beside a short one on a diskette image, " (Lies mich zuerst.txt)", or "".
std::string LongNameNote(const std::string& entry) {
  const std::string name = dos::LongName(installer::state.SourcePath + entry);
  dos::IoResult();
  return name.empty() ? "" : " (" + name + ")";
}

void NoteCopy(const std::string& entry, bool ok) {
  const std::string source = SourceHost();
  if (source != record.sourceHost) {
    record.sourceHost = source;
    Line("diskette: " + Utf8(installer::state.SourceDrive) + " (" + source + ")");
    NoteSetRules();
  }
  if (!ok) {
    Line("copy failed: " + Utf8(entry) + LongNameNote(entry));
    Line("cause: " + Utf8(installer::CopyCauseText()));
    return;
  }
  if (FirstPart(entry)) return;
  record.copied.insert(cp437::AsciiUpper(entry));
  const auto& s = installer::state;
  if (!s.copiedDigest.empty())
    record.digests[cp437::AsciiUpper(entry)] = {s.copiedDigest, s.copiedStamp};
  Line("copied: " + Utf8(entry) + LongNameNote(entry) + " " +
       std::to_string(SizeOf(stage::StagedPath(entry))) + " bytes, byte sum " +
       std::to_string(static_cast<std::uint32_t>(installer::state.runningSum)));
}

void NoteProgramStarts() {
  if (!record.open || record.programsFrom != 0) return;
  dos::File log;
  dos::File::Stamp stamp;
  const bool stamped = log.Reset(InTarget(kLogName), 1, true) && log.HostStamp(stamp);
  if (log.IsOpen()) log.Close();
  dos::IoResult();
  // Without the log's time, no copy's digest is taken as it is.
  record.programsFrom = stamped ? stamp.modifiedNs : 1;
}

void NoteProgram(std::string_view name, bool started, int exitCode) {
  OpenLog(false);
  // What a DOS program wrote to its standard output, line by line.
  const std::string& output = dos::ProgramOutput();
  for (std::string_view line : pieces::EndedBy(output, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    Line("output of " + std::string(name) + ": " + Utf8(line));
  }
  const std::string& failure = dos::ProgramFailure();
  if (!started) {
    Line("run: " + std::string(name) + " could not be started" +
         (failure.empty() ? "" : ": " + Utf8(failure)));
  } else if (exitCode >> 8 == 1) {
    Line("run: " + std::string(name) + " was ended by signal " + std::to_string(exitCode & 0xFF));
  } else {
    Line("run: " + std::string(name) + " ended with status " + std::to_string(exitCode & 0xFF));
  }
}

void NoteEngineFileWritten(const std::string& dosPath, bool removed) {
  Line("refused: the decompression wrote " + Utf8(dosPath) +
       (removed ? ", which is deleted again" : ", which cannot be put back"));
}

void NoteParameterRecord(bool written, bool replaced) {
  const std::uint8_t year = settings::state.CurrentYear;
  Line("parameter record: year " + std::to_string(year) + ", VAT " +
       installer::StandardVatRate(year) + " % and 7 %, " +
       (!written   ? "NOT written (database error)"
        : replaced ? "the old record replaced"
                   : "a new record"));
}

void NoteChartLoad(const charts::LoadReport& report) {
  std::string line = "chart " + ChartName(report.fileName) + ": " + report.fileName;
  if (!report.fileFound) {
    Line(line + " missing, nothing loaded");
    return;
  }
  line += " " + std::to_string(report.stored) + " records stored, " +
          std::to_string(report.existing) + " already present (Existiert)";
  if (report.tooShort > 0) line += ", " + std::to_string(report.tooShort) + " lines too short";
  if (report.dbError) line += ", stopped by a database error";
  Line(line);
}

void NoteDecompressed() {
  WriteChecksums();
}

std::string Close(Result result) {
  if (!record.open) return {};
  WriteChecksums();
  if (const std::string unused = answers::Unused(); !unused.empty()) {
    Line("answers not used: " + Utf8(unused) + " (the dialog did not ask)");
  }
  Line("result: " + std::to_string(Code(result)) + " (" + std::string(Meaning(result)) + ")");
  if (!record.writeFailed) return {};
  return std::string(kLogName) + " or " + kChecksumName + " could not be written completely in " +
         record.target;
}

bool TargetChanged() {
  return record.open;
}

// No checksums: a copy may have stopped between two blocks.
void NoteStopped(int signal) {
  if (!record.open) return;
  Line("result: " + std::to_string(128 + signal) + " (stopped by signal " + std::to_string(signal) +
       ")");
}

void NoteStage(std::string_view text) {
  Line("stage: " + Utf8(text));
}

void NoteUnfinished(const std::string& text) {
  OpenLog(false);
  Line("unfinished run: " + Utf8(text));
  record.warnings += (record.warnings.empty() ? "" : "; ") + text;
}

void NoteNothingPlaced() {
  record.checksumsWritten = true;
}

std::string Warnings() {
  return record.warnings;
}

std::string Detail() {
  return record.detail;
}

}  // namespace installer::record
