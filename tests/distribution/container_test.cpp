// The packed-file container and the two programs over it: round trips, the names a
// container may carry, damaged containers, and VOK.EXE / vokpack run on real files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "distribution/unpack/container.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The seed fixes the result: std::mt19937 yields the same sequence everywhere, so a failure
// repeats with the same bytes. The cast keeps the low eight bits of each value. Such data hardly
// compresses, so the stream in the container stays long enough to cut and damage.
Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// Returns a value, so it can't use ASSERT_TRUE, which needs a void function. A failed Pack is
// recorded here as a test failure and gives an empty vector, with which the caller still goes on.
Bytes Packed(const std::string& name, const Bytes& data) {
  const host::Result<Bytes> packed = container::Pack({name, data});
  EXPECT_TRUE(packed) << packed.Error();
  return packed ? *packed : Bytes();
}

TEST(ContainerTest, RoundTripKeepsNameAndBytes) {
  const struct {
    std::string name;
    Bytes data;
  } cases[] = {
      {"VOKFB.EXE", Random(100000, 1)},
      {"VERTRIEB", Bytes(300, 'x')},  // no extension
      {"EMPTY.TXT", {}},
      {"A.B", {0}},
      {"$~#!'@^&.{}-", Random(5, 2)},  // every special character DOS allows
  };
  // ASSERT_TRUE ends the test at the first container that doesn't unpack, because the two lines
  // after it reach into the result.
  for (const auto& c : cases) {
    const host::Result<container::Entry> back = container::Unpack(Packed(c.name, c.data));
    ASSERT_TRUE(back) << c.name << ": " << back.Error();
    EXPECT_EQ(back->name, c.name);
    EXPECT_EQ(back->data, c.data) << c.name;
  }
  // A round trip alone would also pass if the bytes were merely stored. 100000 equal bytes that
  // must fit into less than 1000, header included, show that they are compressed.
  EXPECT_LT(Packed("TEXT.HLP", Bytes(100000, 'a')).size(), 1000u);
}

TEST(ContainerTest, PackedNames) {
  // A three-letter extension loses its last letter to the underscore, a shorter one gets it
  // appended, and a name without extension gets "._". The result therefore still fits 8.3, but
  // different names can share it: VOKFB.EXE and VOKFB.EXF both give VOKFB.EX_.
  const std::pair<std::string, std::string> cases[] = {
      {"VOKFB.EXE", "VOKFB.EX_"}, {"VERTRIEB", "VERTRIEB._"}, {"A.B", "A.B_"}, {"A.BC", "A.BC_"}};
  for (const auto& [name, packed] : cases) EXPECT_EQ(container::PackedName(name), packed);
}

// Eight and three characters are the limits: 12345678.123 passes, 123456789 and A.EXEC don't.
// Lower case is refused at this level; the packer program accepts vokfb.exe because it stores the
// name in capitals.
TEST(ContainerTest, OnlyPlainDosNames) {
  const std::pair<std::string, bool> cases[] = {
      {"VOKFB.EXE", true},
      {"VERTRIEB", true},
      {"12345678.123", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../VOKFB", false},
      {"..\\VOKFB", false},
      {"SUB/VOKFB", false},
      {"C:VOKFB", false},
      {"/ETC", false},
      {"vokfb.exe", false},  // capitals only
      {"VOKFB.", false},
      {".EXE", false},
      {"A.B.C", false},
      {"123456789", false},
      {"A.EXEC", false},
      {"A B", false},
      {"LPT1", false},
      {"CON.TXT", false},
      {"NUL", false},
      {"VOKFB.EX_", false},  // a packed file
      {std::string("A\0B", 3), false},
  };
  for (const auto& [name, plain] : cases) {
    EXPECT_EQ(container::IsPlainDosName(name), plain) << "\"" << name << "\"";
    // Pack has to draw the same line as IsPlainDosName, so that no container can be made under a
    // name that the check refuses.
    EXPECT_EQ(static_cast<bool>(container::Pack({name, {1, 2, 3}})), plain) << name;
  }
}

// Header fields at their offsets, for damaging a good container.
constexpr std::size_t kNameLength = 5, kName = 6, kSize = 18, kCrc = 22, kStream = 26;

// Each case spoils one thing in a container that is otherwise good, so the expected message shows
// which check refused it. The name field takes offsets 6 to 17, the size 18 to 21, the CRC 22 to
// 25, and the stream follows from 26.
TEST(ContainerTest, DamagedContainersAreRefused) {
  const Bytes good = Packed("VOKFB.EXE", Random(5000, 3));
  // Works on a copy, so the cases don't add up and `good` stays intact for the next one.
  const auto with = [&good](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  // Puts a name into the header that Pack would refuse. The field is cleared first because
  // leftovers of VOKFB.EXE behind a shorter name would be an error of their own. Names may have at
  // most 12 characters here; a longer one would run into the size field.
  const auto named = [&good](const std::string& name) {
    Bytes b = good;
    b[kNameLength] = static_cast<std::uint8_t>(name.size());
    std::fill(b.begin() + kName, b.begin() + kName + 12, 0);
    std::copy(name.begin(), name.end(), b.begin() + kName);
    return b;
  };
  // `error` is a part of the expected message. An empty one matches every message: a flipped byte
  // in the stream may show up in different ways, so only the refusal counts there.
  const struct {
    const char* why;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"parent directory", named("../VOKFB"), "unzulässiger Dateiname"},
      {"path", named("A/B"), "unzulässiger Dateiname"},
      {"drive", named("C:VOKFB.EXE"), "unzulässiger Dateiname"},
      {"device", named("PRN"), "unzulässiger Dateiname"},
      {"empty name", named(""), "unzulässiger Dateiname"},
      {"name longer than its field", with([](Bytes& b) { b[kNameLength] = 13; }),
       "unzulässiger Dateiname"},
      {"bytes after the name", with([](Bytes& b) { b[kName + 10] = 'X'; }),
       "unzulässiger Dateiname"},
      {"other magic", with([](Bytes& b) { b[0] = 'X'; }), "keine gepackte Datei"},
      {"header only", Bytes(good.begin(), good.begin() + kStream), "beschädigt"},
      {"truncated header", Bytes(good.begin(), good.begin() + 10), "keine gepackte Datei"},
      {"other version", with([](Bytes& b) { b[4] = 2; }), "unbekannte Version 2"},
      {"truncated stream", Bytes(good.begin(), good.end() - 10), "beschädigt"},
      {"bytes after the stream", with([](Bytes& b) { b.push_back(0); }), "hinter dem Ende"},
      {"damaged stream", with([](Bytes& b) { b[kStream + 40] ^= 0xFF; }), ""},
      {"wrong CRC", with([](Bytes& b) { b[kCrc] ^= 1; }), "Prüfsumme falsch"},
      {"size too small", with([](Bytes& b) { b[kSize] -= 1; }), "Länge stimmt nicht"},
      {"size too large", with([](Bytes& b) { b[kSize] += 1; }), "Länge stimmt nicht"},
      {"size beyond the limit", with([](Bytes& b) { b[kSize + 3] = 0x10; }), "zu groß"},
  };
  for (const auto& c : cases) {
    const host::Result<container::Entry> refused = container::Unpack(c.bytes);
    EXPECT_FALSE(refused) << c.why;
    EXPECT_NE(refused.Error().find(c.error), std::string::npos) << c.why << ": " << refused.Error();
  }
}

// ---- The programs -------------------------------------------------------------------

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as empty, so a comparison with expected bytes also fails when
// the file is missing.
Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A status of -1 means that the command did not start or did not exit normally, for instance
// because a signal ended it.
struct ProgramRun {
  int status = -1;
  std::string output;
};

ProgramRun RunIn(const fs::path& dir, const std::string& command) {
  ProgramRun run;
  // The && keeps the command from running in the wrong directory when cd fails. The command stays
  // unquoted so that the shell splits its arguments, and its error output is merged into the text
  // the tests search.
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  FILE* p = popen(line.c_str(), "r");
  char buffer[512];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) run.output += buffer;
  // The output is read to its end before pclose, which waits for the shell and returns its wait
  // status. The -1 of a failed popen doesn't count as a normal exit, so it ends up as status -1.
  const int raw = p != nullptr ? pclose(p) : -1;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Good and bad containers lie in one directory: a refusal must not stop the others from being
// unpacked, yet the exit status must still be 1.
TEST(UnpackProgramTest, UnpacksTheGoodFilesAndLeavesTheBadOnes) {
  testsupport::TempDir dir;
  const Bytes program = Random(30000, 4);
  Write(dir.path() / "VOKFB.EX_", Packed("VOKFB.EXE", program));
  Write(dir.path() / "VERTRIEB._", Packed("VERTRIEB", {'V', '\r', '\n'}));
  // A container shipped under another file's packed name would replace that file.
  Write(dir.path() / "VOKFB._", Packed("VOKEDIT.EXE", {1}));
  // This is the file that VOKFB._ would unpack to by its own name. Its two bytes must survive the
  // refusal.
  Write(dir.path() / "VOKFB", {'D', 'B'});
  Bytes damaged = Packed("VOKKR.EXE", Random(1000, 5));
  // Only the stored checksum is changed. The stream still decompresses, so the fault shows only
  // once all the data is there, and even then no VOKKR.EXE may appear.
  damaged[kCrc] ^= 1;
  Write(dir.path() / "VOKKR.EX_", damaged);
  Write(dir.path() / "README", {'r'});

  const ProgramRun run = RunIn(dir.path(), VOK_EXE_PROGRAM);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("VOKFB.EX_    -> VOKFB.EXE        30000 Bytes entpackt"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("VOKKR.EX_    nicht entpackt: Prüfsumme falsch"), std::string::npos);
  EXPECT_NE(run.output.find("VOKFB._      nicht entpackt: enthält VOKEDIT.EXE"), std::string::npos);

  EXPECT_EQ(Read(dir.path() / "VOKFB.EXE"), program);
  // Write creates the containers without execute permission, so the unpacker itself has to set it
  // on the program.
  EXPECT_NE(fs::status(dir.path() / "VOKFB.EXE").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(Read(dir.path() / "VERTRIEB"), (Bytes{'V', '\r', '\n'}));
  EXPECT_FALSE(fs::exists(dir.path() / "VOKFB.EX_"));
  EXPECT_FALSE(fs::exists(dir.path() / "VERTRIEB._"));
  // What failed stays packed, and nothing was written in its name.
  EXPECT_TRUE(fs::exists(dir.path() / "VOKKR.EX_"));
  EXPECT_FALSE(fs::exists(dir.path() / "VOKKR.EXE"));
  EXPECT_TRUE(fs::exists(dir.path() / "VOKFB._"));
  EXPECT_EQ(Read(dir.path() / "VOKFB"), (Bytes{'D', 'B'}));
  EXPECT_FALSE(fs::exists(dir.path() / "VOKEDIT.EXE"));
  EXPECT_FALSE(fs::exists(dir.path() / "VOKUNP.$$$"));

  // Nothing left to do is success, and it says so.
  fs::remove(dir.path() / "VOKKR.EX_");
  fs::remove(dir.path() / "VOKFB._");
  // README, VOKFB and the unpacked files are still in the directory, so this run also shows that
  // they aren't taken for packed files.
  const ProgramRun nothing = RunIn(dir.path(), VOK_EXE_PROGRAM);
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.output, "VOK.EXE: keine gepackten Dateien in .\n");
}

TEST(UnpackProgramTest, NeverReplacesThePackageDatabase) {
  const struct {
    const char* database;  // host name of the database beforehand, "" = none yet
    const char* why;
  } cases[] = {
      {"VOKFB", "the database in capitals"},
      {"vokfb", "another spelling of the same DOS name"},
      {"", "no database yet: the installer creates it, no distribution brings it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::TempDir dir;
    const std::string database = c.database;
    if (!database.empty()) Write(dir.path() / database, {'D', 'B'});
    // VOKFB._ is the proper packed name of VOKFB, so the check for a wrong name can't be what
    // refuses it; only the rule about the database can.
    Write(dir.path() / "VOKFB._", Packed("VOKFB", {'e', 'v', 'i', 'l'}));
    const ProgramRun run = RunIn(dir.path(), VOK_EXE_PROGRAM);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("VOKFB._      nicht entpackt: enthält VOKFB, die Datenbank wird "
                              "nie ersetzt"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(dir.path() / "VOKFB._"));
    if (!database.empty()) {
      EXPECT_EQ(Read(dir.path() / database), (Bytes{'D', 'B'}));
    }
    // Looks for the spelling that wasn't there before. With "vokfb" on the disk, a new VOKFB
    // beside it would be a second file for the same DOS name; with no database, none may be
    // created.
    EXPECT_FALSE(fs::exists(dir.path() / (database == "VOKFB" ? "vokfb" : "VOKFB")));
  }
}

// A container that brings a database's journal is refused as well: the next program
// that opens the database would apply it.
TEST(UnpackProgramTest, NeverWritesAJournal) {
  for (const char* journal : {"VOKFB.JNL", "VOKFM.JNL"}) {
    SCOPED_TRACE(journal);
    testsupport::TempDir dir;
    // Builds the proper packed name, VOKFB.JN_ from VOKFB.JNL, so that the refusal comes from the
    // journal rule and not from a name that doesn't match.
    const std::string packed =
        std::string(journal).substr(0, std::string(journal).size() - 1) + "_";
    Write(dir.path() / packed, Packed(journal, Bytes(512, 0x4A)));
    const ProgramRun run = RunIn(dir.path(), VOK_EXE_PROGRAM);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("das Journal einer Datenbank wird nie ersetzt"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir.path() / journal));
    EXPECT_TRUE(fs::exists(dir.path() / packed));
  }
}

TEST(UnpackProgramTest, PackerWritesPackedNamesAndRefusesOthers) {
  testsupport::TempDir dir;
  fs::create_directory(dir.path() / "out");
  Write(dir.path() / "vokfb.exe", Random(2000, 6));
  Write(dir.path() / "VERTRIEB", {'v'});
  Write(dir.path() / "LANGERNAME.EXE", {1});
  // Packs to VOKFB.EX_ just as vokfb.exe does, for the collision case below.
  Write(dir.path() / "VOKFB.EXF", {1});

  EXPECT_EQ(RunIn(dir.path(), std::string(VOKPACK_PROGRAM) + " -o out vokfb.exe VERTRIEB").status,
            0);
  const host::Result<container::Entry> entry =
      container::Unpack(Read(dir.path() / "out/VOKFB.EX_"));
  ASSERT_TRUE(entry) << entry.Error();
  EXPECT_EQ(entry->name, "VOKFB.EXE");
  EXPECT_EQ(entry->data, Read(dir.path() / "vokfb.exe"));
  EXPECT_TRUE(fs::exists(dir.path() / "out/VERTRIEB._"));

  const struct {
    std::string arguments;
    int status;  // 1 a file refused, 2 a file that cannot be read or written
    std::string message;
  } refused[] = {
      {"-o out LANGERNAME.EXE", 1, "is not a plain DOS 8.3 name"},
      {"-o out vokfb.exe VOKFB.EXF", 1, "another file is packed as VOKFB.EX_"},
      {"-o out missing.exe", 2, "cannot read missing.exe: No such file or directory"},
      {"-o out LANGERNAME.EXE missing.exe", 2, "is not a plain DOS 8.3 name"},
      {"-o nowhere VERTRIEB", 2, "cannot write into nowhere: No such file or directory"},
  };
  for (const auto& r : refused) {
    // When one run meets both kinds of error, status 2 wins over 1. LANGERNAME.EXE followed by
    // missing.exe ends with 2, though the message about the name is still printed.
    const ProgramRun run = RunIn(dir.path(), std::string(VOKPACK_PROGRAM) + " " + r.arguments);
    EXPECT_EQ(run.status, r.status) << r.arguments;
    EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
  }
  // A name that is too long must be refused, not cut to its first eight letters.
  EXPECT_FALSE(fs::exists(dir.path() / "out/LANGERNA.EX_"));
  EXPECT_EQ(RunIn(dir.path(), VOKPACK_PROGRAM).status, 2);
}

}  // namespace
