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

// Opens the module, clears its fields, lets `setKey` fill the key's parts, builds the
// key and finds it.
template <typename M, typename SetKey>
Rec FindByKey(M& module, void (*clear)(M&), void (*makeKey)(M&), SetKey setKey,
              void (*find)(M&) = FindInModule<M>) {
  charts::Open(module);
  clear(module);
  setKey(module);
  makeKey(module);
  return Found(module, find);
}

// The year is part of an account's key; the module reads it when the key is built.
inline Rec FindAccount(std::uint8_t year, double number) {
  settings::state.CurrentYear = year;
  return FindByKey(
      accounts::state, accounts::Clear, accounts::MakeKey,
      [&](accounts::AccountsState& s) { s.accountNumber = number; }, accounts::Find);
}

inline Rec FindBalanceLine(char report, double number) {
  return FindByKey(balance_structure::state, balance_structure::Clear, balance_structure::MakeKey,
                   [&](balance_structure::BalanceStructureState& s) {
                     s.reportLetter = report;
                     s.lineNumber = number;
                   });
}

inline Rec FindBookingCode(const std::string& code) {
  return FindByKey(booking_codes::state, booking_codes::Clear, booking_codes::MakeKey,
                   [&](booking_codes::BookingCodesState& s) { s.code = code; });
}

inline Rec FindVatRate(std::uint8_t column1, std::int16_t column2) {
  return FindByKey(vat_rates::state, vat_rates::Clear, vat_rates::MakeKey,
                   [&](vat_rates::VatRatesState& s) {
                     s.column1 = column1;
                     s.column2 = column2;
                   });
}

inline Rec FindTaxCode(char kind, const std::string& code) {
  return FindByKey(tax_codes::state, tax_codes::Clear, tax_codes::MakeKey,
                   [&](tax_codes::TaxCodesState& s) {
                     s.kindLetter = kind;
                     s.code = code;
                   });
}

}  // namespace chartstest
