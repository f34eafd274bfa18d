// vokmsg: builds the message database VOKFM from its text form (messages_text.h)
// through the database engine, and lists a message database in that form.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vokmsg {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFindings = 1;  // refused source, or a database with findings
inline constexpr int kExitUsage = 2;     // bad arguments, unreadable or unwritable file

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vokmsg
