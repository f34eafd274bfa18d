// maskc: the mask compiler. Compiles the text form of a mask file (mask_text.h) into
// the mask file that the installer loads, and shows a mask file as that text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/common/cli.h"

namespace maskc {

// The exit statuses of every tool (tools/common/cli.h); for this one they mean:
//   kExitFindings: refused source, or a mask file with findings
//   kExitUsage: bad arguments, unreadable or unwritable file
using cli::kExitFindings;
using cli::kExitOk;
using cli::kExitUsage;

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace maskc
