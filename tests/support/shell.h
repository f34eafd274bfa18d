// Words for a command line that a test hands to the shell.
#pragma once

#include <string>

namespace testsupport {

// The word in single quotes, each quote inside it written as '\'', so that the shell
// takes it as it is.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace testsupport
