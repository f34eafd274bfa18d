// One workstation's share of the database work of an installation: the accounts file
// KT.3 of a chart (with CHART_WORKER_ALL set, its other four data files too), in the
// current folder of drive C, loaded into the package database C:\VOKFB\VOKFB for one
// year, through the loaders install uses, with the lock setting of the environment
// (VOK_LOCKS; unset: the default).
//
//   chart_worker C_FOLDER CHART_FOLDER YEAR   (CHART_FOLDER a DOS path on C)
//
// Exit status 0 when every file was found and loaded without an engine error, 1 when
// not (with a line naming the file), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/load_loop.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/engine.h"
#include "format/settings.h"
#include "platform/headless.h"
#include "screen/screen.h"

namespace {

bool Loaded(int& failures) {
  const charts::LoadReport& report = charts::LastLoad();
  if (report.fileFound && !report.dbError) return true;
  std::fprintf(stderr, "%s: %s\n", report.fileName.c_str(),
               report.fileFound ? "the engine stopped the load" : "missing");
  ++failures;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: chart_worker C_FOLDER CHART_FOLDER YEAR\n");
    return 2;
  }
  headless::Settings machine;
  machine.drives = {{'C', {argv[1]}}};
  machine.currentDirectory = argv[2];
  const char* locks = std::getenv("VOK_LOCKS");
  machine.locks = locks != nullptr ? locks : "";
  headless::Start(machine);
  db::DbInit();
  screen::StartUp();
  settings::SetDatabaseName("C:\\VOKFB\\VOKFB");
  std::uint8_t year = static_cast<std::uint8_t>(std::atoi(argv[3]));
  std::uint8_t chart = 3;
  int failures = 0;
  charts::LoadAccounts(year, chart);
  Loaded(failures);
  if (std::getenv("CHART_WORKER_ALL") != nullptr) {
    charts::LoadBalanceStructure(chart);
    Loaded(failures);
    charts::LoadBookingCodes(chart);
    Loaded(failures);
    charts::LoadVatRates(chart);
    Loaded(failures);
    charts::LoadTaxCodes(chart);
    Loaded(failures);
  }
  db::DbShutdown();
  return failures == 0 ? 0 : 1;
}
