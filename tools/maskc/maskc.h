// maskc: the mask compiler. Compiles the text form of a mask file (mask_text.h) into
// the mask file that the installer loads, and shows a mask file as that text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace maskc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFindings = 1;  // refused source, or a mask file with findings
inline constexpr int kExitUsage = 2;     // bad arguments, unreadable or unwritable file

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace maskc
