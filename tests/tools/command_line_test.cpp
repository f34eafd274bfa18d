// What every command-line tool of the kit promises on its command line, checked on the
// built programs: --version, a bad option named with a pointer to --help (and not the
// whole usage), a file error with the system's reason, and the exit statuses 0 and 2.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun Start(const std::string& command) {
  ToolRun run;
  // Named by the process: runs of the tests from two build folders share the temporary
  // directory.
  const std::string errFile =
      testing::TempDir() + "/command_line_err." + std::to_string(getpid());
  FILE* p = popen((command + " 2>'" + errFile + "'").c_str(), "r");
  char buffer[512];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) run.out += buffer;
  const int raw = p != nullptr ? pclose(p) : -1;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (FILE* e = std::fopen(errFile.c_str(), "r")) {
    while (std::fgets(buffer, sizeof buffer, e) != nullptr) run.err += buffer;
    std::fclose(e);
  }
  std::remove(errFile.c_str());
  return run;
}

TEST(CommandLine, EveryToolKeepsTheSamePromises) {
  struct Tool {
    const char* name;
    std::string program;
    std::string missingFile;  // arguments that name a file that is not there
    std::string hint;         // the pointer to --help
  } tools[] = {
      {"maskc", MASKC_PROGRAM, "show /nonexistent/VOK.BLD", "Try 'maskc --help'"},
      {"vokmsg", VOKMSG_PROGRAM, "list /nonexistent/VOKFM", "Try 'vokmsg --help'"},
      {"vokdist", VOKDIST_PROGRAM,
       "build --disk 360K --out /nonexistent/out /nonexistent/VOKFB.EXE", "Try 'vokdist --help'"},
      {"vokdb", VOKDB_PROGRAM, "check /nonexistent/VOKFB", "Try 'vokdb --help'"},
      {"vokpack", VOKPACK_PROGRAM, "/nonexistent/VOKFB.EXE", "Try 'vokpack --help'"},
      {"VOK.EXE", VOK_EXE_PROGRAM, "/nonexistent", "Hilfe mit: VOK.EXE --help"},
  };
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.name);
    const ToolRun version = Start(t.program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(t.name) + " (VOK installation kit) 1.0.0\n");

    const ToolRun help = Start(t.program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(help.out.empty());

    const ToolRun bad = Start(t.program + " --frobnicate");
    EXPECT_EQ(bad.status, 2);
    const std::string named = std::string(t.name) + ": ";
    EXPECT_EQ(bad.err.substr(0, named.size()), named) << bad.err;
    EXPECT_NE(bad.err.find("--frobnicate"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(t.hint), std::string::npos) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 2) << "not the whole usage";
    EXPECT_TRUE(bad.out.empty()) << bad.out;

    const ToolRun missing = Start(t.program + " " + t.missingFile);
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty()) << missing.out;
  }
}

}  // namespace
