// Program execution: host programs in the current directory, DOS programs in DOSBox or
// refused with a plain message.
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/internal/host_command.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using ExecTest = MachineTest;

// The time limit of a host tool (DOSBox, mtools) holds until the tool has ended, also
// when it has closed its output or handed it to /dev/null, as a wrapper script may.
TEST(HostCommand, ATimeLimitHoldsUntilTheToolEnds) {
  struct Case {
    const char* script;
    bool timedOut;
    // -1 where the limit strikes; the status is then not compared.
    int exitStatus;
  };
  // exec changes the shell's own output, so a pipe from it would reach its end at once while sleep
  // goes on. Waiting for the end of output alone would miss the time limit. The last script shows
  // that the exit status still arrives after such a redirection.
  const Case cases[] = {
      {"sleep 30", true, -1},
      {"exec >/dev/null 2>&1; sleep 30", true, -1},
      {"exec >&- 2>&-; sleep 30", true, -1},
      {"exec >/dev/null 2>&1; exit 3", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    host_command::Command command;
    command.arguments = {"/bin/sh", "-c", c.script};
    // The limit is 1 second and the scripts sleep for 30. The bound of 10 below leaves room for a
    // slow host but still fails if the limit is not enforced.
    command.timeoutSeconds = 1;
    const auto begin = std::chrono::steady_clock::now();
    const host_command::Outcome outcome = host_command::Run(command);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.timedOut, c.timedOut);
    EXPECT_EQ(outcome.finished, !c.timedOut);
    if (!c.timedOut) {
      EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    }
  }
}

// A tool that prints without line ends (an emulator gone wrong) is read in linear time
// and kept to a bounded line; the lines after a cut one still arrive whole.
TEST(HostCommand, OutputWithoutLineEndsIsBoundedAndReadOnce) {
  struct Case {
    const char* script;
    bool reader;
    std::vector<std::size_t> lengths;  // of the lines the reader got
  };
  const Case cases[] = {
      {"head -c 64000000 /dev/zero", false, {}},
      {"head -c 64000000 /dev/zero", true, {65536}},
      {"head -c 200000 /dev/zero; echo; echo next", true, {65536, 4}},
      {"printf 'a\\nbb\\n'", true, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    host_command::Command command;
    command.arguments = {"/bin/sh", "-c", c.script};
    std::vector<std::size_t> lengths;
    if (c.reader) {
      command.onLine = [&](const std::string& line) {
        lengths.push_back(line.size());
        return true;
      };
    }
    const auto begin = std::chrono::steady_clock::now();
    const host_command::Outcome outcome = host_command::Run(command);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(lengths, c.lengths);
  }
}

TEST_F(ExecTest, RunsHostProgramsInTheCurrentDirectory) {
  fs::create_directories(c() / "VOKFB");
  ASSERT_TRUE(dos::ChDir("C:\\VOKFB"));
  // The script notes its argument count, two arguments and VOK_DRIVES. RAN.TXT is a relative name,
  // so the place where it turns up also shows the host directory the program ran in.
  const std::string text =
      "#!/bin/sh\necho \"$# $1 $2\" > RAN.TXT; echo \"$VOK_DRIVES\" >> RAN.TXT\n";
  dos::File script;
  ASSERT_TRUE(script.Rewrite("VOK.EXE", 1));  // made executable because of its extension
  // With a record size of 1 the counts are bytes, so the full length of the text must come back.
  ASSERT_EQ(script.BlockWrite({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                              text.size()),
            text.size());
  // Closing comes before running: written blocks may still be gathered in memory, and a Unix host
  // can refuse to execute a file that is open for writing.
  ASSERT_TRUE(script.Close());

  EXPECT_TRUE(dos::Exec("vok.exe", ""));
  EXPECT_EQ(dos::IoResult(), 0);
  const std::string ran = ReadHostFile(c() / "VOKFB" / "RAN.TXT");
  EXPECT_EQ(ran.substr(0, ran.find('\n')), "0  ") << "an empty command line gives no arguments";
  EXPECT_NE(ran.find("C=" + fs::canonical(c()).string()), std::string::npos)
      << "the program sees the same drives: " << ran;
  // Blanks separate arguments and make no empty ones: the line splits into eins and zwei, and the
  // first ten characters of "2 eins zwei" are "2 eins zwe".
  EXPECT_TRUE(dos::Exec("VOK.EXE", " eins  zwei "));
  EXPECT_EQ(ReadHostFile(c() / "VOKFB" / "RAN.TXT").substr(0, 10), "2 eins zwe");
}

// A machine of one drive C whose emulator of DOS programs is `dosbox`.
void StartWithEmulator(const fs::path& c, const std::string& dosbox) {
  headless::Settings settings = testsupport::MachineOn(c);
  settings.dosbox = dosbox;
  headless::Start(settings);
}

// DOS_PROGRAM is a host path set by the build. It is empty where no assembler was found, so the
// DOSBox test checks it before calling this.
std::string DosProgram() {
  return ReadHostFile(DOS_PROGRAM);
}

TEST_F(ExecTest, DosExitCodeTellsHowTheProgramEnded) {
  struct Case {
    const char* script;
    int exitCode;
    const char* why;
  };
  // A signal sets bit 8: SIGTERM is 15, so the code is 0x10F or 271, which no exit code from 0 to
  // 255 can equal.
  const Case cases[] = {
      {"#!/bin/sh\nexit 0\n", 0, "a normal end"},
      {"#!/bin/sh\nexit 1\n", 1, "a failure: the code in the low byte"},
      {"#!/bin/sh\nexit 255\n", 255, "the highest exit code"},
      {"#!/bin/sh\nkill -TERM $$\n", 0x100 | SIGTERM, "ended by a signal: 1 in the high byte"},
  };
  for (const Case& test : cases) {
    WriteHostFile(c() / "VOK.EXE", test.script);
    // WriteHostFile sets no execute bit, unlike dos::File::Rewrite with an .EXE name, so it is
    // granted here.
    fs::permissions(c() / "VOK.EXE", fs::perms::owner_all);
    EXPECT_TRUE(dos::Exec("vok.exe", "")) << test.why;
    EXPECT_EQ(dos::DosExitCode(), test.exitCode) << test.why;
  }
  // The program before left 0x10F, so the 0 read below shows that a failed start resets the code.
  EXPECT_FALSE(dos::Exec("vokfbprt.exe", ""));
  EXPECT_EQ(dos::DosExitCode(), 0) << "nothing ran";
}

TEST_F(ExecTest, RefusesWhatCannotRunHere) {
  struct Case {
    const char* why;
    std::string file, bytes, emulator;
    std::string message;  // at the cursor, "" for none
  };
  const std::vector<Case> cases = {
      {"a DOS program without an emulator", "DOSPROG.EXE", "MZ" + std::string(62, '\0'), "none",
       ""},
      {"a DOS .COM file without an emulator", "PROG.COM", std::string(8, '\x90'), "none", ""},
      {"neither a host program nor a DOS program", "DATA.DAT", "just data", "", ""},
      {"the emulator is missing: said plainly", "DOSPROG.EXE", "MZ" + std::string(62, '\0'),
       "/nonexistent/dosbox",
       "DOSPROG.EXE ist ein DOS-Programm, aber DOSBox (/nonexistent/dosbox) fehlt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    StartWithEmulator(c(), test.emulator);
    WriteHostFile(c() / test.file, test.bytes);
    fs::permissions(c() / test.file, fs::perms::owner_all);
    console::GotoXY(6, 13);
    EXPECT_FALSE(dos::Exec(test.file, ""));
    EXPECT_EQ(dos::IoResult(), dos::kFileNotFound);
    const std::string row = headless::ScreenRow(13);
    if (test.message.empty()) {
      EXPECT_EQ(row, std::string(80, ' '));
    } else {
      EXPECT_EQ(row.substr(5, test.message.size()), test.message) << row;
      EXPECT_EQ(dos::ProgramFailure().substr(0, test.message.size()), test.message)
          << "the reason is kept for the caller's record";
    }
  }
  EXPECT_FALSE(dos::Exec("vokfbprt.exe", ""));
  EXPECT_EQ(headless::ExecutedPrograms(), (std::vector<std::string>{"DOSPROG.EXE", "vokfbprt.exe"}))
      << "every request is recorded";
}

// One rule decides where a program runs: "#!" or ELF on the host, any other .EXE or .COM
// in the emulator, with an "MZ" header or without (a memory image, loaded as a .COM).
TEST_F(ExecTest, OneRuleForWhatRunsWhere) {
  const fs::path marks = root_.path() / "marks";
  fs::create_directories(marks);
  const fs::path emulator = root_.path() / "fake-dosbox";
  WriteHostFile(emulator, "#!/bin/sh\necho emulator > '" + (marks / "ran").string() + "'\n");
  fs::permissions(emulator, fs::perms::owner_all);
  const std::string script = "#!/bin/sh\necho host > '" + (marks / "ran").string() + "'\n";
  struct Case {
    const char* why;
    std::string file, bytes;
    const char* ran;  // "host", "emulator" or "" (nothing ran)
  };
  const std::vector<Case> cases = {
      {"a script named .EXE", "VOK.EXE", script, "host"},
      {"a script without an extension", "TOOL", script, "host"},
      {"an ELF binary named .EXE", "TRUE.EXE", ReadHostFile("/bin/true"), ""},
      {"an MZ header", "VOK.EXE", "MZ" + std::string(62, '\0'), "emulator"},
      {"a memory image named .EXE", "VOK.EXE", "\xB8\x00\x4C\xCD\x21", "emulator"},
      {"a memory image named .COM", "PROG.COM", "\xB8\x00\x4C\xCD\x21", "emulator"},
      {"an MZ header without a program's name", "DATA.DAT", "MZ" + std::string(62, '\0'), ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    StartWithEmulator(c(), emulator.string());
    fs::remove(marks / "ran");
    fs::remove(c() / test.file);
    WriteHostFile(c() / test.file, test.bytes);
    fs::permissions(c() / test.file, fs::perms::owner_all);
    const bool ran = dos::Exec(test.file, "");
    dos::IoResult();
    std::string mark = ReadHostFile(marks / "ran");
    if (!mark.empty()) mark.pop_back();
    EXPECT_EQ(mark, test.ran);
    if (test.file == "TRUE.EXE") {
      EXPECT_TRUE(ran) << "the host binary ran, without a mark";
    }
  }
}

TEST_F(ExecTest, RunsDosProgramsInDosboxInTheCurrentDirectory) {
  if (std::string(DOS_PROGRAM).empty()) GTEST_SKIP() << "nasm is not installed";
  if (std::system("command -v dosbox >/dev/null") != 0) GTEST_SKIP() << "dosbox is not installed";
  // A host folder whose name DOSBox would read as quotes, a batch variable and a
  // command separator: it is mounted through a link of our own, never named.
  const fs::path c = root_.path() / "C \"x\" %PATH% & echo";
  fs::create_directories(c / "VOKFB");
  StartWithEmulator(c, "");
  WriteHostFile(c / "VOKFB" / "VOK.EXE", DosProgram());
  ASSERT_TRUE(dos::ChDir("C:\\VOKFB"));
  console::GotoXY(6, 13);
  EXPECT_TRUE(dos::Exec("vok.exe", ""));
  EXPECT_EQ(dos::IoResult(), 0);
  EXPECT_EQ(ReadHostFile(c / "VOKFB" / "DOSRAN.TXT"), "VOKFB")
      << "the program ran with DOS's current directory that of the caller";
  EXPECT_EQ(dos::DosExitCode(), 0);
  // What it wrote to its standard output is shown at the cursor, as DOS shows it, and
  // kept for the caller's record.
  EXPECT_EQ(dos::ProgramOutput(), "VOKFB.EX_ -> VOKFB.EXE entpackt\r\n1 Datei entpackt\r\n");
  EXPECT_EQ(headless::ScreenRow(13).substr(0, 37), "     VOKFB.EX_ -> VOKFB.EXE entpackt ");
  EXPECT_EQ(headless::ScreenRow(14).substr(0, 17), "1 Datei entpackt ");
  EXPECT_EQ(dos::ProgramFailure(), "");
  EXPECT_TRUE(dos::Exec("vok.exe", "FAIL"));
  EXPECT_EQ(dos::DosExitCode(), 1) << "a DOS program's errorlevel reaches the caller";

  // A DOS directory name that DOSBox's shell would not take literally is refused.
  fs::create_directories(c / "A%B");
  WriteHostFile(c / "A%B" / "VOK.EXE", DosProgram());
  ASSERT_TRUE(dos::ChDir("C:\\A%B"));
  console::GotoXY(6, 13);
  EXPECT_FALSE(dos::Exec("vok.exe", ""));
  EXPECT_NE(headless::ScreenRow(13).find("nicht sicher"), std::string::npos);
  EXPECT_FALSE(fs::exists(c / "A%B" / "DOSRAN.TXT"));
}

TEST_F(ExecTest, TellsHowToStartABatchFileThroughTheRunner) {
  // The hard disks as they are mapped here; a diskette drive is left out.
  EXPECT_EQ(dos::StartCommand("C:\\VOKFB"),
            "VOK_DRIVES=C=" + fs::canonical(c()).string() + " vok-run 'C:\\VOKFB'");
  const fs::path quoted = root_.path() / "it's mine";
  fs::create_directories(quoted);
  StartWithEmulator(quoted, "");
  std::string shell = "'C=";
  for (char ch : fs::canonical(quoted).string()) shell += ch == '\'' ? "'\\''" : std::string(1, ch);
  EXPECT_EQ(dos::StartCommand("C:\\DATEN\\VOKFB2"),
            "VOK_DRIVES=" + shell + "' vok-run 'C:\\DATEN\\VOKFB2'")
      << "a quote and a blank are written for the shell";
}

}  // namespace
}  // namespace platform_test
