// Copying the distribution: the program files of an earlier installation are deleted,
// then every file of the configuration is copied from the diskettes with a progress
// line and verified by its byte sum; a file split over two diskettes goes into one
// destination. Afterwards the decompression and printer set-up programs run, and the
// closing screen is preceded by the batch files that start the package.
//
// VOKFB.VER, record 0 (128 bytes; only this field is read)
//   offset  width  field
//       64      1  length n of the version string
//       65      n  version string; its characters 11 to 13 are the distributor code,
//                  "000" keeps the distributor text VERTRIEB.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/engine.h"
#include "format/picture.h"
#include "installer/installer.h"
#include "installer/record.h"
#include "installer/stage.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/worker.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace installer {
namespace {

constexpr std::size_t kCopyBufferBytes = 256 * 1024;
constexpr std::size_t kVersionRecordBytes = 128;
constexpr std::size_t kVersionStringOffset = 64;

void Put(const std::string& text, int column, int row) {
  screen::PutText(text, column, row, screen::state.HighlightAttr);
}

// The text followed by blanks up to 43 characters of `measured`.
std::string PaddedTo43(const std::string& text, const std::string& measured) {
  const int blanks = 43 - static_cast<int>(measured.size());
  return blanks > 0 ? text + screen::state.BlankLine.substr(0, static_cast<std::size_t>(blanks))
                    : text;
}

void ShowProgress() {
  // Without sizes in the configuration there is no whole to measure against.
  const double p = state.TotalSize > 0 ? state.CopiedBytes / state.TotalSize * 100 : 0;
  const auto bars = static_cast<std::size_t>(std::clamp(std::floor(p / 5), 0.0, 20.0));
  screen::PutText(
      state.ProgressBar.substr(0, bars) + " " + format::FormatPicture(p, "###,#") + " % kopiert",
      12, 15, 3);
}

void CloseQuietly(dos::File& file) {
  if (file.IsOpen()) file.Close();
  dos::IoResult();
}

// The sum of the bytes, each counted as 0 to 255, modulo 2^32. Eight bytes at a time:
// each 16-bit lane of `lanes` gains at most 2 * 255 per word, so 128 words fit before
// the lanes are folded into the total.
std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t kEvenLanes = 0x0000FFFF0000FFFFULL;
  constexpr std::size_t kWordsPerFold = 128;
  const std::uint8_t* p = bytes.data();
  std::size_t rest = bytes.size();
  std::uint64_t total = 0;
  while (rest >= 8) {
    const std::size_t words = std::min(rest / 8, kWordsPerFold);
    std::uint64_t lanes = 0;
    for (std::size_t k = 0; k < words; ++k, p += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    rest -= words * 8;
    lanes = (lanes & kEvenLanes) + ((lanes >> 16) & kEvenLanes);
    total += (lanes & 0xFFFFFFFFULL) + (lanes >> 32);
  }
  for (; rest > 0; --rest) total += *p++;
  return static_cast<std::uint32_t>(total);
}

// Copies the source to the destination block by block, adding every byte to the
// running sum and to the digest for INSTALL.SHA. The digest takes each block on the
// worker thread while the next one is read and written: a buffer is filled again only
// once its digest is done, and every block's digest is done when this returns. False
// on a read error or a short write.
bool CopyBlocks(dos::File& source) {
  for (auto& buffer : state.copyBuffers) buffer.resize(kCopyBufferBytes);
  const std::size_t buffers = state.copyBuffers.size();
  for (std::size_t block = 0;; ++block) {
    auto& buffer = state.copyBuffers[block % buffers];
    worker::WaitUntilAtMost(buffers - 1);
    const std::size_t read = source.BlockRead(buffer, buffer.size());
    if (const int io = dos::IoResult(); io != 0) {
      worker::WaitUntilDone();
      return CopyFailed(CopyCause::kSourceUnreadable, io);
    }
    if (read == 0) break;
    const std::span<const std::uint8_t> bytes(buffer.data(), read);
    const std::size_t written = state.destination.BlockWrite(bytes, read);
    if (const int io = dos::IoResult(); io != 0 || written < read) {
      worker::WaitUntilDone();
      return CopyFailed(CopyCause::kWriteFailed, io);
    }
    worker::Give([bytes] { sha256::Add(state.digest, bytes); });
    state.runningSum =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(state.runningSum) + ByteSum(bytes));
    state.CopiedBytes += static_cast<double>(read);
    ShowProgress();
    runtime::StopIfSignalled();
  }
  worker::WaitUntilDone();
  return true;
}

// Opens the destination for this file or part. The second part of a split file goes
// on in the destination left open by the first; when an earlier try of that second
// part failed, the destination is opened again and cut at the end of the first part,
// with the byte sum it had there, so that a retry writes that part again from its
// start, and nothing of the failed try stays behind it.
bool OpenDestination(const std::string& destination) {
  if (state.splitFile == SplitFile::ContinuationOpen) {
    state.continuationStart = state.destination.FileSize();
    state.continuationSum = state.runningSum;
    sha256::Copy(state.digest, state.continuationDigest);
    dos::IoResult();
    state.splitFile = SplitFile::kSecondPart;
    return true;
  }
  if (state.splitFile == SplitFile::kSecondPartFailed) {
    const bool reopened = state.destination.Reset(destination, 1) &&
                          state.destination.Seek(state.continuationStart) &&
                          state.destination.Truncate();
    if (const int io = dos::IoResult(); io != 0 || !reopened) {
      return CopyFailed(CopyCause::kDestination, io);
    }
    state.runningSum = state.continuationSum;
    sha256::Copy(state.continuationDigest, state.digest);
    state.splitFile = SplitFile::kSecondPart;
    return true;
  }
  state.runningSum = 0;
  sha256::Start(state.digest);
  CloseQuietly(state.destination);
  const bool created = state.destination.Rewrite(destination, 1);
  const int io = dos::IoResult();
  return (io == 0 && created) || CopyFailed(CopyCause::kDestination, io);
}

// The rest of CopyFile once the destination is open.
bool CopyAndVerify(dos::File& in) {
  if (!CopyBlocks(in)) {
    CloseQuietly(in);
    CloseQuietly(state.destination);
    return false;
  }
  in.Close();
  if (const int io = dos::IoResult(); io != 0) return CopyFailed(CopyCause::kSourceUnreadable, io);
  if (state.splitFile == SplitFile::PartContinues) {
    state.splitFile = SplitFile::ContinuationOpen;
    return true;
  }
  // Every byte is with the host after the size: the stamp is the one the file keeps.
  const std::int64_t size = state.destination.FileSize();
  dos::File::Stamp stamp;
  const bool stamped = state.destination.HostStamp(stamp);
  state.destination.Close();
  if (const int io = dos::IoResult(); io != 0) return CopyFailed(CopyCause::kWriteFailed, io);
  const auto line = static_cast<std::size_t>(state.CurrentFile);
  if (state.runningSum != state.FileChecksum[line]) return CopyFailed(CopyCause::kByteSum);
  if (state.fileSizes[line] != 0 && static_cast<double>(size) != state.fileSizes[line]) {
    return CopyFailed(CopyCause::kSize);
  }
  if (stamped) {
    state.copiedDigest = sha256::Hex(sha256::Finish(state.digest));
    state.copiedStamp = stamp;
  }
  return true;
}

// Where the configuration gives the files' sizes, the drive must hold the rest of the
// copy beside the old installation, which stays until the new one is complete.
bool RoomForTheRest() {
  const double needed = state.TotalSize - state.CopiedBytes;
  return state.TotalSize <= 0 || needed <= 0 || FreeBytes() >= needed;
}

// The entry of CurrentFile into the staging folder, shown on rows 17 and 18 with the
// name it will have in the target. The first entry of a CopyAll checks the room.
bool CopyEntry(const std::string& entry, bool& roomChecked) {
  const std::string from = state.SourcePath + entry;
  const std::string to = state.TargetDirectory + "\\" + entry;
  Put(PaddedTo43("Kopiert " + from, from), 12, 17);
  Put(PaddedTo43("nach " + to, to), 12, 18);
  const bool room = roomChecked || RoomForTheRest();
  roomChecked = true;
  if (const CopyCause forbidden = ForbiddenInTarget(entry); forbidden != CopyCause::kNone) {
    return CopyFailed(forbidden);
  }
  if (!stage::Active()) return CopyFailed(CopyCause::kNoStaging);
  if (!room) return CopyFailed(CopyCause::kNoRoom);
  dos::CrashPoint();
  stage::PrepareEntry(entry);
  return CopyFile(from, stage::StagedPath(entry));
}

}  // namespace

double FreeBytes() {
  const std::int64_t free =
      dos::DiskFree(state.TargetDirectory.empty() ? '\0' : state.TargetDirectory.front());
  dos::IoResult();
  return static_cast<double>(free);
}

bool CopyFile(const std::string& source, const std::string& destination) {
  dos::File in;
  state.copyCause = CopyCause::kNone;
  state.copyIoResult = 0;
  state.copiedDigest.clear();
  const bool opened = in.Reset(source, 1, true);
  if (const int io = dos::IoResult(); io != 0 || !opened) {
    const bool missing = io == dos::kFileNotFound || io == dos::kPathNotFound;
    return CopyFailed(missing ? CopyCause::kSourceMissing : CopyCause::kSourceUnreadable, io);
  }
  if (!OpenDestination(destination)) return false;
  const bool ok = CopyAndVerify(in);
  if (state.splitFile == SplitFile::kSecondPart) {
    if (!ok) CloseQuietly(state.destination);
    state.splitFile = ok ? SplitFile::kNone : SplitFile::kSecondPartFailed;
  }
  return ok;
}

void AskForDiskette() {
  ClearMessageRows();
  screen::ScreenShutdown();
  const std::string& entry = state.FileTable[static_cast<std::size_t>(state.CurrentFile)];
  Put(" Legen Sie bitte die Diskette" + entry.substr(1, 80), 6, 12);
  Put(" in das Diskettenlaufwerk " + state.SourceDrive +
          " ein und dr\x81"
          "cken Sie die Enter-Taste",
      6, 13);
  console::GotoXY(1, 24);
  dos::CrashPoint();
  console::ReadLn();
  runtime::StopIfSignalled();
  ++state.CurrentFile;
  ClearMessageRows();
}

void CopyAll() {
  ClearMessageRows();
  state.InstallSucceeded = true;
  // The staging folder is made once; a retry resumes with the failing file in it.
  if (!stage::Active()) stage::Begin();
  bool roomChecked = false;
  while (state.CurrentFile <= state.FileCount && state.LastCopyOk) {
    if (state.FileTable[static_cast<std::size_t>(state.CurrentFile)].starts_with(':')) {
      AskForDiskette();
    }
    std::string& entry = state.FileTable[static_cast<std::size_t>(state.CurrentFile)];
    Put("0...............100%", 12, 14);
    if (!entry.empty() && entry.back() == '/') {
      if (state.splitFile == SplitFile::kNone) state.splitFile = SplitFile::PartContinues;
      entry.pop_back();
    }
    state.LastCopyOk = CopyEntry(entry, roomChecked);
    record::NoteCopy(entry, state.LastCopyOk);
    if (state.LastCopyOk) {
      ++state.CurrentFile;
    } else {
      state.DialogState = DialogState::CopyError;
      fields::state.NextField = 2;
      // A retry can never copy a file that would replace the database or a journal.
      const bool never = state.copyCause == CopyCause::kReplacesDatabase ||
                         state.copyCause == CopyCause::kEngineFile;
      state.Answer = never ? 'N' : 'J';
      ShowStateScreen();
    }
  }
}

namespace {

// The files of the target that no program of the distribution may write (the database,
// the journals beside it and beside the message database), each with how it looked:
// absent, or its host file's stamp. A link is followed, so that one made in the place
// of such a file shows as well.
struct Guarded {
  std::string path;
  bool present = false;
  dos::File::Stamp stamp;
};

std::vector<Guarded> LookAtEngineFiles() {
  const std::string database = state.TargetDirectory + "\\VOKFB.";
  std::vector<std::string> paths = {database};
  for (const std::string& owner : {database, state.TargetDirectory + "\\VOKFM."}) {
    for (const std::string& companion : db::CompanionFiles(owner)) paths.push_back(companion);
  }
  std::vector<Guarded> files;
  for (const std::string& path : paths) {
    Guarded g;
    g.path = path;
    dos::File file;
    g.present = file.Reset(path, 1, true) && file.HostStamp(g.stamp);
    CloseQuietly(file);
    dos::IoResult();
    files.push_back(g);
  }
  return files;
}

// What the decompression program did to those files: a journal it wrote, and a database
// it made on a fresh installation, are deleted, so that the engine never applies or
// opens them. False when it wrote any of them (its run counts as failed); an existing
// database it changed cannot be put back.
bool EngineFilesUntouched(const std::vector<Guarded>& before) {
  const std::vector<Guarded> after = LookAtEngineFiles();
  bool untouched = true;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Guarded& b = before[i];
    const Guarded& a = after[i];
    if (a.present == b.present && (!a.present || a.stamp == b.stamp)) continue;
    untouched = false;
    const bool database = i == 0;
    const bool removed = a.present && (!database || !b.present) && dos::Erase(a.path);
    dos::IoResult();
    record::NoteEngineFileWritten(a.path, removed);
  }
  return untouched;
}

// While the decompression program runs, this workstation holds the database's
// engine-wide lock: no other workstation changes the database or the files beside it
// meanwhile, so what changes there is the program's doing, and undoing it can never
// take another workstation's journal or lock file away. Without a database (a fresh
// installation whose set-up failed) there is nothing another workstation could use.
struct EngineHold {
  dos::File database;
  bool held = false;
};

void HoldEngine(EngineHold& hold) {
  const std::string path = state.TargetDirectory + "\\VOKFB.";
  if (!db::DbIsDatabase(path) || !db::DbOpen(hold.database, path)) return;
  db::DbBeginUnit();
  hold.held = true;
}

void ReleaseEngine(EngineHold& hold) {
  if (!hold.held) return;
  db::DbEndUnit();
  db::DbClose(hold.database);
  dos::IoResult();
  hold.held = false;
}

}  // namespace

bool Decompress() {
  console::ClrScr();
  if (!dos::ChDir(stage::WorkingDirectory())) {
    dos::IoResult();
    return true;
  }
  if (!FileExists("VOK.EXE")) return true;
  screen::PutText("Dekomprimierung der Programme mit", 6, 12, 112);
  console::GotoXY(6, 13);
  // A program that cannot start here, or ends with a status other than 0 (a full
  // disk, a damaged packed file), has left programs packed or missing.
  EngineHold hold;
  HoldEngine(hold);
  const std::vector<Guarded> engineFiles = LookAtEngineFiles();
  dos::CrashPoint();
  record::NoteProgramStarts();
  const bool started = dos::Exec("vok.exe", "");
  dos::IoResult();
  dos::CrashPoint();
  record::NoteProgram("vok.exe", started, dos::DosExitCode());
  const bool untouched = EngineFilesUntouched(engineFiles);
  ReleaseEngine(hold);
  const bool unpacked = started && dos::DosExitCode() == 0 && untouched;
  dos::Erase("VOK.EXE");
  dos::IoResult();
  for (int row = 13; row <= 18; ++row) {
    screen::PutText("\xB1\xB1\xBA ", 1, row, 11);
    screen::PutText(" \xBA\xB1\xB1", 77, row, 11);
  }
  dos::File version;
  if (!version.Reset("VOKFB.VER", kVersionRecordBytes, true)) {
    dos::IoResult();
    return unpacked;
  }
  std::array<std::uint8_t, kVersionRecordBytes> record{};
  const bool read = version.BlockRead(record, 1) == 1 && dos::IoResult() == 0;
  version.Close();
  dos::IoResult();
  // A version file too short to hold its record counts as no version file.
  if (!read) return unpacked;
  const std::size_t length = record[kVersionStringOffset];
  const std::string text(record.begin() + kVersionStringOffset + 1,
                         record.begin() + static_cast<long>(kVersionStringOffset + 1 +
                                                            std::min<std::size_t>(length, 63)));
  if (text.size() < 13 || text.substr(10, 3) != "000") {
    dos::Erase("VERTRIEB.");
    dos::IoResult();
  }
  return unpacked;
}

bool RunPrinterSetup() {
  const bool changed = dos::ChDir(stage::WorkingDirectory());
  dos::IoResult();
  if (!changed) return true;
  record::NoteProgramStarts();
  const bool started = dos::Exec("vokfbprt.exe", "");
  dos::IoResult();
  record::NoteProgram("vokfbprt.exe", started, dos::DosExitCode());
  return started && dos::DosExitCode() == 0;
}

}  // namespace installer
