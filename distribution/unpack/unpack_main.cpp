// VOK.EXE, the package's decompression program. The installer runs it with an empty
// command line in the installation directory after copying; it unpacks every packed
// program file there ("VOKFB.EX_" -> "VOKFB.EXE"), one line per file, and deletes
// each packed file once its original is in place and verified.
//
//   VOK.EXE [DIRECTORY]
//
// Exit status: 0 when every packed file was unpacked (or there was none, which it
// says), 1 when one or more could not be (each named on standard error), 2 for a
// wrong command line or a directory it cannot read. A packed file that fails stays
// where it is and no file of its name is touched. A container of the package
// database VOKFB always fails.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "distribution/unpack/container.h"
#include "platform/cp437.h"
#include "tools/common/cli.h"

namespace {

namespace fs = std::filesystem;

// The package database of the installation directory: it holds the user's books, so
// no file of a distribution ever takes its place, whatever container brings it. Nor
// does a file with the extension of a database's journal, which the next program would
// apply to the database.
constexpr std::string_view kDatabaseName = "VOKFB";
constexpr std::string_view kJournalExtension = ".JNL";

// Names that look like packed files: an extension that ends in "_".
std::vector<fs::path> PackedFiles(const fs::path& dir, std::error_code& ec) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    const std::size_t point = name.find('.');
    if (point != std::string::npos && name.back() == '_' && e.is_regular_file() &&
        !e.is_symlink()) {
      found.push_back(e.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Writes a new file that did not exist before (no link of the same name is followed).
bool WriteNew(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// Other spellings of the same DOS name ("vokfb.exe" beside "VOKFB.EXE"): DOS sees one
// file, so the old one goes.
void RemoveOtherSpellings(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string other = e.path().filename().string();
    if (other != name && cp437::AsciiUpper(other) == name && !e.is_directory())
      fs::remove(e.path(), ec);
  }
}

// Unpacks one file: what it held, or the reason when it cannot be done.
host::Result<container::Entry> UnpackFile(const fs::path& packedPath) {
  std::error_code sizeError;
  if (fs::file_size(packedPath, sizeError) > 2 * std::uintmax_t{container::kMaxOriginalSize}) {
    return host::Fail("Datei zu groß");
  }
  const host::Result<std::vector<std::uint8_t>> packed = cli::ReadBytes(packedPath.string());
  if (!packed) return host::Fail("nicht lesbar (" + packed.Error() + ")");
  host::Result<container::Entry> unpacked = container::Unpack(*packed);
  if (!unpacked) return unpacked;
  const container::Entry& entry = *unpacked;
  if (entry.name == kDatabaseName) {
    return host::Fail("enthält " + entry.name + ", die Datenbank wird nie ersetzt");
  }
  if (entry.name.ends_with(kJournalExtension)) {
    return host::Fail("enthält " + entry.name + ", das Journal einer Datenbank wird nie ersetzt");
  }
  const fs::path dir = packedPath.parent_path();
  // A container unpacks only under the name it is shipped as, so that no packed file
  // can replace another file of the directory.
  if (container::PackedName(entry.name) != cp437::AsciiUpper(packedPath.filename().string())) {
    return host::Fail("enthält " + entry.name + ", passt nicht zum Namen");
  }
  const fs::path temporary = dir / "VOKUNP.$$$";
  std::error_code ec;
  fs::remove(temporary, ec);
  if (!WriteNew(temporary, entry.data)) {
    fs::remove(temporary, ec);
    return host::Fail(entry.name + " kann nicht geschrieben werden");
  }
  const std::string ext = entry.name.substr(std::min(entry.name.size(), entry.name.find('.') + 1));
  if (ext == "EXE" || ext == "COM") {
    fs::permissions(temporary,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  }
  RemoveOtherSpellings(dir, entry.name);
  fs::rename(temporary, dir / entry.name, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return host::Fail(entry.name + " kann nicht angelegt werden");
  }
  fs::remove(packedPath, ec);
  return unpacked;
}

int Usage() {
  std::printf(
      "Aufruf: VOK.EXE [VERZEICHNIS]\n"
      "        VOK.EXE --help | --version\n"
      "Entpackt die gepackten Programmdateien (Endung mit \"_\", etwa VOKFB.EX_)\n"
      "im Verzeichnis, ohne Angabe im aktuellen Verzeichnis.\n"
      "Status: 0 alles entpackt, 1 eine Datei nicht entpackt, 2 falscher Aufruf oder\n"
      "Verzeichnis nicht lesbar\n");
  return cli::kExitOk;
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "VOK.EXE: %s\nHilfe mit: VOK.EXE --help\n", what.c_str());
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    return Usage();
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", cli::VersionLine("VOK.EXE").c_str());
    return cli::kExitOk;
  }
  for (const std::string& a : args) {
    if (a.starts_with("-")) return UsageError("unbekannte Option " + a);
  }
  if (args.size() > 1) return UsageError("nur ein VERZEICHNIS ist erlaubt");
  const fs::path dir = args.empty() ? fs::path(".") : fs::path(args[0]);
  std::error_code ec;
  const std::vector<fs::path> files = PackedFiles(dir, ec);
  if (ec) {
    std::fprintf(stderr, "VOK.EXE: Verzeichnis %s nicht lesbar: %s\n", dir.c_str(),
                 cli::Reason(ec.value()).c_str());
    return cli::kExitUsage;
  }
  if (files.empty()) std::printf("VOK.EXE: keine gepackten Dateien in %s\n", dir.c_str());
  int failed = 0;
  for (const fs::path& file : files) {
    const std::string packedName = file.filename().string();
    if (const host::Result<container::Entry> entry = UnpackFile(file)) {
      std::printf("  %-12s -> %-12s %9zu Bytes entpackt\n", packedName.c_str(), entry->name.c_str(),
                  entry->data.size());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "  %-12s nicht entpackt: %s\n", packedName.c_str(),
                   entry.Error().c_str());
      ++failed;
    }
  }
  return failed == 0 ? cli::kExitOk : cli::kExitFindings;
}
