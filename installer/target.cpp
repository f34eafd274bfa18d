// The target-directory checks: the name test, a target that would reach another drive or
// the distribution itself, the drive, the directory walk that creates missing levels,
// and the probe file that proves the directory takes files.
#include <string>
#include <string_view>

#include "database/engine.h"
#include "installer/installer.h"
#include "platform/dos.h"
#include "text/text.h"

namespace installer {
namespace {

constexpr double kMegabyte = 1048576.0;

bool HasDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':';
}

std::string CurrentDirectory() {
  std::string dir = dos::GetDir();
  dos::IoResult();
  return dir;
}

void ChangeTo(std::string_view path) {
  dos::ChDir(path);
  dos::IoResult();
}

// Creates a directory below the current one; one that is created is noted, so that
// a run that ends before the copy can remove it again.
void MakeDirectory(std::string_view path) {
  if (dos::MkDir(path)) {
    std::string here = CurrentDirectory();
    if (!here.ends_with('\\')) here += '\\';
    state.createdDirectories.push_back(here + std::string(path));
  }
  dos::IoResult();
}

// The last component must begin with VOKFB: all up to the last "\" and then up to the
// last ":" is cut off.
bool NameIsValid(std::string_view p) {
  if (const std::size_t slash = p.rfind('\\'); slash != std::string_view::npos) {
    p.remove_prefix(slash + 1);
  }
  if (const std::size_t colon = p.rfind(':'); colon != std::string_view::npos) {
    p.remove_prefix(colon + 1);
  }
  return p.substr(0, 5) == "VOKFB";
}

// Creates and deletes "VOKTEMP." in P (with a drive) or in the current directory.
bool ProbeTakesFile(const std::string& p) {
  const std::string probe = HasDrive(p) ? p + "\\VOKTEMP." : std::string("VOKTEMP.");
  // A symbolic link of that name goes first: creating the probe through it would
  // empty the file it points to.
  dos::Erase(probe);
  dos::IoResult();
  dos::TextFile file;
  const bool created = file.Rewrite(probe);
  dos::IoResult();
  if (!created) return false;
  file.Close();
  dos::IoResult();
  dos::Erase(probe);
  dos::IoResult();
  return true;
}

// Walks P (without its drive) level by level from the root of the drive, creating
// and entering each directory. False as soon as the path reached is not the one asked
// for in F.
bool WalkDirectories(std::string& p, const std::string& f) {
  do {
    const std::size_t slash = p.find('\\');
    const std::string c = slash == std::string::npos ? p : p.substr(0, slash + 1);
    const std::string name = !c.empty() && c.back() == '\\' ? c.substr(0, c.size() - 1) : c;
    if (c != "\\") MakeDirectory(name);
    ChangeTo(c == "\\" ? std::string("\\") : name);
    if (slash != std::string::npos) p.erase(0, c.size());
    const std::string current = CurrentDirectory();
    if (current + p != f && current + "\\" + p != f) return false;
  } while (p.find('\\') != std::string::npos && !p.empty());
  return true;
}

// A ":" after the drive is no part of a directory name: DOS would take what stands
// before it as another drive and create the directory there.
bool NamesAnotherDrive(std::string_view p) {
  return p.find(':', 2) != std::string_view::npos;
}

// The host path of P, or of the nearest level above it that exists; "" when the drive
// is absent.
std::string HostOfNearest(std::string p) {
  for (;;) {
    const std::string host = dos::HostPath(p);
    if (!host.empty() || p.size() <= 3) return host;
    const std::size_t slash = p.rfind('\\');
    p.erase(slash == std::string::npos || slash < 3 ? 3 : slash);
  }
}

// True when P is the distribution's folder or lies below it: the record files and the
// copy would then write into the distribution (a diskette, or the private copy of an
// image). A distribution in a folder of the hard disk leaves the rest of that drive free.
bool InsideDistribution(const std::string& p) {
  if (state.SourcePath.empty()) return false;
  std::string source = state.SourcePath;
  if (source.size() == 2) source += '\\';
  std::string sourceHost = dos::HostPath(source);
  const std::string target = HostOfNearest(p);
  if (sourceHost.empty() || target.empty()) return false;
  while (sourceHost.size() > 1 && sourceHost.back() == '/') sourceHost.pop_back();
  return target == sourceHost || target.starts_with(sourceHost == "/" ? "/" : sourceHost + "/");
}

}  // namespace

void CheckTarget(std::string_view directory) {
  std::string p = text::TrimBlanks(directory);
  if (!NameIsValid(p)) {
    state.DialogState = DialogState::BadDirectoryName;
    return;
  }
  if (!HasDrive(p)) p = CurrentDirectory().substr(0, 2) + p;
  // Refused before anything is created or written.
  if (NamesAnotherDrive(p) || InsideDistribution(p)) {
    state.DialogState = DialogState::CannotCreateDirectory;
    return;
  }
  const std::string f = p;
  ChangeTo(p);
  for (;;) {
    if (ProbeTakesFile(p)) {
      state.DialogState = DialogState::Start;
      state.TargetChecked = true;
      return;
    }
    if (HasDrive(p)) {
      const std::string drive = p.substr(0, 2);
      ChangeTo(drive + "\\");
      if (CurrentDirectory().substr(0, 2) != drive) {
        state.DialogState = DialogState::DriveMissing;
        return;
      }
      p.erase(0, 2);
    }
    if (!WalkDirectories(p, f)) {
      state.DialogState = DialogState::CannotCreateDirectory;
      return;
    }
    if (p != "\\") MakeDirectory(p);
    ChangeTo(p);
    // The probe that follows writes into the current directory: it must be the target
    // itself, not the level above it when the last directory could not be made.
    if (CurrentDirectory() != f) {
      state.DialogState = DialogState::CannotCreateDirectory;
      return;
    }
  }
}

// An empty VOKFB (left by a run killed while it created the database) holds nobody's
// books: the run creates the database there, as in a directory without one.
bool HasDatabase() {
  dos::File file;
  const bool opened = file.Reset(state.TargetDirectory + "\\VOKFB.", 1, true);
  dos::IoResult();
  if (!opened) return false;
  const std::int64_t bytes = file.ByteSize();
  dos::IoResult();
  file.Close();
  dos::IoResult();
  return bytes != 0;
}

CopyCause ForbiddenInTarget(std::string_view entry) {
  const std::string placed = dos::HostPath(state.TargetDirectory + "\\" + std::string(entry));
  dos::IoResult();
  if (placed.empty()) return CopyCause::kNone;
  const auto same = [&](const std::string& dosPath) {
    const std::string host = dos::HostPath(dosPath);
    dos::IoResult();
    return !host.empty() && host == placed;
  };
  const std::string database = state.TargetDirectory + "\\VOKFB.";
  if (same(database)) return CopyCause::kReplacesDatabase;
  for (const std::string& owner : {database, state.TargetDirectory + "\\VOKFM."}) {
    for (const std::string& companion : db::CompanionFiles(owner)) {
      if (same(companion)) return CopyCause::kEngineFile;
    }
  }
  return CopyCause::kNone;
}

double FreeMegabytes() {
  const char drive = state.TargetDirectory.empty() ? '\0' : state.TargetDirectory.front();
  return static_cast<double>(dos::DiskFree(drive)) / kMegabyte;
}

}  // namespace installer
