// Program execution: host programs in the current directory, DOS programs refused.
#include <csignal>

#include "platform/dos.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using ExecTest = MachineTest;

TEST_F(ExecTest, RunsHostProgramsInTheCurrentDirectory) {
  fs::create_directories(c() / "VOKFB");
  ASSERT_TRUE(dos::ChDir("C:\\VOKFB"));
  const std::string text =
      "#!/bin/sh\necho \"$# $1 $2\" > RAN.TXT; echo \"$VOK_DRIVES\" >> RAN.TXT\n";
  dos::File script;
  ASSERT_TRUE(script.Rewrite("VOK.EXE", 1));  // made executable because of its extension
  ASSERT_EQ(script.BlockWrite({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                              text.size()),
            text.size());
  ASSERT_TRUE(script.Close());

  EXPECT_TRUE(dos::Exec("vok.exe", ""));
  EXPECT_EQ(dos::IoResult(), 0);
  const std::string ran = ReadHostFile(c() / "VOKFB" / "RAN.TXT");
  EXPECT_EQ(ran.substr(0, ran.find('\n')), "0  ") << "an empty command line gives no arguments";
  EXPECT_NE(ran.find("C=" + fs::canonical(c()).string()), std::string::npos)
      << "the program sees the same drives: " << ran;
  EXPECT_TRUE(dos::Exec("VOK.EXE", " eins  zwei "));
  EXPECT_EQ(ReadHostFile(c() / "VOKFB" / "RAN.TXT").substr(0, 10), "2 eins zwe");
}

TEST_F(ExecTest, DosExitCodeTellsHowTheProgramEnded) {
  struct Case {
    const char* script;
    int exitCode;
    const char* why;
  };
  const Case cases[] = {
      {"#!/bin/sh\nexit 0\n", 0, "a normal end"},
      {"#!/bin/sh\nexit 1\n", 1, "a failure: the code in the low byte"},
      {"#!/bin/sh\nexit 255\n", 255, "the highest exit code"},
      {"#!/bin/sh\nkill -TERM $$\n", 0x100 | SIGTERM, "ended by a signal: 1 in the high byte"},
  };
  for (const Case& test : cases) {
    WriteHostFile(c() / "VOK.EXE", test.script);
    fs::permissions(c() / "VOK.EXE", fs::perms::owner_all);
    EXPECT_TRUE(dos::Exec("vok.exe", "")) << test.why;
    EXPECT_EQ(dos::DosExitCode(), test.exitCode) << test.why;
  }
  EXPECT_FALSE(dos::Exec("vokfbprt.exe", ""));
  EXPECT_EQ(dos::DosExitCode(), 0) << "nothing ran";
}

TEST_F(ExecTest, RefusesWhatCannotRunHere) {
  WriteHostFile(c() / "DOSPROG.EXE", std::string("MZ\x90\x00", 4) + std::string(60, '\0'));
  fs::permissions(c() / "DOSPROG.EXE", fs::perms::owner_all);
  EXPECT_FALSE(dos::Exec("dosprog.exe", ""));
  EXPECT_EQ(dos::IoResult(), dos::kFileNotFound);
  EXPECT_FALSE(dos::Exec("vokfbprt.exe", ""));
  EXPECT_EQ(dos::IoResult(), dos::kFileNotFound);
  EXPECT_EQ(headless::ExecutedPrograms(), (std::vector<std::string>{"dosprog.exe", "vokfbprt.exe"}))
      << "every request is recorded";
}

}  // namespace
}  // namespace platform_test
