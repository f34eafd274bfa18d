// A chart loaded whole for tests and measurements: the five chart data files of one
// chart, loaded in the order of an installation that takes the balance structure too.
#pragma once

#include <cstdint>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"

namespace testsupport {

inline void LoadWholeChart(std::uint8_t year, std::uint8_t chart) {
  charts::LoadAccounts(year, chart);
  charts::LoadBalanceStructure(chart);
  charts::LoadBookingCodes(chart);
  charts::LoadVatRates(chart);
  charts::LoadTaxCodes(chart);
}

}  // namespace testsupport
