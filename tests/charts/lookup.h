// Reading stored chart records back through their record-access modules, as a loader
// looks them up: each helper opens the module, builds the key from the given parts,
// finds the record and closes again. An empty result means not found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/engine.h"
#include "format/settings.h"

namespace chartstest {

using Rec = std::vector<std::uint8_t>;

// Finds through an opened module whose key is built, then closes it and releases the
// engine's buffers as a loader does at its end.
template <typename M>
Rec Found(M& module, void (*find)(M&)) {
  find(module);
  Rec rec;
  if (module.Status == 0) rec.assign(module.record.begin(), module.record.end());
  charts::Close(module);
  db::DbShutdown();
  return rec;
}

template <typename M>
void FindInModule(M& module) {
  charts::Find(module);
}

inline Rec FindAccount(std::uint8_t year, double number) {
  accounts::AccountsState& s = accounts::state;
  charts::Open(s);
  settings::state.CurrentYear = year;
  accounts::Clear(s);
  s.accountNumber = number;
  accounts::MakeKey(s);
  return Found(s, accounts::Find);
}

inline Rec FindBalanceLine(char report, double number) {
  balance_structure::BalanceStructureState& s = balance_structure::state;
  charts::Open(s);
  balance_structure::Clear(s);
  s.reportLetter = report;
  s.lineNumber = number;
  balance_structure::MakeKey(s);
  return Found(s, FindInModule);
}

inline Rec FindBookingCode(const std::string& code) {
  booking_codes::BookingCodesState& s = booking_codes::state;
  charts::Open(s);
  booking_codes::Clear(s);
  s.code = code;
  booking_codes::MakeKey(s);
  return Found(s, FindInModule);
}

inline Rec FindVatRate(std::uint8_t column1, std::int16_t column2) {
  vat_rates::VatRatesState& s = vat_rates::state;
  charts::Open(s);
  vat_rates::Clear(s);
  s.column1 = column1;
  s.column2 = column2;
  vat_rates::MakeKey(s);
  return Found(s, FindInModule);
}

inline Rec FindTaxCode(char kind, const std::string& code) {
  tax_codes::TaxCodesState& s = tax_codes::state;
  charts::Open(s);
  tax_codes::Clear(s);
  s.kindLetter = kind;
  s.code = code;
  tax_codes::MakeKey(s);
  return Found(s, FindInModule);
}

}  // namespace chartstest
