// vokdist: makes a distribution (diskettes as directories DISK1, DISK2, ... with the
// installer's configuration file) from a list of package files, and checks one.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/common/cli.h"

namespace vokdist {

// The exit statuses of every tool (tools/common/cli.h); for this one they mean:
//   kExitFindings: refused input, or a distribution with findings
//   kExitUsage: bad arguments, unreadable or unwritable files
using cli::kExitFindings;
using cli::kExitOk;
using cli::kExitUsage;

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vokdist
