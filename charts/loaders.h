// The five chart loaders. Each fills its record type's module from the chart data file
// of its prefix and the chart number ("KT.3", "BI.3", ...) in the chart folder
// (charts::SetChartFolder) through the load loop of charts/load_loop.h; what sets them
// apart is one table in loaders.cpp.
#pragma once

#include <cstdint>

namespace charts {

// The accounts of the fiscal year `Year` (two digits), the year of their keys.
void LoadAccounts(std::uint8_t& Year, std::uint8_t& ChartNumber);
void LoadBalanceStructure(std::uint8_t& ChartNumber);
void LoadBookingCodes(std::uint8_t& ChartNumber);
void LoadVatRates(std::uint8_t& ChartNumber);
void LoadTaxCodes(std::uint8_t& ChartNumber);

}  // namespace charts
