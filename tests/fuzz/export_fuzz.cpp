// Arbitrary bytes exported as a database: the export must not crash, hang or read
// outside a buffer; it reports every fault the check of `vokdb check` finds, each once and
// in the check's words, and no other. Inputs that start with an odd byte are patches
// to a small file of accounts (two key trees, a duplicate chain), so that the fuzzer reaches deep
// into real structures at once.
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "charts/record_keys.h"
#include "database/check.h"
#include "platform/headless.h"
#include "tests/support/accounts_file.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"
#include "tools/vokdb/vokdb.h"

namespace {

const std::filesystem::path& Directory() {
  static const testsupport::TempDir dir;
  return dir.path();
}

const std::string& Template() {
  static const std::string bytes = [] {
    std::filesystem::remove(Directory() / "VOKFB");
    testsupport::WriteAccounts(Directory(), 40);
    return testsupport::ReadHostFile(Directory() / "VOKFB");
  }();
  return bytes;
}

// Odd first byte: the template with (offset high, offset low, value) patches, offsets
// in steps of 7 so that they reach all of it; otherwise the input itself.
std::string FileBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || (data[0] & 1) == 0) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  std::string bytes = Template();
  for (std::size_t i = 1; i + 2 < size; i += 3) {
    const std::size_t offset = (std::size_t(data[i]) << 8 | data[i + 1]) * 7 % bytes.size();
    bytes[offset] = char(data[i + 2]);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 512) return 0;
  const std::string bytes = FileBytes(data, size);
  const std::filesystem::path file = Directory() / "VOKFB";
  testsupport::WriteFile(file, bytes);
  std::ostringstream out, err;
  const int status = vokdb::Run({"export", file.string(), "--jsonl"}, out, err);
  if (status == vokdb::kExitUsage) __builtin_trap();  // the file is readable

  headless::Start(testsupport::MachineOn(Directory()));
  dos::File f;
  if (!f.Reset("VOKFB", 512, true)) __builtin_trap();
  const db::CheckReport report = charts::CheckPackageDatabase(f);
  // The export reports what the check reports, each once, and nothing the check does
  // not; past the check's first thousand findings it may report more.
  if (status != vokdb::kExitOk && report.Consistent()) __builtin_trap();
  const std::set<std::string> findings(report.findings.begin(), report.findings.end());
  std::set<std::string> said;
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vokdb: ", 0) != 0 || !said.insert(line.substr(7)).second) __builtin_trap();
  }
  for (const std::string& finding : findings) {
    if (said.count(finding) == 0) __builtin_trap();
  }
  if (report.findings.size() >= 1000) return 0;  // the check lists the first thousand
  for (const std::string& finding : said) {
    if (findings.count(finding) == 0) __builtin_trap();
  }
  return 0;
}
