/*
 * Starts a program in a child process with scripted keys and a fixed clock, then turns the
 * transcript it leaves into Screen values that tests can address by column and row. A
 * RunningProgram goes from constructor to Wait, which reaps the child before its files are read;
 * WaitForFirstScreen and Signal fit in between. The transcript passes through ParseTranscript,
 * which reports format errors as test failures instead of throwing them. Tmux is the second route:
 * it runs a command line in a real terminal pane and polls what the pane shows.
 */
#include "tests/e2e/program_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/shell.h"

namespace e2e {
namespace {

// The lead byte gives the number of continuation bytes, and 0x3F >> extra masks off its length
// bits. For C3 A4, extra is 1, C3 & 1F is 3, and 3 << 6 | 24 gives E4. A sequence cut off by the
// end of the string yields the bits read so far.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

// The inverse of DecodeUtf8, with the length chosen by range: E4 becomes C3 A4, and 2500 becomes
// E2 94 80.
std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string ToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) out += EncodeUtf8(c);
  return out;
}

namespace {

// All five conversions must succeed, as in "--- screen 3: key; cursor 5,14; beeps 0 ---". The
// screen number is read but not kept, and %15 leaves room in event for the terminating zero.
bool ParseHeader(const std::string& line, Screen& screen) {
  char event[16] = {};
  int number = 0;
  if (std::sscanf(line.c_str(), "--- screen %d: %15[a-z]; cursor %d,%d; beeps %d ---", &number,
                  event, &screen.cursorColumn, &screen.cursorRow, &screen.beeps) != 5) {
    return false;
  }
  screen.event = event;
  return true;
}

}  // namespace

// Column and row count from 1, so 1,1 is rows[0][0]. A cell outside the screen makes at() throw
// std::out_of_range.
std::string Screen::Text(int column, int row, int length) const {
  std::string out;
  const std::u32string& cells = rows.at(static_cast<std::size_t>(row - 1));
  for (int c = column; c < column + length; ++c) {
    out += EncodeUtf8(cells.at(static_cast<std::size_t>(c - 1)));
  }
  return out;
}

std::uint8_t Screen::Attr(int column, int row) const {
  return attributes.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

// Each entry is a header, 25 text rows, the attributes line and 25 attribute rows. A bad header
// ends the parse with the screens read so far, because the start of the next entry is then
// unknown; other errors are reported and reading goes on.
std::vector<Screen> ParseTranscript(const std::string& transcript) {
  std::vector<Screen> screens;
  std::istringstream in(transcript);
  std::string line;
  while (std::getline(in, line)) {
    Screen screen;
    if (!ParseHeader(line, screen)) {
      ADD_FAILURE() << "transcript: bad header line: " << line;
      return screens;
    }
    for (auto& row : screen.rows) {
      std::getline(in, line);
      row = DecodeUtf8(line);
      if (row.size() != 80) ADD_FAILURE() << "transcript: row of " << row.size() << " cells";
      // Text relies on 80 cells in each row, so a row of another length is padded or cut after it
      // is reported.
      row.resize(80, U' ');
    }
    std::getline(in, line);
    if (line != "--- attributes ---") ADD_FAILURE() << "transcript: expected attributes: " << line;
    for (auto& row : screen.attributes) {
      std::getline(in, line);
      if (line.size() != 160) ADD_FAILURE() << "transcript: attribute line: " << line;
      // Two hex digits make one cell: "1E" at the start of the line is 0x1E in column 1. The
      // second condition stops at the end of a short line and leaves the remaining cells 0.
      for (std::size_t c = 0; c < 80 && 2 * c + 1 < line.size(); ++c) {
        row[c] = static_cast<std::uint8_t>(std::stoi(line.substr(2 * c, 2), nullptr, 16));
      }
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}

// The path is built from process id, test and name, so parallel test processes stay apart. Asking
// for the same name twice in one test empties the first directory.
std::string MakeTempDir(const std::string& name) {
  const char* base = std::getenv("TEST_TMPDIR");
  std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string unique = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
  // Names of parameterized tests contain slashes, which would otherwise become extra directory
  // levels.
  for (char& c : unique) {
    if (c == '/') c = '_';
  }
  auto dir = root / ("vok-" + std::to_string(::getpid())) / unique / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  // Wait has reaped the child by the time the temporary is destroyed, so its destructor kills
  // nothing.
  return RunningProgram(program, options).Wait();
}

RunningProgram::RunningProgram(const std::string& program, const RunOptions& options) {
  static int runs = 0;  // programs that run at once keep their files apart
  const std::string dir = MakeTempDir("run" + std::to_string(++runs));
  const std::string keys = dir + "/keys", log = dir + "/screens", output = dir + "/output";
  log_ = log;
  output_ = output;
  WriteHostFile(keys, options.keys);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Settings inherited from the shell that started the tests must not change a run.
    for (const char* name : {"VOK_MONO", "VOK_LPT1", "VOK_DATE", "VOK_DRIVES"}) ::unsetenv(name);
    // An answer file stands in for the keys: the two are not given together.
    if (options.environment.count("VOK_ANSWERS") == 0) ::setenv("VOK_KEYS", keys.c_str(), 1);
    ::unsetenv("VOK_ANSWERS");
    ::setenv("VOK_SCREEN_LOG", log.c_str(), 1);
    ::setenv("VOK_DATE", "1992-01-31T10:20:30", 1);
    if (!options.drives.empty()) ::setenv("VOK_DRIVES", options.drives.c_str(), 1);
    // Applied last, so a test can replace the defaults above, such as VOK_DATE, and set
    // VOK_ANSWERS again after it was cleared.
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // In the child a failed set-up ends with 126 and a failed exec with 127. It leaves by _exit,
    // so the exit handlers of the test process do not run a second time.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) ::_exit(126);
    std::FILE* out = std::freopen(output.c_str(), "w", stdout);
    // Standard error shares the open file of standard output, so both append to one file in the
    // order written.
    if (out == nullptr || ::dup2(::fileno(stdout), 2) < 0) ::_exit(126);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
}

RunningProgram::~RunningProgram() {
  // Ends a program that a test left running. Once the child is reaped pid_ is -1, since its number
  // may by then belong to another process.
  if (pid_ > 0) testsupport::KillAndWait(pid_);
}

bool RunningProgram::WaitForFirstScreen() {
  for (;;) {
    std::error_code error;
    // On an error, such as a log not yet created, file_size returns the largest value, so the size
    // alone proves nothing.
    if (std::filesystem::file_size(log_, error) > 0 && !error) return true;
    // This call reaps an ended child, so its status stays in status_ for Wait, which can no longer
    // ask for it.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void RunningProgram::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

RunResult RunningProgram::Wait() {
  RunResult result;
  int status = status_;
  if (pid_ > 0) ::waitpid(pid_, &status, 0);
  pid_ = -1;
  result.signalled = WIFSIGNALED(status);
  result.exitCode = testsupport::ExitStatus(status);
  result.output = ReadHostFile(output_);
  result.transcript = ReadHostFile(log_);
  // A program killed outright may have left its last screen half written.
  if (!(result.signalled && WTERMSIG(status) == SIGKILL)) {
    result.screens = ParseTranscript(result.transcript);
  }
  return result;
}

namespace {

std::string Capture(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

using testsupport::ShellQuoted;

}  // namespace

bool Tmux::Available() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

Tmux::Tmux(const std::string& directory, int width, int height, const std::string& command)
    : directory_(directory) {
  // remain-on-exit keeps the pane after the command ends, so its last rows can still be read.
  WriteHostFile(directory + "/tmux.conf",
                "set -g default-terminal screen\nset -g remain-on-exit on\n");
  // A status left by an earlier pane in this directory would make WaitForExit return at once.
  std::filesystem::remove(directory + "/status");
  // A socket named after the process and a configuration of its own keep the user's tmux out of
  // it. The name is the same for each Tmux of a process, so they have to live one after the other.
  tmux_ = "tmux -L vok-e2e-" + std::to_string(::getpid()) + " -f " +
          ShellQuoted(directory + "/tmux.conf");
  const std::string line = "cd " + ShellQuoted(directory) + " && " + command + "; echo $? > status";
  // The line is quoted as a whole because two shells read it: the one system starts and the one in
  // the pane, where $? must be expanded.
  const std::string start = tmux_ + " new-session -d -s t -x " + std::to_string(width) + " -y " +
                            std::to_string(height) + " " + ShellQuoted(line);
  if (std::system(start.c_str()) != 0) ADD_FAILURE() << "tmux did not start: " << start;
}

Tmux::~Tmux() {
  std::system((tmux_ + " kill-server 2>/dev/null").c_str());
}

std::vector<std::string> Tmux::Rows() {
  const std::string text = Capture(tmux_ + " capture-pane -p -t t");
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(text.substr(start, end - start));
  }
  return rows;
}

std::string Tmux::Title() {
  // The quotes keep the shell from taking # as the start of a comment.
  std::string title = Capture(tmux_ + " display-message -p -t t '#{pane_title}'");
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

// The keys go to the shell unquoted: blanks separate keys, and the caller escapes characters
// special to the shell.
void Tmux::Send(const std::string& keys) {
  std::system((tmux_ + " send-keys -t t " + keys).c_str());
}

// The text must lie within one row; a text wrapped over two is not found. Running out of tries
// records a failure with the last rows seen but does not stop the test.
std::vector<std::string> Tmux::WaitForText(const std::string& text) {
  std::vector<std::string> rows;
  for (int i = 0; i < 100; ++i) {
    rows = Rows();
    for (const auto& row : rows) {
      if (row.find(text) != std::string::npos) return rows;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string shown;
  for (const auto& row : rows) shown += row + "\n";
  ADD_FAILURE() << "the pane never showed \"" << text << "\":\n" << shown;
  return rows;
}

int Tmux::WaitForExit() {
  for (int i = 0; i < 100; ++i) {
    const std::string status = ReadHostFile(directory_ + "/status");
    // The shell creates the file before echo writes to it, so an empty one means the status is
    // still to come.
    if (!status.empty()) return std::stoi(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

int Shell(const std::string& directory, const std::string& command, std::string& output) {
  FILE* p = popen(("cd '" + directory + "' && " + command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
  const int status = p != nullptr ? pclose(p) : -1;
  // A shell that could not be started or was ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
