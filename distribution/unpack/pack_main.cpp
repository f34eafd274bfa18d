// vokpack, the packer of the distribution's program files: writes each FILE as a
// packed file that the decompression program VOK.EXE unpacks in the installation
// directory ("VOKFB.EXE" -> "VOKFB.EX_").
//
//   vokpack [-o DIRECTORY] FILE...
//
// The DOS name of a file is its host name in capitals; a name that is not a plain
// DOS 8.3 name (or holds a path separator) is refused, and so are two files that
// would give the same packed name. Exit status: 0 done, 1 a file was refused, 2 a
// wrong command line or a file that could not be read or written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "distribution/unpack/container.h"
#include "platform/cp437.h"
#include "tools/common/cli.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::printf(
      "usage: vokpack [-o DIRECTORY] FILE...\n"
      "       vokpack --help | --version\n"
      "Packs each FILE with zlib into DIRECTORY (default: the current directory)\n"
      "under its packed name, the last character of the extension replaced by \"_\"\n"
      "(VOKFB.EXE -> VOKFB.EX_, VERTRIEB -> VERTRIEB._). VOK.EXE unpacks them.\n"
      "FILE names must be DOS 8.3 names; they are stored in capitals.\n"
      "exit status: 0 done, 1 a file refused, 2 bad arguments or a file that cannot be\n"
      "read or written\n");
  return cli::kExitOk;
}

int UsageError(const std::string& what) {
  return cli::UsageError(std::cerr, "vokpack", what);
}

// Packs one file: 0, 1 when it is refused, 2 when it cannot be read or written.
int PackOne(const fs::path& file, const fs::path& outDir, std::set<std::string>& written) {
  const std::string name = cp437::AsciiUpper(file.filename().string());
  if (!container::IsPlainDosName(name)) {
    std::fprintf(stderr, "vokpack: %s: \"%s\" is not a plain DOS 8.3 name\n", file.c_str(),
                 file.filename().c_str());
    return cli::kExitFindings;
  }
  const std::string packedName = container::PackedName(name);
  if (!written.insert(packedName).second) {
    std::fprintf(stderr, "vokpack: %s: another file is packed as %s already\n", file.c_str(),
                 packedName.c_str());
    return cli::kExitFindings;
  }
  std::string bytes;
  if (!cli::ReadInput("vokpack", file.string(), bytes, std::cerr)) return cli::kExitUsage;
  const container::Entry entry{name, {bytes.begin(), bytes.end()}};
  const host::Result<std::vector<std::uint8_t>> packed = container::Pack(entry);
  if (!packed) {
    std::fprintf(stderr, "vokpack: %s: %s\n", file.c_str(), packed.Error().c_str());
    return cli::kExitFindings;
  }
  const std::string_view text(reinterpret_cast<const char*>(packed->data()), packed->size());
  return cli::WriteOutput("vokpack", (outDir / packedName).string(), text, std::cerr)
             ? cli::kExitOk
             : cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Usage();
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", cli::VersionLine("vokpack").c_str());
    return cli::kExitOk;
  }
  fs::path outDir = ".";
  if (!args.empty() && args[0] == "-o") {
    if (args.size() < 2) return UsageError("-o needs a DIRECTORY");
    outDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '-') return UsageError("unknown option " + a);
  }
  if (args.empty()) return UsageError("no FILE given");
  std::error_code ec;
  if (!fs::is_directory(outDir, ec)) {
    std::fprintf(stderr, "vokpack: cannot write into %s: %s\n", outDir.c_str(),
                 cli::Reason(fs::exists(outDir, ec) ? ENOTDIR : ENOENT).c_str());
    return cli::kExitUsage;
  }
  std::set<std::string> written;
  int status = cli::kExitOk;
  for (const std::string& a : args) status = std::max(status, PackOne(a, outDir, written));
  return status;
}
