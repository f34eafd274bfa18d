/*
 * Fills a new package database with numbered accounts by going through the accounts module itself,
 * with one Clear, MakeKey, Add and Write for each, on a headless machine started here.
 */
#include "tests/support/accounts_file.h"

#include <string>

#include "charts/accounts.h"
#include "charts/module.h"
#include "charts/record_fields.h"
#include "database/engine.h"
#include "format/settings.h"
#include "platform/headless.h"

namespace testsupport {

void WriteAccounts(const std::filesystem::path& directory, int count) {
  headless::Settings machine;
  machine.drives = {{'C', {directory.string()}}};
  headless::Start(machine);
  db::DbInit();
  settings::SetDatabaseName("VOKFB");
  settings::SetCurrentYear(93);
  // Emptied before Open, so that a handle left by an earlier run is not carried over.
  charts::SharedDatabase() = charts::DatabaseHandle{};
  charts::Open(accounts::state);
  for (int i = 1; i <= count; ++i) {
    accounts::Clear(accounts::state);
    accounts::state.accountNumber = i;
    accounts::MakeKey(accounts::state);
    // Every tenth short name is shared, so that key tree 2 has duplicate chains.
    accounts::state.shortName = "K" + std::to_string(i % 10 == 0 ? 0 : i);
    accounts::Record& r = accounts::state.record;
    charts::PutString(r, 22, 25, "Konto " + std::to_string(i) + " f\x81r B\x81ro");  // für Büro
    // Twelve amounts, six bytes apart from offset 106, so the last is at 172. Account 1001 starts
    // again at 1.01, since 1001 % 1000 is 1.
    for (std::size_t month = 0; month < 12; ++month) {
      charts::PutReal(r, 106 + 6 * month, double(i % 1000) * 1.01 + double(month));
    }
    charts::Add(accounts::state);
    accounts::Write(accounts::state);
  }
  charts::Close(accounts::state);
  db::DbShutdown();
}

}  // namespace testsupport
