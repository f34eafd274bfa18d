// vokpack, the packer of the distribution's program files: writes each FILE as a
// packed file that the decompression program VOK.EXE unpacks in the installation
// directory ("VOKFB.EXE" -> "VOKFB.EX_").
//
//   vokpack [-o DIRECTORY] FILE...
//
// The DOS name of a file is its host name in capitals; a name that is not a plain
// DOS 8.3 name (or holds a path separator) is refused, and so are two files that
// would give the same packed name. Exit status: 0 done, 1 a file was refused or could
// not be read or written, 2 a wrong command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "distribution/unpack/container.h"

namespace {

namespace fs = std::filesystem;

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: vokpack [-o DIRECTORY] FILE...\n"
               "Packs each FILE with zlib into DIRECTORY (default: the current directory)\n"
               "under its packed name, the last character of the extension replaced by \"_\"\n"
               "(VOKFB.EXE -> VOKFB.EX_, VERTRIEB -> VERTRIEB._). VOK.EXE unpacks them.\n"
               "FILE names must be DOS 8.3 names; they are stored in capitals.\n");
  return out == stdout ? 0 : 2;
}

std::string DosName(const std::string& hostName) {
  std::string name = hostName;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool PackOne(const fs::path& file, const fs::path& outDir, std::set<std::string>& written) {
  const std::string name = DosName(file.filename().string());
  if (!container::IsPlainDosName(name)) {
    std::fprintf(stderr, "vokpack: %s: \"%s\" is not a plain DOS 8.3 name\n", file.c_str(),
                 file.filename().c_str());
    return false;
  }
  const std::string packedName = container::PackedName(name);
  if (!written.insert(packedName).second) {
    std::fprintf(stderr, "vokpack: %s: another file is packed as %s already\n", file.c_str(),
                 packedName.c_str());
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  container::Entry entry{name,
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
  if (!in && !in.eof()) {
    std::fprintf(stderr, "vokpack: cannot read %s\n", file.c_str());
    return false;
  }
  std::vector<std::uint8_t> packed;
  std::string error;
  if (!container::Pack(entry, packed, error)) {
    std::fprintf(stderr, "vokpack: %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  const fs::path out = outDir / packedName;
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(packed.data()),
          static_cast<std::streamsize>(packed.size()));
  o.close();
  if (!o) {
    std::fprintf(stderr, "vokpack: cannot write %s\n", out.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Usage(stdout);
  fs::path outDir = ".";
  if (args.size() >= 2 && args[0] == "-o") {
    outDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage(stderr);
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '-') return Usage(stderr);
  }
  if (!fs::is_directory(outDir)) {
    std::fprintf(stderr, "vokpack: %s is not a directory\n", outDir.c_str());
    return 1;
  }
  std::set<std::string> written;
  bool ok = true;
  for (const std::string& a : args) ok = PackOne(a, outDir, written) && ok;
  return ok ? 0 : 1;
}
