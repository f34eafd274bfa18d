/*
 * Checks one diskette per call through the caller's lookup: the first for a configuration file and
 * the mask file, later ones for the message database if the first has it.
 */
#include "configuration/set_rules.h"

namespace set_rules {

std::vector<std::string> DisketteProblems(int diskette, const Holds& holds) {
  std::vector<std::string> problems;
  if (diskette == 1) {
    if (!holds(1, kConfigurationFiles[0]) && !holds(1, kConfigurationFiles[1])) {
      problems.push_back("neither INSTALL.VFB nor UPDATE.VFB on the first diskette");
    }
    // Tested independently of the configuration files, so one call can report both problems.
    if (!holds(1, kMaskFile)) {
      problems.push_back("no mask file " + std::string(kMaskFile) +
                         " on the first diskette: install and update end with status 15");
    }
  } else if (holds(1, kMessageDatabase) && !holds(diskette, kMessageDatabase)) {
    problems.push_back("no message database " + std::string(kMessageDatabase) + " on diskette " +
                       std::to_string(diskette) +
                       ", though the first diskette has one: a message shown while it is in "
                       "the drive finds no text");
  }
  return problems;
}

}  // namespace set_rules
