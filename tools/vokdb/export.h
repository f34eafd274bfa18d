// vokdb export: a database file as tables for today's tools. One table per record
// type, named by the type: the named fields of the package's record types, typed
// (text in UTF-8 without its padding blanks, numbers as numbers, each 6-byte real as
// a real and, where its short decimal form is not its exact value, also as exact
// decimal text), then the record's address and its raw bytes; a type the kit does not
// know gets only the address and the bytes. A table "keys" holds every key entry.
// Into a new SQLite file (with an index per key tree), a directory of CSV files, or
// JSON on standard output.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace vokdb {

// Exports the open database file (`dosPath` its DOS path, for its journal); `options`
// are the arguments after the file name. A damaged file is exported as far as it can
// be read, and every fault that `vokdb check` finds is reported on err once, as the
// check words it; the result is then kExitFindings. `progress` shows a progress line on
// err for a large file (err is a terminal).
int Export(dos::File& f, std::string_view dosPath, const std::vector<std::string>& options,
           std::ostream& out, std::ostream& err, bool progress);

}  // namespace vokdb
