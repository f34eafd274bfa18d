#include "charts/loaders.h"

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/load_loop.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"

namespace charts {
namespace {

// Per loader: the file prefix; the title ("\204" is the code page's "ä": "Lädt ..."),
// after which the key of a new record stands; the width of that key display; the kind
// letters in front of which a line's characters are dropped (none: nothing is dropped)
// and the length the line must then still have; whether the full bar closes the load.
constexpr LoaderRules kAccounts = {"KT", "L\204dt Konto ", 50, "", 0, false};
constexpr LoaderRules kBalanceStructure = {"BI", "L\204dt Bilanzstruktur ", 45, "SGB", 48, false};
constexpr LoaderRules kBookingCodes = {"VB", "L\204dt Buchungscode ", 47, "", 0, false};
constexpr LoaderRules kVatRates = {"UP", "L\204dt Umsatzsteuer ", 45, "", 0, false};
constexpr LoaderRules kTaxCodes = {"ST", "L\204dt Steuercode ", 49, "MV", 35, true};

}  // namespace

// The accounts show both their keys and write key 2 (accounts::LoaderSteps); every other
// module shows and names its one key.
void LoadAccounts(std::uint8_t& Year, std::uint8_t& ChartNumber) {
  RunLoad(kAccounts, accounts::LoaderSteps(), ChartNumber, &Year);
}
void LoadBalanceStructure(std::uint8_t& ChartNumber) {
  namespace bs = balance_structure;
  RunLoad(kBalanceStructure, KeyedLoaderSteps<bs::state, bs::TakeLine, bs::Key>(), ChartNumber);
}
void LoadBookingCodes(std::uint8_t& ChartNumber) {
  namespace bc = booking_codes;
  RunLoad(kBookingCodes, KeyedLoaderSteps<bc::state, bc::TakeLine, bc::Key>(), ChartNumber);
}
void LoadVatRates(std::uint8_t& ChartNumber) {
  namespace vr = vat_rates;
  RunLoad(kVatRates, KeyedLoaderSteps<vr::state, vr::TakeLine, vr::Key>(), ChartNumber);
}
void LoadTaxCodes(std::uint8_t& ChartNumber) {
  namespace tc = tax_codes;
  RunLoad(kTaxCodes, KeyedLoaderSteps<tc::state, tc::TakeLine, tc::Key>(), ChartNumber);
}

}  // namespace charts
