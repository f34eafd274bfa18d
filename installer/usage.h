// The --help texts of install and update (also the source of their manual pages).
#pragma once

#include <string>
#include <string_view>

namespace installer {

// Shared tail of both help texts, kept in one place so that install and update describe the same
// settings. It opens with an empty line because each caller's own paragraph ends in a single
// newline. The variables and exit codes are plain literal text, not derived from the code that
// uses them, so a change there has to be repeated here by hand.
inline constexpr std::string_view kSettingsHelp =
    "\n"
    "The program takes no other arguments; it is set up by the environment:\n"
    "  VOK_DRIVES=A=/d/DISK1|/d/DISK2;C=/dir  DOS drives on host folders or diskette images\n"
    "      (without it: drive A is the distribution found in the current folder or the\n"
    "      program's own, drive C is ~/.local/share/vok/C)\n"
    "  VOK_ANSWERS=FILE  an unattended run: the answers by name (TARGET, CHART, BALANCE,\n"
    "      YEAR, PRINTER, OVERWRITE)\n"
    "  VOK_KEYS=FILE     a key script instead of the keyboard\n"
    "  VOK_SCREEN_LOG=FILE  a transcript of every screen\n"
    "  VOK_DOSBOX=PROGRAM   the emulator of DOS programs (dosbox; none: no DOS programs)\n"
    "  VOK_LOCKS=FILE|none, VOK_DATE, VOK_MONO=1, VOK_LPT1=FILE, VOK_DURABLE=1\n"
    "\n"
    "On the terminal Ctrl-\\ and Ctrl-] change the diskette in drive A; Ctrl-C breaks off.\n"
    "After an installation the program prints the command that starts the package\n"
    "(vok-run with its start batch file). Exit status: 0 done, 10 to 21 the reasons of the\n"
    "table in docs/installing.md (10 the dialog was left, 12 a copy given up, 14 no\n"
    "distribution ...),\n"
    "2, 3, 4 and 6 the stand-in's own, 128 + n a signal.\n";

inline std::string InstallHelp() {
  // The adjacent literals join into one at compile time, so the single + adds only the tail. The
  // tail is converted to std::string first because a literal and a string_view have no common
  // operator+ before C++26.
  return "Usage: vok-install\n"
         "\n"
         "Installs the VOK Finanzbuchhaltung from its distribution diskettes (folders DISK1,\n"
         "DISK2, ... or images DISK1.IMG, ...) into a directory VOKFB... on a hard disk: the\n"
         "dialog asks for the directory, a chart of accounts, the first year and the printer,\n"
         "copies and checks every file, sets up the package database and writes the batch\n"
         "files that start the package. INSTALL.LOG and INSTALL.SHA record the installation.\n" +
         std::string(kSettingsHelp);
}

// The update's main builds this text before runtime::Start and before IsUpdate is set, so it must
// not depend on installer::state.
inline std::string UpdateHelp() {
  return "Usage: vok-update\n"
         "\n"
         "Brings the programs of an update set (folders DISK1, ... with UPDATE.VFB) into an\n"
         "existing installation of the VOK Finanzbuchhaltung and keeps its database.\n" +
         std::string(kSettingsHelp);
}

}  // namespace installer
