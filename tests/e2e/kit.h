// A small distribution that a test builds on diskettes in drive A, with a hard disk C,
// the runs of install and update over it, and helpers to read the screens they
// showed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "installer/record.h"
#include "tests/e2e/program_run.h"

namespace e2e {

inline constexpr std::uint8_t kHighlight = 0x1E;  // the message attribute of the test mask

// The exit status of install and update for a result.
constexpr int Status(installer::record::Result result) {
  return static_cast<int>(result);
}
using installer::record::Result;

// A distribution of two diskettes in drive A and a hard disk C.
struct Kit {
  std::string root, disk1, disk2, c;
  std::string config;

  explicit Kit(const std::string& name);
  // The host name of a DOS name: a name ending in "." has no extension.
  static std::string HostName(std::string dosName);
  static long Sum(const std::string& bytes);
  // A file on a diskette with its line in the configuration; `sum` overrides the
  // byte sum written there.
  void File(const std::string& name, const std::string& bytes, int disk = 1, long sum = -1);
  // A file whose first part is on diskette 1 and its rest on diskette 2.
  void SplitFile(const std::string& name, const std::string& first, const std::string& rest);
  // The decompression program (it leaves a mark in the directory it runs in) and the
  // version file.
  void Programs();
  static std::string VersionRecord(const std::string& code);
  // The message database VOKFM with the messages the programs show, as a file of the
  // distribution.
  void Messages();
  // Each chart data file of `files` (DOS name -> bytes) as a file of the distribution.
  void Charts(const std::map<std::string, std::string>& files);
  // The configuration file and the mask file on diskette 1.
  void Write(const std::string& configName = "INSTALL.VFB");

  std::string Drives() const { return "A=" + disk1 + "|" + disk2 + ";C=" + c; }
  std::string OnC(const std::string& path) const { return ReadHostFile(c + "/" + path); }
  bool ExistsOnC(const std::string& path) const;
};

// A kit of one diskette: a program, the distributor text, the version file and the
// decompression program.
Kit SimpleKit(const std::string& name);

#ifdef VOK_INSTALL_PROGRAM
// install (or another program of the kit) with drive A and C of the kit, started in
// `cwd` (default: C's root). Only the test programs know where install was built.
inline RunResult RunInstall(const Kit& kit, const std::string& keys, const std::string& cwd = "",
                            const char* program = VOK_INSTALL_PROGRAM) {
  return RunProgram(program, {.drives = kit.Drives(),
                              .keys = keys,
                              .workingDirectory = cwd.empty() ? kit.c : cwd,
                              .environment = {}});
}
#endif

// `to` becomes a copy of the host folder `from`, links copied as links, whatever it
// held before.
void CopyTree(const std::string& from, const std::string& to);

// A fresh copy of a diskette set of the sample (folders DISK1, DISK2, ... in `set`) under
// the test's folder `name`, as VOK_DRIVES writes drive A ("A=D1|D2|...").
std::string SampleDrive(const std::string& set, const std::string& name);

// The shell command that runs `program` in a terminal on the kit's drives, without a key
// script or transcript; `redirect` follows it ("2>err").
inline std::string TerminalCommand(const Kit& kit, const std::string& program,
                                   const std::string& redirect = "") {
  return "env -u VOK_KEYS -u VOK_SCREEN_LOG 'VOK_DRIVES=" + kit.Drives() + "' '" + program + "'" +
         (redirect.empty() ? "" : " " + redirect);
}

// In a pane where install has just started on a set of two diskettes: starts the
// dialog, answers no chart and the year 92, and waits for the prompt for diskette 2.
void AnswerUpToDisketteTwo(Tmux& pane);

// Runs `program` with drive C on a file system of `kilobytes` KB of its own, mounted
// over the kit's C in a mount namespace of the run: C's files are copied onto it first
// and into `after` at the end. Exit code 125 when the machine cannot mount one, 127
// without unshare.
RunResult RunOnSmallDisk(const Kit& kit, const std::string& keys, const std::string& after,
                         int kilobytes, const std::string& program);

int CellCount(const std::string& utf8);

// The text at column/row, and its attribute in every cell.
void ExpectAt(const Screen& s, int column, int row, const std::string& text,
              std::uint8_t attr = kHighlight);

// The index of the first screen from `from` on whose message area holds `marker`;
// -1 when none does.
int Find(const RunResult& run, const std::string& marker, std::size_t from = 0);
// The first screen whose message area holds `marker`; fails the test when none does.
const Screen& ScreenWith(const RunResult& run, const std::string& marker);

// The dialog states whose screens the run showed, in order, each once per showing.
using States = std::vector<std::string>;
States Questions(const RunResult& run);

}  // namespace e2e
