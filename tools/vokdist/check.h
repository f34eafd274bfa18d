// Check mode: reads a distribution back as the installer will and verifies every
// line of its configuration file against the diskettes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vokdist/layout.h"

namespace vokdist {

// The bytes of a file on diskette d (1-based) under the name the configuration
// gives, or nullptr when that diskette does not hold it.
using FileLookup =
    std::function<const std::vector<std::uint8_t>*(int diskette, const std::string& name)>;

// Checks the text of a configuration file: line count and length, diskette lines,
// names, and every size and byte sum (a split file's second line against both
// parts). Each finding is one line "line N: ...".
void CheckConfiguration(std::string_view text, int diskettes, const FileLookup& lookup,
                        std::vector<std::string>& findings);

// Checks the distribution that `directory` holds or is, found as install finds a set
// (folders DISK1, DISK2, ... or images DISK1.IMG, ..., the case of the names ignored,
// diskette_set::Find): the rules of a usable set (set_rules.h), each configuration file
// on the first diskette and, with a geometry, that every diskette fits it. Findings
// name the folder or image, the file and the line. False when there is no set at all.
bool CheckDistribution(const std::string& directory, const std::optional<Geometry>& geometry,
                       std::vector<std::string>& findings, std::string& summary);

}  // namespace vokdist
