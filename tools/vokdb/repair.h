// vokdb repair FILE [--dry-run] [--no-backup]: mends what the check finds and the file
// still allows, through the engine, under the engine-wide lock.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vokdb {

// Runs the repair; args are the tool's arguments, "repair" first. Exit status: 0 the
// file is consistent afterwards (or was already; with --dry-run: a repair would make
// it so), 1 refused with nothing changed (another workstation holds the database, the
// damage is beyond the repair, a backup is in the way), 2 bad arguments or a file
// that cannot be opened, 128 + n after SIGHUP, SIGTERM or SIGINT (signal n): before
// the file itself is changed such a signal stops the repair with nothing changed;
// once the changes have begun it waits until they are done.
int Repair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vokdb
