// Arbitrary bytes as one chart data file, loaded into a fresh database by the loader
// that the first byte picks; the database must then pass the structural check and
// the check of its records' keys.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/record_keys.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/check.h"
#include "database/engine.h"
#include "format/settings.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/screen.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace {

const std::filesystem::path& Directory() {
  static const testsupport::TempDir dir;
  return dir.path();
}

struct Loader {
  const char* file;
  void (*load)(std::uint8_t& chart);
};

void LoadAccountsOf93(std::uint8_t& chart) {
  std::uint8_t year = 93;
  charts::LoadAccounts(year, chart);
}

constexpr Loader kLoaders[] = {
    {"KT.3", LoadAccountsOf93},         {"BI.3", charts::LoadBalanceStructure},
    {"VB.3", charts::LoadBookingCodes}, {"UP.3", charts::LoadVatRates},
    {"ST.3", charts::LoadTaxCodes},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Loader& loader = kLoaders[data[0] % 5];
  testsupport::StartMachine(testsupport::MachineOn(Directory()));
  db::DbInit();
  screen::StartUp();
  settings::Reset();
  std::filesystem::remove(Directory() / "VOKFB");
  testsupport::WriteFile(Directory() / loader.file,
                         std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::uint8_t chartNumber = 3;
  try {
    loader.load(chartNumber);
  } catch (const headless::Halted&) {
    return 0;  // a run-time stop is a defined end, not a fault
  }
  dos::File f;
  if (!f.Reset("VOKFB", db::kBlockSize)) return 0;
  dos::IoResult();
  const db::CheckReport report = charts::CheckPackageDatabase(f);
  f.Close();
  dos::IoResult();
  if (!report.Consistent()) {
    for (const std::string& finding : report.findings)
      std::fprintf(stderr, "%s\n", finding.c_str());
    abort();
  }
  return 0;
}
