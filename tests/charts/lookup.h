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
template <typename State>
Rec Found(State& state, void (*find)(), void (*close)()) {
  find();
  Rec rec;
  if (state.Status == 0) rec.assign(state.record.begin(), state.record.end());
  close();
  db::DbShutdown();
  return rec;
}

inline Rec FindAccount(std::uint8_t year, double number) {
  accounts::Open();
  settings::state.CurrentYear = year;
  accounts::Clear();
  accounts::state.accountNumber = number;
  accounts::MakeKey();
  return Found(accounts::state, accounts::Find, accounts::Close);
}

inline Rec FindBalanceLine(char report, double number) {
  balance_structure::Open();
  balance_structure::Clear();
  balance_structure::state.reportLetter = report;
  balance_structure::state.lineNumber = number;
  balance_structure::MakeKey();
  return Found(balance_structure::state, balance_structure::Find, balance_structure::Close);
}

inline Rec FindBookingCode(const std::string& code) {
  booking_codes::Open();
  booking_codes::Clear();
  booking_codes::state.code = code;
  booking_codes::MakeKey();
  return Found(booking_codes::state, booking_codes::Find, booking_codes::Close);
}

inline Rec FindVatRate(std::uint8_t column1, std::int16_t column2) {
  vat_rates::Open();
  vat_rates::Clear();
  vat_rates::state.column1 = column1;
  vat_rates::state.column2 = column2;
  vat_rates::MakeKey();
  return Found(vat_rates::state, vat_rates::Find, vat_rates::Close);
}

inline Rec FindTaxCode(char kind, const std::string& code) {
  tax_codes::Open();
  tax_codes::Clear();
  tax_codes::state.kindLetter = kind;
  tax_codes::state.code = code;
  tax_codes::MakeKey();
  return Found(tax_codes::state, tax_codes::Find, tax_codes::Close);
}

}  // namespace chartstest
