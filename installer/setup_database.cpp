// The database set-up after copying: the parameter record and the chosen chart of
// accounts, then the chart data files are deleted. The database is the one in the
// target directory (current); the chart data files are read where the copy put them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/load_loop.h"
#include "charts/parameters.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/engine.h"
#include "format/settings.h"
#include "installer/installer.h"
#include "installer/record.h"
#include "installer/stage.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/screen.h"

namespace installer {
namespace {

constexpr std::array<std::string_view, 15> kChartFiles = {"KT.3", "KT.4", "ST.4", "ST.3", "VB.3",
                                                          "VB.4", "BI.4", "BI.3", "UP.4", "UP.3",
                                                          "UP.5", "KT.5", "ST.5", "VB.5", "BI.5"};

bool ChartChosen() {
  return state.ChooseSKR03 == 'J' || state.ChooseSKR04 == 'J' || state.ChooseIKR == 'J';
}

// A chart file that is missing or a load that the engine stopped leaves the chart
// incomplete: the set-up has failed, though the dialog goes on as before.
bool Loaded() {
  const charts::LoadReport& report = charts::LastLoad();
  record::NoteChartLoad(report);
  return report.fileFound && !report.dbError;
}

bool LoadChart() {
  std::uint8_t year = parameters::Year(parameters::state.record);
  charts::LoadAccounts(year, state.ChartNumber);
  bool ok = Loaded();
  if (state.ChooseBalanceStructure == 'J') {
    charts::LoadBalanceStructure(state.ChartNumber);
    ok = Loaded() && ok;
  }
  charts::LoadBookingCodes(state.ChartNumber);
  ok = Loaded() && ok;
  charts::LoadVatRates(state.ChartNumber);
  ok = Loaded() && ok;
  charts::LoadTaxCodes(state.ChartNumber);
  return Loaded() && ok;
}

}  // namespace

std::string StandardVatRate(std::uint8_t year) {
  // German standard rates, newest first, each with the first fiscal year that ended
  // under it; 2020 takes 19 % despite the temporary 16 % of its second half.
  static constexpr std::pair<int, std::string_view> kRates[] = {
      {2007, "19"}, {1998, "16"}, {1993, "15"}};
  const int fullYear = year < 80 ? 2000 + year : 1900 + year;
  for (const auto& [since, rate] : kRates) {
    if (fullYear >= since) return std::string(rate);
  }
  return "14";  // from mid-1983, and taken for the years before as well
}

// Replaces the first parameter record in key order by the one of this installation;
// the fields set here are the only ones that change.
std::uint8_t WriteParameterRecord(bool* written) {
  const std::uint8_t year = settings::state.CurrentYear;
  parameters::ParametersState& p = parameters::state;
  charts::Open(p);
  bool ok = p.Status == 0;
  parameters::Clear(p);
  parameters::MakeKey(p);
  parameters::Find(p);
  const std::uint8_t found = p.Status;
  // The old record goes and the new one comes in one unit: a kill in between leaves
  // the old one, never none.
  db::DbBeginUnit();
  if (found == 0) parameters::Remove(p);
  parameters::MakeKey(p);  // the old record's key is not carried over
  charts::Add(p);
  ok = ok && p.Status == 0;
  parameters::SetStandardVatRate(p.record, StandardVatRate(year));
  parameters::SetReducedVatRate(p.record, "7 ");
  parameters::SetNumberA(p.record, 9001);
  parameters::SetYear(p.record, year);
  charts::Write(p);
  db::DbEndUnit();
  ok = ok && p.Status == 0 && !db::DbError();
  charts::Close(p);
  if (written != nullptr) *written = ok;
  return found;
}

void SetUpDatabase() {
  if (state.ChooseSKR03 == 'J') {
    state.ChartNumber = 3;
  } else if (state.ChooseSKR04 == 'J') {
    state.ChartNumber = 4;
  } else if (state.ChooseIKR == 'J') {
    state.ChartNumber = 5;
  }
  bool written = false;
  const bool replaced = WriteParameterRecord(&written) == 0;
  record::NoteParameterRecord(written, replaced);
  runtime::StopIfSignalled();
  screen::ScreenShutdown();
  db::DbShutdown();
  // The chart data files were copied with the programs; the database is the target's.
  const std::string chartFolder = stage::Active() ? stage::Folder() + "\\" : "";
  charts::SetChartFolder(chartFolder);
  const bool loaded = !ChartChosen() || LoadChart();
  if (!written || !loaded) {
    record::Settle(record::Result::kDatabaseFailed,
                   !written ? "the parameter record could not be written"
                            : "the chart of accounts could not be loaded completely");
  }
  // Files that were not shipped simply fail to delete.
  for (std::string_view name : kChartFiles) {
    dos::Erase(chartFolder + std::string(name));
    dos::IoResult();
  }
  charts::SetChartFolder("");
}

}  // namespace installer
