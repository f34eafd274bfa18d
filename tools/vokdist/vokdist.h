// vokdist: makes a distribution (diskettes as directories DISK1, DISK2, ... with the
// installer's configuration file) from a list of package files, and checks one.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vokdist {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFindings = 1;  // refused input, or a distribution with findings
inline constexpr int kExitUsage = 2;     // bad arguments, unreadable or unwritable files

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vokdist
