// The viewer in a real terminal: a tmux pane of 80 x 26 shows the box and the key
// line, and one key ends the program with exit status 0.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_run.h"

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

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Polls until `done` holds for the output of `command`, for at most ten seconds.
template <typename Predicate>
std::string WaitFor(const std::string& command, Predicate done) {
  std::string out;
  for (int i = 0; i < 100; ++i) {
    out = Capture(command);
    if (done(out)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return out;
}

TEST(VertriebTerminal, ShowsTheBoxInATmuxPaneAndEndsOnAKey) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string dir = e2e::MakeTempDir("terminal");
  e2e::WriteHostFile(dir + "/Vertrieb", "Muster Software\r\nPostfach 12\r\n");
  e2e::WriteHostFile(dir + "/tmux.conf",
                     "set -g default-terminal screen\nset -g remain-on-exit on\n");
  const std::string tmux =
      "tmux -L vok-vertrieb-" + std::to_string(::getpid()) + " -f " + dir + "/tmux.conf ";
  const std::string program = "cd '" + dir +
                              "' && env -u VOK_KEYS -u VOK_SCREEN_LOG VOK_DRIVES=C='" + dir +
                              "' '" + VERTRIEB_PROGRAM + "'; echo \\$? > status";
  ASSERT_EQ(std::system((tmux + "new-session -d -s v -x 80 -y 26 \"" + program + "\"").c_str()), 0);

  const std::string pane = WaitFor(tmux + "capture-pane -p -t v", [](const std::string& s) {
    return s.find(
               " Bitte Taste dr\xC3\xBC"
               "cken") != std::string::npos;
  });
  const auto rows = SplitLines(pane);
  ASSERT_GE(rows.size(), 25u) << pane;
  EXPECT_EQ(rows[0], e2e::Repeat("\xE2\x96\x92", 80));
  // Two lines, the longest of 15: the box spans columns 31 to 49 and rows 10 to 15.
  const std::string left = e2e::Repeat("\xE2\x96\x92", 30), right = e2e::Repeat("\xE2\x96\x92", 31);
  const std::string frame = "\xE2\x96\x93";
  EXPECT_EQ(rows[9], left + e2e::Repeat(frame, 19) + right);
  EXPECT_EQ(rows[10], left + frame + std::string(17, ' ') + frame + right);
  EXPECT_EQ(rows[11], left + frame + " Muster Software " + frame + right);
  EXPECT_EQ(rows[12], left + frame + " Postfach 12     " + frame + right);
  EXPECT_EQ(rows[14], left + e2e::Repeat(frame, 19) + right);
  // tmux leaves out the trailing blanks of a row.
  EXPECT_EQ(rows[24],
            " Bitte Taste dr\xC3\xBC"
            "cken");

  std::system((tmux + "send-keys -t v x").c_str());
  const std::string status = WaitFor("cat '" + dir + "/status' 2>/dev/null",
                                     [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(status, "0\n");
  std::system((tmux + "kill-server").c_str());
}

}  // namespace
