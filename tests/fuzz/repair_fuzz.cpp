// Arbitrary damaged databases repaired: the repair either leaves a file that passes
// the structural check and the key check, or refuses and leaves the file as it was.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "charts/record_keys.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tests/fuzz/package_template.h"
#include "tools/vokdb/vokdb.h"

namespace {

const std::filesystem::path& Directory() {
  static const testsupport::TempDir dir = [] {
    setenv("VOK_LOCKS", "none", 1);  // one workstation: no lock file to share
    return testsupport::TempDir();
  }();
  return dir.path();
}

[[noreturn]] void Fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what.c_str(), detail.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 512) return 0;
  const std::string bytes = fuzztemplate::FileBytes(Directory(), data, size);
  const std::filesystem::path file = Directory() / "VOKFB";
  testsupport::WriteFile(file, bytes);
  std::ostringstream out, err;
  const int status = vokdb::Run({"repair", file.string(), "--no-backup"}, out, err);
  if (status != vokdb::kExitOk) {
    if (testsupport::ReadHostFile(file) != bytes)
      Fail("a refused repair changed the file", err.str());
    return 0;
  }
  headless::Start(testsupport::MachineOn(Directory()));
  dos::File f;
  if (!f.Reset("VOKFB", 512, true)) Fail("the repaired file cannot be opened", out.str());
  const db::CheckReport report = charts::CheckPackageDatabase(f);
  f.Close();
  if (!report.Consistent()) {
    std::string findings;
    for (const std::string& line : report.findings) findings += line + "\n";
    Fail("the repaired file does not pass the check:\n" + findings, out.str());
  }
  return 0;
}
