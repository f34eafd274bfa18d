// Lines of text in tests: a text split into its lines, and lines written as a DOS text
// file holds them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Split at each LF, the LF dropped, no empty line after a last LF.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line ended by CR LF, the last one too.
inline std::string CrlfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace testsupport
