/*
 * Builds a set of diskettes from package files, or checks an existing set, as two commands behind
 * one entry point. A build runs in a fixed order: arguments are parsed, the list file is appended,
 * all files are loaded into memory, names are checked, and LayOut divides the files into pieces
 * per diskette. Input that is refused for its names or its layout is turned away before the output
 * directory is touched. The diskettes are then written as directories, get their permissions and,
 * if asked for, become images. The Layout refers to package files by their index in Inputs, and
 * the writing steps share it. A check hands the directory to CheckDistribution and turns its
 * findings into messages and an exit status.
 */
#include "tools/vokdist/vokdist.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "platform/images.h"
#include "tools/common/cli.h"
#include "tools/vokdist/check.h"
#include "tools/vokdist/config_file.h"
#include "tools/vokdist/layout.h"

namespace vokdist {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: vokdist build --disk SIZE --out DIR [--images] [--update] [--first FILE]...\n"
    "                     [--every FILE]... [--list LIST] [FILE]...\n"
    "         lays the package files FILE (and those named in LIST, one per line) out\n"
    "         over diskettes DIR/DISK1, DIR/DISK2, ... in their order, splitting a file\n"
    "         over two diskettes where it does not fit, and writes the configuration\n"
    "         file INSTALL.VFB (with --update: UPDATE.VFB) on the first diskette.\n"
    "         --first FILE puts a file the installer itself needs (INSTALL.BLD, VOKFM)\n"
    "         on the first diskette without listing it; --every FILE one it may read\n"
    "         from any diskette (VOKFM, whose messages can appear after a diskette\n"
    "         change) on every diskette. SIZE: 360K, 720K, 1.2M, 1.44M, 2.88M or a\n"
    "         number of bytes. --images writes the diskettes as diskette images\n"
    "         DIR/DISK1.IMG, DIR/DISK2.IMG, ... (FAT12 of SIZE, volume label\n"
    "         \"DISKETTE n\") through mtools instead of directories.\n"
    "       vokdist check DIR [--disk SIZE]\n"
    "         reads DIR/DISK1/INSTALL.VFB and UPDATE.VFB (or those of DIR/DISK1.IMG)\n"
    "         as the installer does and verifies every line, size and byte sum\n"
    "         against the diskettes\n"
    "       vokdist --help | --version\n"
    "exit status: 0 done, 1 input refused or distribution with findings, 2 bad arguments\n"
    "or an unreadable or unwritable file\n";

// The size is held twice: geometry serves the layout and may come from a plain number of bytes,
// while diskSize keeps the word as typed, because the image format is looked up by that name.
struct BuildOptions {
  std::optional<Geometry> geometry;
  std::string diskSize;
  std::string out;
  bool update = false;
  bool images = false;
  std::vector<std::string> first;
  std::vector<std::string> every;
  std::vector<std::pair<std::string, std::string>> files;  // host path, origin
  std::string list;
};

// Files named in a list, one per line, relative to the list's directory.
bool ReadList(const std::string& list, BuildOptions& options, std::ostream& err) {
  std::string text;
  if (!cli::ReadInput("vokdist", list, text, err)) return false;
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so that the number in a message matches the line an
  // editor shows.
  for (int n = 1; std::getline(in, line); ++n) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Spaces are cut at both ends and a carriage return at the end, so a list with DOS line ends
    // works. Spaces inside a name stay, and a tab is not cut but counts as part of the name.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    // With the list dist/files.txt, the line "A.EXE" becomes dist/A.EXE. An absolute path in the
    // list replaces the directory, as the path operator / does for absolute right sides.
    const fs::path path = fs::path(list).parent_path() / line.substr(start);
    options.files.emplace_back(path.string(), list + ", line " + std::to_string(n));
  }
  return true;
}

// The options of build; fails with the fault.
host::Result<BuildOptions> ParseBuildArgs(const std::vector<std::string>& args) {
  BuildOptions o;
  // Starts at 1 because args[0] is the command word. When --disk, --out or --list is repeated the
  // last one counts, while --first and --every collect their values.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue =
        a == "--disk" || a == "--out" || a == "--first" || a == "--every" || a == "--list";
    // Checked ahead of the branches, so that each of them may read args[i + 1] without a test of
    // its own. The value is taken as it stands, even if it begins with a dash.
    if (takesValue && i + 1 == args.size()) return host::Fail(a + " needs a value");
    if (a == "--disk") {
      o.diskSize = args[i + 1];
      // The increment steps over the value, so that the loop does not meet it again as a package
      // file. The message below therefore finds the value in args[i].
      o.geometry = ParseDiskSize(args[++i]);
      if (!o.geometry) {
        return host::Fail("\"" + args[i] +
                          "\" is no diskette size (360K, 720K, 1.2M, 1.44M, 2.88M or bytes)");
      }
    } else if (a == "--out") {
      o.out = args[++i];
    } else if (a == "--first") {
      o.first.push_back(args[++i]);
    } else if (a == "--every") {
      o.every.push_back(args[++i]);
    } else if (a == "--list") {
      o.list = args[++i];
    } else if (a == "--update") {
      o.update = true;
    } else if (a == "--images") {
      o.images = true;
    } else if (a.starts_with("-")) {
      return host::Fail("unknown option " + a);
    } else {
      // A file from the command line is its own origin; one from a list gets the list's name and
      // line number instead.
      o.files.emplace_back(a, a);
    }
  }
  if (o.out.empty()) return host::Fail("build needs --out DIR");
  if (!o.geometry.has_value()) return host::Fail("build needs --disk SIZE");
  return o;
}

// Reads a file and takes its DOS name: kExitOk, kExitFindings for a name the
// installer cannot take, kExitUsage for a file that cannot be read. Messages name
// where the file was given.
int LoadFile(const std::string& path, const std::string& origin, PackageFile& file,
             std::ostream& err) {
  file.origin = origin;
  file.hostPath = path;
  // The diskette name comes from the last path component alone, so a/X.EXE and b/X.EXE get the
  // same name here and CheckNames has to tell them apart.
  file.dosName = DosName(fs::path(path).filename().string());
  const std::string problem =
      file.dosName.empty() ? "the name holds characters outside ASCII" : NameProblem(file.dosName);
  if (!problem.empty()) {
    err << "vokdist: " << origin << ": " << fs::path(path).filename().string() << ": " << problem
        << "\n";
    return kExitFindings;
  }
  host::Result<std::vector<std::uint8_t>> bytes = cli::ReadBytes(path);
  if (!bytes) {
    err << "vokdist: " << origin << ": " << bytes.Error() << "\n";
    return kExitUsage;
  }
  file.bytes = std::move(*bytes);
  return kExitOk;
}

// The order of files is the order in which they are laid out, and Piece::file is an index into it,
// so the vector must not be sorted or shortened once LayOut has run.
struct Inputs {
  std::vector<PackageFile> files, first, every;
};

// Goes on after a failure, so that one run reports every file at fault. The status is the worst
// one met: a refused name (1) and an unreadable file (2) together give 2, which relies on the exit
// codes rising with severity. A failed file leaves an incomplete entry behind, so the inputs may
// be used only after kExitOk.
int LoadFiles(const BuildOptions& o, Inputs& in, std::ostream& err) {
  int status = kExitOk;
  for (const auto& [path, origin] : o.files) {
    in.files.emplace_back();
    status = std::max(status, LoadFile(path, origin, in.files.back(), err));
  }
  // The pairs hold pointers because an initializer list would otherwise copy the vectors, and the
  // loaded files would end up in the copies.
  for (const auto& [paths, loaded] : {std::pair{&o.first, &in.first}, {&o.every, &in.every}}) {
    for (const std::string& path : *paths) {
      loaded->emplace_back();
      status = std::max(status, LoadFile(path, path, loaded->back(), err));
    }
  }
  return status;
}

// Names the installer would copy over one another, or that collide on a diskette
// with the configuration file or with a fixed file of other content.
bool CheckNames(const Inputs& in, const std::string& configName, std::ostream& err) {
  bool ok = true;
  // Seeded with the configuration file's name, so that a package file of that name fails the same
  // insertion test as a duplicate. The message then tells the two cases apart.
  std::set<std::string> seen = {configName};
  for (const PackageFile& f : in.files) {
    if (!seen.insert(f.dosName).second) {
      err << "vokdist: " << f.origin << ": " << f.dosName
          << (f.dosName == configName ? ": the configuration file has this name\n"
                                      : ": a file of this name is listed already\n");
      ok = false;
    }
  }
  // A set of its own, because a fixed file may share its name with a package file when the bytes
  // are equal. Between --first and --every no name may occur twice, not even with equal content.
  std::set<std::string> fixedSeen = {configName};
  for (const auto* fixed : {&in.first, &in.every}) {
    for (const PackageFile& f : *fixed) {
      const auto same = std::find_if(in.files.begin(), in.files.end(),
                                     [&](const PackageFile& p) { return p.dosName == f.dosName; });
      if (!fixedSeen.insert(f.dosName).second ||
          (same != in.files.end() && same->bytes != f.bytes)) {
        err << "vokdist: " << f.origin << ": " << f.dosName
            << ": another file of this name goes on the same diskette\n";
        ok = false;
      }
    }
  }
  return ok;
}

// A fixed file that is also a package file shares the package file's copy on the
// diskette that holds it, which must then be the whole file, not a part.
bool FixedFilesStayWhole(const Layout& layout, const Inputs& in, std::ostream& err) {
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d) {
    for (const Piece& piece : layout.diskettes[d]) {
      // A piece that starts at 0 and does not continue is a whole file. A file of 1000 bytes cut
      // at 512 has the pieces 0 (continues) and 512 (does not), and both fall through to the test
      // below.
      if (!piece.continues && piece.offset == 0) continue;
      const std::string& name = in.files[piece.file].dosName;
      const auto named = [&](const PackageFile& f) { return f.dosName == name; };
      // A --first file matters on diskette 0 alone, so a part of it further on does no harm. An
      // --every file is needed on each diskette, so any part of it is refused. Without this test
      // WriteFixed would find the part in place and leave it there instead of the whole file.
      if ((d == 0 && std::any_of(in.first.begin(), in.first.end(), named)) ||
          std::any_of(in.every.begin(), in.every.end(), named)) {
        err << "vokdist: " << in.files[piece.file].origin << ": " << name
            << ": the file is split over two diskettes, but a whole copy of it is needed "
               "there; list it earlier\n";
        return false;
      }
    }
  }
  return true;
}

// "DISK3" (a directory) or "DISK3.IMG" (an image) of an earlier run.
bool IsDiskette(const fs::directory_entry& entry) {
  std::error_code ec;
  std::string name = entry.path().filename().string();
  const bool image = name.ends_with(".IMG");
  // Cuts off ".IMG", so that one test of the rest serves both forms.
  if (image) name.resize(name.size() - 4);
  // The size test refuses a bare "DISK", in which the search for a character other than a digit
  // would find nothing. "DISK12" passes and "DISKS" does not. The form has to fit the name as
  // well: a file DISK1 or a directory DISK1.IMG is foreign.
  return (image ? entry.is_regular_file(ec) : entry.is_directory(ec)) && name.starts_with("DISK") &&
         name.size() > 4 && name.find_first_not_of("0123456789", 4) == std::string::npos;
}

// DIR is new, empty, or holds only diskettes of an earlier run.
bool PrepareOutput(const fs::path& out, std::ostream& err) {
  std::error_code ec;
  // Entries are collected first and removed after the loop, so that one foreign entry stops the
  // run before anything is deleted, and the directory does not change while it is being read.
  std::vector<fs::path> old;
  if (fs::exists(out, ec)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(out, ec)) {
      const std::string name = entry.path().filename().string();
      if (!IsDiskette(entry)) {
        err << "vokdist: " << out.string() << " holds " << name
            << "; give a new or empty directory, or one with diskettes of an earlier run\n";
        return false;
      }
      old.push_back(entry.path());
    }
  }
  for (const fs::path& p : old) fs::remove_all(p, ec);
  // An existing directory is no error here, so the same call serves a new and an emptied
  // directory.
  fs::create_directories(out, ec);
  if (ec) err << "vokdist: " << out.string() << ": " << ec.message() << "\n";
  return !ec;
}

bool WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes, std::ostream& err) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return cli::WriteOutput("vokdist", path.string(), text, err);
}

// Layout counts diskettes from 0, their names count from 1: index 0 is DISK1.
fs::path DisketteDirectory(const fs::path& out, std::size_t d) {
  return out / ("DISK" + std::to_string(d + 1));
}

// Writes a fixed file unless the package file of its name lies there already.
bool WriteFixed(const fs::path& disk, const PackageFile& f, std::ostream& err) {
  std::error_code ec;
  return fs::exists(disk / HostName(f.dosName), ec) ||
         WriteFile(disk / HostName(f.dosName), f.bytes, err);
}

bool WriteDiskettes(const fs::path& out, const Layout& layout, const Inputs& in,
                    const std::string& configName, std::ostream& err) {
  bool ok = true;
  std::error_code ec;
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d) {
    const fs::path disk = DisketteDirectory(out, d);
    fs::create_directory(disk, ec);
    for (const Piece& piece : layout.diskettes[d]) {
      const PackageFile& f = in.files[piece.file];
      // The slice must lie within the loaded bytes, since subspan does not check it. For a file of
      // 1000 bytes, the piece with offset 512 and length 488 is its end.
      const auto bytes = std::span<const std::uint8_t>(f.bytes).subspan(
          static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.length));
      // The write stands left of ok, so it is carried out even after an earlier failure and each
      // failing file gets its message.
      ok = WriteFile(disk / HostName(f.dosName), bytes, err) && ok;
    }
    // Comes after the pieces, so that WriteFixed sees a package file of the same name and keeps
    // it.
    for (const PackageFile& f : in.every) ok = WriteFixed(disk, f, err) && ok;
  }
  for (const PackageFile& f : in.first) ok = WriteFixed(DisketteDirectory(out, 0), f, err) && ok;
  const auto* text = reinterpret_cast<const std::uint8_t*>(layout.configText.data());
  // The configuration file belongs on the first diskette alone, whose directory the loop has made
  // by now. Its name goes in directly, without HostName.
  return WriteFile(DisketteDirectory(out, 0) / configName,
                   std::span(text, layout.configText.size()), err) &&
         ok;
}

// Programs stay runnable on the host: a diskette file gets the permissions of its
// source.
void CopyPermissions(const fs::path& out, const Layout& layout, const Inputs& in) {
  // Errors land in ec and are dropped: a permission that cannot be copied does not fail the build.
  std::error_code ec;
  // Each part of a split file gets the permissions of the whole source file.
  const auto copy = [&](const PackageFile& f, std::size_t d) {
    fs::permissions(DisketteDirectory(out, d) / HostName(f.dosName),
                    fs::status(f.hostPath, ec).permissions(), ec);
  };
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d) {
    for (const Piece& piece : layout.diskettes[d]) copy(in.files[piece.file], d);
    for (const PackageFile& f : in.every) copy(f, d);
  }
  for (const PackageFile& f : in.first) copy(f, 0);
}

// The volume serial number of the first image of a build, from the time of the build as
// DOS takes it from the time of formatting; never 0, which leaves the choice to mformat.
std::uint32_t FirstSerial() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The low 32 bits of a microsecond count repeat after about 72 minutes. Folding in the high
  // half, which goes up by one at each such wrap, makes equal numbers at that distance unlikely.
  const auto serial = static_cast<std::uint32_t>(micros ^ (micros >> 32));
  return serial == 0 ? 1 : serial;
}

// Each diskette directory becomes the image DISKn.IMG beside it, each with a serial
// number of its own, so that DOS sees every diskette change.
bool MakeImages(const fs::path& out, const Layout& layout, const images::Format& format,
                std::ostream& err) {
  std::uint32_t serial = FirstSerial();
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d, ++serial) {
    // The unsigned counter wraps from 0xFFFFFFFF to 0, which is skipped here for the same reason
    // as in FirstSerial; the next diskette then gets 1.
    if (serial == 0) ++serial;
    const fs::path disk = DisketteDirectory(out, d);
    const std::string label = "DISKETTE " + std::to_string(d + 1);
    // The whole diskette directory is the source of the image, so it must be complete by now, with
    // its fixed files and, on the first one, the configuration file.
    const host::Result<> written =
        images::Write(disk.string() + ".IMG", format, label, disk.string(), serial);
    if (!written) {
      err << "vokdist: " << written.Error() << "\n";
      return false;
    }
    std::error_code ec;
    // The directory goes only once its image is written. After a failure the output holds images
    // and directories side by side, which IsDiskette both recognizes, so the next build can clear
    // them.
    fs::remove_all(disk, ec);
  }
  return true;
}

// How to start the right program on the set: install in its first diskette (or the
// folder of its images); update on the hard disk, since started on a diskette drive it
// only shows the start-drive message.
void Summary(const fs::path& out, const Layout& layout, bool images, bool update,
             std::ostream& os) {
  std::string drives;
  for (std::size_t d = 0; d < layout.diskettes.size(); ++d) {
    // Absolute paths keep the printed commands valid from whatever directory they are run in.
    const fs::path disk =
        fs::absolute(out / ("DISK" + std::to_string(d + 1) + (images ? ".IMG" : "")));
    // Counts pieces of package files: a split file counts on each diskette that holds a part of
    // it, while fixed files and the configuration file are left out.
    const std::size_t files = layout.diskettes[d].size();
    os << disk.string() << ": " << files << (files == 1 ? " file\n" : " files\n");
    // Joins the diskettes of drive A with bars: two of them under /tmp/set give
    // A=/tmp/set/DISK1|/tmp/set/DISK2.
    drives += (d == 0 ? "A=" : "|") + disk.string();
  }
  os << layout.lines.size() << " lines in the configuration file\n";
  if (update) {
    os << "to update an installation from it: VOK_DRIVES='" << drives
       << ";C=DIR' update, DIR the folder that holds the installation's directory\n";
    return;
  }
  os << "to install from it: cd " << fs::absolute(images ? out : out / "DISK1").string()
     << " && install\n";
  os << "or: VOK_DRIVES='" << drives << ";C=...' install\n";
}

int Build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  host::Result<BuildOptions> parsed = ParseBuildArgs(args);
  if (!parsed) return cli::UsageError(err, "vokdist", parsed.Error());
  BuildOptions& o = *parsed;
  const std::optional<images::Format> format = images::FormatNamed(o.diskSize);
  // A number of bytes is enough to lay files out but names no image format, so it is refused here,
  // before any file is read. Further down, format may be dereferenced because o.images implies
  // that it is set.
  if (o.images && !format) {
    return cli::UsageError(
        err, "vokdist",
        "--images needs a diskette size (360K, 720K, 1.2M, 1.44M, 2.88M), not \"" + o.diskSize +
            "\"");
  }
  // Read after the whole command line, so listed files follow those given as arguments, wherever
  // --list stood among them. The test for an empty set has to wait until then.
  if (!o.list.empty() && !ReadList(o.list, o, err)) return kExitUsage;
  if (o.files.empty()) return cli::UsageError(err, "vokdist", "no package files given");
  const std::string configName = o.update ? "UPDATE.VFB" : "INSTALL.VFB";
  Inputs in;
  if (const int status = LoadFiles(o, in, err); status != kExitOk) return status;
  if (!CheckNames(in, configName, err)) return kExitFindings;
  FixedFiles fixed;
  // Summed file by file, because a file on a FAT diskette takes up whole clusters: with clusters
  // of 1024 bytes, two files of 100 bytes need 2048 bytes and not 1024.
  for (const PackageFile& f : in.first) fixed.firstBytes += Clustered(f.bytes.size(), *o.geometry);
  for (const PackageFile& f : in.every) fixed.everyBytes += Clustered(f.bytes.size(), *o.geometry);
  fixed.firstCount = in.first.size();
  fixed.everyCount = in.every.size();
  Layout layout;
  std::vector<std::string> errors;
  if (!LayOut(in.files, fixed, *o.geometry, layout, errors)) {
    for (const std::string& e : errors) err << "vokdist: " << e << "\n";
    return kExitFindings;
  }
  if (!FixedFilesStayWhole(layout, in, err)) return kExitFindings;
  // PrepareOutput deletes the diskettes of an earlier run, so every check that can refuse the
  // input stands above it.
  if (!PrepareOutput(o.out, err) || !WriteDiskettes(o.out, layout, in, configName, err)) {
    return kExitUsage;
  }
  // Must run before MakeImages, which removes the directories that hold the files.
  CopyPermissions(o.out, layout, in);
  if (o.images && !MakeImages(o.out, layout, *format, err)) return kExitUsage;
  Summary(o.out, layout, o.images, o.update, out);
  return kExitOk;
}

int Check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<Geometry> geometry;
  // Runs before the arguments are counted, so that a mistyped option is named instead of drawing
  // the general message.
  for (const std::string& a : args) {
    if (a.starts_with("-") && a != "--disk") {
      return cli::UsageError(err, "vokdist", "unknown option " + a);
    }
  }
  // The command word counts as args[0], so four arguments are check DIR --disk SIZE in this order,
  // and two are check DIR. Without --disk the geometry stays empty and CheckDistribution is called
  // without one.
  if (args.size() == 4 && args[2] == "--disk") {
    geometry = ParseDiskSize(args[3]);
    if (!geometry) {
      return cli::UsageError(err, "vokdist", "\"" + args[3] + "\" is no diskette size");
    }
  } else if (args.size() != 2) {
    return cli::UsageError(err, "vokdist", "check takes DIR and an optional --disk SIZE");
  }
  std::vector<std::string> findings;
  std::string summary;
  if (!CheckDistribution(args[1], geometry, findings, summary)) {
    err << "vokdist: " << args[1]
        << ": neither a diskette directory DISK1 nor an image DISK1.IMG\n";
    return kExitUsage;
  }
  // Findings go to the error stream and the summary to the output, which ends in "ok" only when
  // there are no findings.
  for (const std::string& f : findings) err << "vokdist: " << f << "\n";
  out << summary;
  if (findings.empty()) out << "ok\n";
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  using Args = const std::vector<std::string>&;
  // The commands capture the streams by reference, which holds because Dispatch is called while
  // both are still in scope.
  const cli::Tool tool{
      .name = "vokdist",
      .usage = kUsage,
      .commands =
          {{.name = "build", .options = true, .run = [&](Args a) { return Build(a, out, err); }},
           {.name = "check", .options = true, .run = [&](Args a) { return Check(a, out, err); }}},
  };
  return cli::Dispatch(tool, args, out, err);
}

}  // namespace vokdist
