// A line of a chart data file for tests: texts placed at 1-based columns, blanks between
// (Columns), ended with CR LF as the distribution's files are (ChartLine).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace testsupport {

inline std::string Columns(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string line;
  for (const auto& [column, text] : parts) {
    const std::size_t at = static_cast<std::size_t>(column - 1);
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  }
  return line;
}

inline std::string ChartLine(std::initializer_list<std::pair<int, std::string>> parts) {
  return Columns(parts) + "\r\n";
}

}  // namespace testsupport
