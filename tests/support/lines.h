// Lines of text in tests: a text split into its lines, and lines written as a DOS text
// file holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pieces.h"

namespace testsupport {

// Split at each LF, the LF dropped, no empty line after a last LF (pieces::EndedBy).
inline std::vector<std::string> SplitLines(const std::string& text) {
  const std::vector<std::string_view> pieces = pieces::EndedBy(text, '\n');
  return std::vector<std::string>(pieces.begin(), pieces.end());
}

// Each line ended by CR LF, the last one too.
inline std::string CrlfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace testsupport
