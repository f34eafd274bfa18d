// What a set of diskettes must hold to be a distribution that install and update can
// use, besides the lines of its configuration file: the files on its diskettes. The
// installer takes its file names from here, and vokdist check reports every rule a set
// breaks, so that a set the check passes is one the installer takes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace set_rules {

// The configuration files of install and update, on the first diskette.
inline constexpr std::array<std::string_view, 2> kConfigurationFiles = {"INSTALL.VFB",
                                                                        "UPDATE.VFB"};
// The mask file of the dialog, on the first diskette (install and update end with
// status 15 without it).
inline constexpr std::string_view kMaskFile = "INSTALL.BLD";
// The message database: when the first diskette brings one, every diskette carries
// it, so that a message shown while that diskette is in the drive finds its text
// rather than creating an empty database on the diskette.
inline constexpr std::string_view kMessageDatabase = "VOKFM";

// Whether diskette n (1-based) of the set holds the file of this DOS name (capitals,
// "VOKFM" for a name without extension).
using Holds = std::function<bool(int diskette, std::string_view name)>;

// The rules that diskette n of the set breaks, each in a sentence naming the file.
std::vector<std::string> DisketteProblems(int diskette, const Holds& holds);

}  // namespace set_rules
