// Running a program of the kit headless, as a user's session would, and reading back
// the transcript of the screens it showed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace e2e {

struct RunOptions {
  std::string drives;            // VOK_DRIVES
  std::string keys;              // key script text; written to a file for VOK_KEYS
  std::string workingDirectory;  // host directory the program starts in
  std::map<std::string, std::string> environment;  // further settings; with VOK_ANSWERS
                                                   // among them, VOK_KEYS is not set
};

// One entry of the transcript.
struct Screen {
  std::string event;  // key, line, delay, exec, end
  int cursorColumn = 0, cursorRow = 0, beeps = 0;
  std::array<std::u32string, 25> rows;
  std::array<std::array<std::uint8_t, 80>, 25> attributes{};

  // The UTF-8 text of `length` cells from column/row (1-based).
  std::string Text(int column, int row, int length = 1) const;
  std::string Row(int row) const { return Text(1, row, 80); }
  std::uint8_t Attr(int column, int row) const;
};

struct RunResult {
  int exitCode = -1;       // 128 + the signal number when a signal ended the program
  bool signalled = false;  // a signal's default action ended it (no clean end)
  std::string output;      // standard output and error together
  std::vector<Screen> screens;
  std::string transcript;
};

// Runs `program` with a fresh key script and transcript; waits for it to end.
RunResult RunProgram(const std::string& program, const RunOptions& options);

// A program started as RunProgram starts it, for a test that signals it while it runs.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const RunOptions& options);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Waits until the program has recorded its first screen (by then it is set up to
  // take signals); false when it ended first.
  bool WaitForFirstScreen();
  void Signal(int signal);
  // Waits for the end and reads what the run left (no screens after a SIGKILL).
  RunResult Wait();

 private:
  int pid_ = -1;
  int status_ = 0;  // when it ended while WaitForFirstScreen looked
  std::string log_, output_;
};

// Parses a transcript; fails the current test on a malformed one.
std::vector<Screen> ParseTranscript(const std::string& transcript);

// A new empty host directory under the test's temporary directory.
std::string MakeTempDir(const std::string& name);
// `command` run by the shell in `directory`: its exit status, and its output (standard
// output and error) added to `output`.
int Shell(const std::string& directory, const std::string& command, std::string& output);
// Writes a host file (bytes as given), creating its directory.
void WriteHostFile(const std::string& path, const std::string& bytes);
using testsupport::ReadHostFile;

std::string EncodeUtf8(char32_t c);
std::string ToUtf8(const std::u32string& text);

// `count` copies of a UTF-8 text.
std::string Repeat(const std::string& text, int count);

// A program in a pane of a private tmux server, as a user's terminal would run it.
class Tmux {
 public:
  static bool Available();
  // Runs `command` (a shell command line) in a detached pane of the given size with
  // `directory` current; the command's exit status is written to directory/status.
  Tmux(const std::string& directory, int width, int height, const std::string& command);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The pane's rows (tmux drops trailing blanks).
  std::vector<std::string> Rows();
  // The pane's title as the program set it.
  std::string Title();
  // Keys as tmux send-keys takes them ("x", "Enter", "C-\\\\").
  void Send(const std::string& keys);
  // Waits up to ten seconds until some row holds `text`; returns the rows then.
  std::vector<std::string> WaitForText(const std::string& text);
  // Waits up to ten seconds for the command to end; its exit status, or -1.
  int WaitForExit();

 private:
  std::string directory_, tmux_;
};

}  // namespace e2e
