// vokmsg: builds the message database VOKFM from its text form (messages_text.h)
// through the database engine, and lists a message database in that form.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/common/cli.h"

namespace vokmsg {

// The exit statuses of every tool (tools/common/cli.h); for this one they mean:
//   kExitFindings: refused source, or a database with findings
//   kExitUsage: bad arguments, unreadable or unwritable file
using cli::kExitFindings;
using cli::kExitOk;
using cli::kExitUsage;

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vokmsg
