// Whose a host file is and its mode, in the words of a report.
#pragma once

#include <sys/stat.h>

#include <string>

namespace owners {

// "belongs to alice (group books), mode 0640".
std::string OwnerAndMode(const struct stat& info);

}  // namespace owners
