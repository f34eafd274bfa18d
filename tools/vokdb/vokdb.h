// vokdb: inspects a database file of the engine: "check" (structural check),
// "info" (types, trees, blocks, free space), "dump" (records in key order, as
// named fields where the record type is known, and as hex) and "export" (the records
// and keys as tables for SQLite, CSV or JSON, see export.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/common/cli.h"

namespace vokdb {

// The exit statuses of every tool (tools/common/cli.h); for this one they mean:
//   kExitOk: done; for check: the file is consistent
//   kExitFindings: check found faults, or dump could not follow
//   kExitUsage: bad arguments or a file that cannot be opened
using cli::kExitFindings;
using cli::kExitOk;
using cli::kExitUsage;

// Runs the tool on its arguments (without the program name); results go to out,
// messages to err. `errIsTerminal` lets a long export show its progress on err.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool errIsTerminal = false);

}  // namespace vokdb
