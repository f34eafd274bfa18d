// vokdb: inspects a database file of the engine: "check" (structural check),
// "info" (types, trees, blocks, free space), "dump" (records in key order, as
// named fields where the record type is known, and as hex) and "export" (the records
// and keys as tables for SQLite, CSV or JSON, see export.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vokdb {

inline constexpr int kExitOk = 0;        // done; for check: the file is consistent
inline constexpr int kExitFindings = 1;  // check found faults, or dump could not follow
inline constexpr int kExitUsage = 2;     // bad arguments or a file that cannot be opened

// Runs the tool on its arguments (without the program name); results go to out,
// messages to err. `errIsTerminal` lets a long export show its progress on err.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool errIsTerminal = false);

}  // namespace vokdb
