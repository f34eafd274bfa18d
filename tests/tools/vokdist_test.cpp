// The distribution builder: diskette sizes and names, a tiny distribution over two
// diskettes as the installer reads it, the same as diskette images, check mode on
// sound and damaged sets, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "installer/installer.h"
#include "platform/headless.h"
#include "platform/images.h"
#include "tests/support/host_files.h"
#include "tools/vokdist/check.h"
#include "tools/vokdist/config_file.h"
#include "tools/vokdist/layout.h"
#include "tools/vokdist/vokdist.h"

namespace {

namespace fs = std::filesystem;

// Runs the distribution builder and its check on small packages and compares exit codes, messages
// and the files written. The first tests call the parts for sizes, names and the configuration
// text directly; those of the fixture write package files to a temporary folder, build a set from
// them, change it and check it again. One test also lets the installer read a built list, so that
// both sides agree on its meaning. In that list a line holds a name, a size and a byte sum, a
// slash after the name marks a file that goes on, and a colon line changes the diskette.
TEST(VokdistFormats, DisketteSizes) {
  struct Case {
    const char* text;
    // The capacity is what files can fill, less than the nominal size: 360K is 368640 bytes, of
    // which 362496 remain, or 354 clusters of 1024. A plain number such as 5000 has clusters of 1,
    // so file sizes are not rounded up.
    std::uint64_t capacity, cluster;  // 0: refused
  } cases[] = {
      {"360K", 362496, 1024},   {"720kb", 730112, 1024},
      {"1.2M", 1213952, 512},   {"1440K", 1457664, 512},
      {"1.44MB", 1457664, 512}, {"2.88M", 2931712, 1024},
      {"5000", 5000, 1},        {"0", 0, 0},
      {"1.3M", 0, 0},           {"12x", 0, 0},
  };
  for (const Case& c : cases) {
    const auto g = vokdist::ParseDiskSize(c.text);
    // A refused size yields no value at all, which the table writes as capacity 0.
    EXPECT_EQ(g.has_value(), c.capacity != 0) << c.text;
    if (g) {
      EXPECT_EQ(g->capacity, c.capacity) << c.text;
      EXPECT_EQ(g->cluster, c.cluster) << c.text;
    }
  }
}

TEST(VokdistFormats, NamesTheInstallerCannotCopy) {
  // The 8.3 rule counts both sides of the dot: VOKFBPROG has 9 characters before it and EXEC has 4
  // after it, each one too many. A name may end in its dot, as VERTRIEB. does, but may not begin
  // with one.
  struct Case {
    const char* name;
    const char* problem;  // "" = a good name
  } cases[] = {
      {"VOKFB.EXE", ""},
      {"VERTRIEB.", ""},
      {"A_1$.X~", ""},
      {"VOKFBPROG.EXE", "not 8.3"},
      {"VOKFB.EXEC", "not 8.3"},
      {"A.B.C", "not 8.3"},
      {".EXE", "not 8.3"},
      {"C:VOKFB.EXE", "drive"},
      {"\\VOKFB.EXE", "begin with"},
      {"..\\AUTOEXEC.BAT", "\"..\""},
      {"SUB\\VOKFB.EXE", "creates no directories"},
      {"VOK(1).EXE", "holds \"(\""},
      {"VOK FB.EXE", "holds \" \""},
      {"vokfb.exe", "holds \"v\""},
  };
  for (const Case& c : cases) {
    const std::string problem = vokdist::NameProblem(c.name);
    // An empty expectation needs a comparison of its own, since searching for an empty text
    // succeeds in any message.
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
  // NameProblem refuses lower case, so a host name has to go through DosName first. It also adds
  // the dot to a name without an extension.
  EXPECT_EQ(vokdist::DosName("Vertrieb"), "VERTRIEB.");
  EXPECT_EQ(vokdist::DosName("vokfb.hlp"), "VOKFB.HLP");
}

TEST(VokdistFormats, ConfigurationFindings) {
  // The numbers in the table come from here: A.EXE has 3 bytes with the sum 6, B.EXE has 2 bytes
  // with the sum 400. As two parts of one file they give 5 bytes and 406. A sum of 400 also shows
  // that it is not cut to one byte.
  const std::vector<std::uint8_t> a = {1, 2, 3}, b = {200, 200};
  // Each file exists on one diskette only, so a wrong diskette number looks like a missing file.
  // The last return needs its cast because a lambda without a declared return type must return the
  // same type everywhere.
  const vokdist::FileLookup lookup = [&](int d, const std::string& name) {
    if (name == "A.EXE" && d == 1) return &a;
    if (name == "B.EXE" && d == 2) return &b;
    return static_cast<const std::vector<std::uint8_t>*>(nullptr);
  };
  std::string fifty;
  // The loop makes 51 lines, one more than the installer reads.
  for (int i = 0; i < 51; ++i) fifty += "A.EXE (3) <6>\r\n";
  // The size and sum of a split file stand on the line of its second part and cover both parts;
  // the sum on the first line may even be 0. A diskette line has to be followed by a file. In the
  // last case 13 characters and 250 spaces make 263, above the limit of 255.
  struct Case {
    std::string text;
    const char* finding;  // "" = none
  } cases[] = {
      {"A.EXE (3) <6>\r\n: 2\r\nB.EXE (2) <400>\r\n", ""},
      {"A.EXE/ (3) <6>\r\n: 2\r\nB.EXE (5) <406>\r\n", ""},  // split: whole file on line 3
      {"A.EXE/ (3) <0>\n: 2\nB.EXE (5) <406>", ""},          // LF lines, part sum 0
      {"A.EXE (3) <7>\r\n", "line 1: A.EXE: byte sum 7 listed, the file sums to 6"},
      {"A.EXE (4) <6>\r\n", "line 1: A.EXE: size 4 listed, the file has 3 bytes"},
      {"A.EXE (1e69) <6>\r\n", "line 1: A.EXE: size 1e69 is not a whole number of bytes"},
      {"A.EXE ( -3 ) <6>\r\n", "line 1: A.EXE: size -3 is not a whole number of bytes"},
      {"A.EXE (3,5) <6>\r\n", "line 1: A.EXE: size 3,5 is not a whole number of bytes"},
      {"A.EXE (nan) <6>\r\n", "line 1: A.EXE: size nan is not a whole number of bytes"},
      {"A.EXE (3)\r\n", "line 1: A.EXE: no byte sum, so the installer expects 0"},
      {"A.EXE <6>\r\n", "line 1: no \"(\""},
      {"A.EXE/ (3) <6>\r\n: 2\r\nB.EXE (5) <400>\r\n", "line 3: B.EXE: byte sum 400 listed, both"},
      {"A.EXE/ (3) <6>\r\n: 2\r\nB.EXE (2) <406>\r\n", "line 3: B.EXE: size 2 listed, both parts"},
      {"A.EXE/ (3) <6>\r\n", "no line continues it"},
      {"A.EXE (3) <6>\r\n: 2\r\n", "line 2: the last line is a diskette line"},
      {"A.EXE (3) <6>\r\n: 2\r\n: 3\r\nB.EXE (2) <400>\r\n", "line 3: a diskette line right after"},
      {"A.EXE (3) <6>\r\n: 2\r\n: 3\r\nB.EXE (2) <400>\r\n", "diskette 3 is missing"},
      {"B.EXE (2) <400>\r\n", "line 1: B.EXE: not on diskette 1"},
      {"..\\A.EXE (3) <6>\r\n", "line 1: ..\\A.EXE: a name may not hold \"..\""},
      {fifty, "51 lines: the installer reads at most 50"},
      {"A.EXE (3) <6>" + std::string(250, ' ') + "\r\n", "line 1: longer than 255"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> findings;
    // The set is said to have two diskettes, so a line for diskette 3 points to a missing one.
    vokdist::CheckConfiguration(c.text, 2, lookup, findings);
    if (std::string(c.finding).empty()) {
      EXPECT_TRUE(findings.empty()) << c.text << findings[0];
      continue;
    }
    // One text can lead to several findings, and the expected one may stand anywhere among them.
    // The text with ": 3" is in the table twice, once for each of two findings.
    bool found = false;
    for (const std::string& f : findings) found = found || f.find(c.finding) != std::string::npos;
    EXPECT_TRUE(found) << c.finding << "\n" << (findings.empty() ? "" : findings[0]);
  }
}

// Keeps a temporary folder with the package files in pkg and the built sets beside it, together
// with the output of the latest command.
class VokdistTest : public ::testing::Test {
 protected:
  // Both streams are cleared first, so out_ and err_ describe the latest command alone. A message
  // after a failed build therefore shows the output of that build.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return vokdist::Run(args, out_, err_);
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  // Writes the file and returns its path, so a call can stand directly in an argument list. Byte i
  // is fill + i % 13: the content repeats every 13 bytes, and a second call with the same
  // arguments writes the same bytes again.
  std::string Package(const std::string& name, std::size_t size, char fill) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(fill + i % 13);
    testsupport::WriteFile(Path("pkg/" + name), bytes);
    return Path("pkg/" + name);
  }
  // Three files on diskettes of 2000 bytes: the mask file and A.EXE on the first,
  // B.HLP split over both, the distributor text on the second.
  int BuildTiny(const std::string& out, bool update = false) {
    // The mask file and A.EXE take 1300 of the 2000 bytes and the configuration file needs some
    // more, so the 1200 bytes of b.hlp cannot stay on the first diskette.
    std::vector<std::string> args = {"build",
                                     "--disk",
                                     "2000",
                                     "--out",
                                     out,
                                     "--first",
                                     Package("INSTALL.BLD", 300, 'M'),
                                     Package("A.EXE", 1000, 'a'),
                                     Package("b.hlp", 1200, 'b'),
                                     Package("Vertrieb", 10, 'v')};
    if (update) args.push_back("--update");
    return Run(args);
  }
  // Package writes into this folder, so it is made before a test body starts.
  void SetUp() override { fs::create_directories(dir_.path() / "pkg"); }
  testsupport::TempDir dir_;
  std::ostringstream out_, err_;
};

TEST_F(VokdistTest, TinyDistributionOverTwoDiskettes) {
  ASSERT_EQ(BuildTiny(Path("dist")), vokdist::kExitOk) << err_.str();
  const std::string config = testsupport::ReadHostFile(Path("dist/DISK1/INSTALL.VFB"));
  std::vector<std::size_t> overlong;
  const std::vector<std::string> lines = vokdist::SplitLines(config, overlong);
  // Five lines for three files: A.EXE, the two parts of B.HLP with the diskette line between them,
  // and VERTRIEB. The mask file is on the diskette but not in the list.
  ASSERT_EQ(lines.size(), 5u) << config;
  EXPECT_EQ(lines[0].substr(0, 6), "A.EXE ");
  EXPECT_EQ(lines[1].substr(0, 11), "B.HLP/     ");
  EXPECT_EQ(lines[2], ": 2");
  EXPECT_EQ(lines[3].substr(0, 16), "B.HLP         ( ");
  // The second part's line gives the size of the whole file, 1200, and not that of the part on its
  // diskette.
  EXPECT_NE(lines[3].find("(    1200)"), std::string::npos);
  EXPECT_EQ(lines[4].substr(0, 9), "VERTRIEB.");
  // The parts joined in diskette order must give the source again. Comparing the parts with the
  // source one by one would need the place of the split.
  EXPECT_EQ(testsupport::ReadHostFile(Path("dist/DISK1/B.HLP")) +
                testsupport::ReadHostFile(Path("dist/DISK2/B.HLP")),
            testsupport::ReadHostFile(Path("pkg/b.hlp")));
  EXPECT_EQ(testsupport::ReadHostFile(Path("dist/DISK1/INSTALL.BLD")),
            testsupport::ReadHostFile(Path("pkg/INSTALL.BLD")));
  // In the list the name ends in a dot, on the diskette it has none.
  EXPECT_TRUE(fs::exists(Path("dist/DISK2/VERTRIEB")));
  EXPECT_EQ(Run({"check", Path("dist"), "--disk", "2000"}), vokdist::kExitOk) << err_.str();

  // The installer reads the same list: the split line adds nothing to the total,
  // the second line's sum covers both parts.
  headless::Settings machine;
  // Drive A: gets both folders as its diskettes, so the installer sees the set as a pile to be
  // changed by hand.
  machine.drives = {{'A', {Path("dist/DISK1"), Path("dist/DISK2")}}, {'C', {Path("pkg")}}};
  headless::Start(machine);
  // The state is global, so it is reset before the source drive is set and the list is read;
  // otherwise values of an earlier run could remain.
  installer::state = installer::State{};
  installer::state.SourceDrive = "A:";
  ASSERT_TRUE(installer::ReadConfiguration());
  // The count includes the diskette line, and the tables are filled from index 1: entry 2 is the
  // first part of B.HLP, 3 the diskette line and 4 the second part.
  EXPECT_EQ(installer::state.FileCount, 5);
  EXPECT_EQ(installer::state.TotalSize, 1000 + 1200 + 10);
  EXPECT_EQ(installer::state.FileTable[2], "B.HLP/");
  EXPECT_EQ(installer::state.FileTable[3], ": 2");
  const std::string whole = testsupport::ReadHostFile(Path("pkg/b.hlp"));
  EXPECT_EQ(installer::state.FileChecksum[4],
            vokdist::ByteSum({reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()}));
}

TEST_F(VokdistTest, CheckFindsDamage) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    const char* finding;
  } cases[] = {
      {"a changed byte in a second part",
       [](const std::string& d) {
         std::fstream f(d + "/DISK2/B.HLP", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(5);
         f.put('#');
       },
       "line 4: B.HLP: byte sum"},
      {"a short file", [](const std::string& d) { fs::resize_file(d + "/DISK1/A.EXE", 999); },
       "line 1: A.EXE: size 1000 listed, the file has 999 bytes"},
      {"a missing file", [](const std::string& d) { fs::remove(d + "/DISK2/VERTRIEB"); },
       "line 5: VERTRIEB.: not on diskette 2"},
      {"a missing diskette", [](const std::string& d) { fs::remove_all(d + "/DISK2"); },
       "line 3: diskette 2 is missing"},
      {"a full diskette",
       [](const std::string& d) {
         // The expected 2152 bytes are these 1500, the 10 of VERTRIEB and the 642 of B.HLP that
         // did not fit on the first diskette, which holds the other 558.
         testsupport::WriteFile(d + "/DISK2/EXTRA", std::string(1500, 'x'));
       },
       "DISK2: 2152 bytes, more than a diskette's 2000"},
  };
  for (const Case& c : cases) {
    // The loop variable is a reference into the array, so the subtraction gives the index of the
    // case: dist_0, dist_1 and so on. Each case damages a set of its own.
    const std::string dist = Path(std::string("dist_") + std::to_string(&c - cases));
    ASSERT_EQ(BuildTiny(dist), vokdist::kExitOk) << err_.str();
    c.damage(dist);
    // The size is given so that the check can compare the diskettes with 2000 bytes, as the last
    // case needs.
    EXPECT_EQ(Run({"check", dist, "--disk", "2000"}), vokdist::kExitFindings) << c.what;
    EXPECT_NE(err_.str().find(c.finding), std::string::npos) << c.what << "\n" << err_.str();
  }
}

// The check finds a set where install finds it and refuses what install refuses.
TEST_F(VokdistTest, CheckFollowsTheRulesOfTheInstaller) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* finding;  // nullptr: the set passes
  } cases[] = {
      {"folders named in lower case",
       [](const std::string& d) {
         // On a host that distinguishes case these are other names than the builder wrote.
         fs::rename(d + "/DISK1", d + "/Disk1");
         fs::rename(d + "/DISK2", d + "/disk2");
       },
       nullptr},
      {"no mask file", [](const std::string& d) { fs::remove(d + "/DISK1/INSTALL.BLD"); },
       "DISK1: no mask file INSTALL.BLD on the first diskette"},
      {"the message database on the first diskette only",
       [](const std::string& d) { testsupport::WriteFile(d + "/DISK1/VOKFM", std::string("m")); },
       "DISK2: no message database VOKFM on diskette 2"},
      {"no configuration file", [](const std::string& d) { fs::remove(d + "/DISK1/INSTALL.VFB"); },
       "DISK1: neither INSTALL.VFB nor UPDATE.VFB on the first diskette"},
  };
  for (const Case& c : cases) {
    const std::string dist = Path(std::string("rules_") + std::to_string(&c - cases));
    ASSERT_EQ(BuildTiny(dist), vokdist::kExitOk) << err_.str();
    c.change(dist);
    // No size is given here: these rules concern names and the presence of files, not how full a
    // diskette is.
    EXPECT_EQ(Run({"check", dist}),
              c.finding == nullptr ? vokdist::kExitOk : vokdist::kExitFindings)
        << c.what << "\n"
        << err_.str();
    if (c.finding != nullptr) {
      EXPECT_NE(err_.str().find(c.finding), std::string::npos) << c.what << "\n" << err_.str();
    }
  }
}

TEST_F(VokdistTest, FilesOnEveryDiskette) {
  // The message database goes to the target like any package file and is also on
  // every diskette, for messages shown after a diskette change.
  const std::string vokfm = Package("VOKFM", 100, 'm');
  // VOKFM is passed twice, after --every and as a package file. The first diskette has room for
  // its 100 bytes, the mask file and A.EXE, 1200 in all, but not for the 1000 of B.EXE as well, so
  // there is a second diskette to look at.
  ASSERT_EQ(Run({"build", "--disk", "1500", "--out", Path("dist"), "--every", vokfm, "--first",
                 Package("INSTALL.BLD", 100, 'M'), Package("A.EXE", 1000, 'a'), vokfm,
                 Package("B.EXE", 1000, 'b')}),
            vokdist::kExitOk)
      << err_.str();
  EXPECT_EQ(testsupport::ReadHostFile(Path("dist/DISK1/VOKFM")), testsupport::ReadHostFile(vokfm));
  EXPECT_EQ(testsupport::ReadHostFile(Path("dist/DISK2/VOKFM")), testsupport::ReadHostFile(vokfm));
  const std::string config = testsupport::ReadHostFile(Path("dist/DISK1/INSTALL.VFB"));
  // Equal first and last positions mean that the name does not occur twice: copies on further
  // diskettes get no line of their own.
  EXPECT_EQ(config.find("VOKFM."), config.rfind("VOKFM.")) << config;
  EXPECT_EQ(Run({"check", Path("dist"), "--disk", "1500"}), vokdist::kExitOk) << err_.str();
}

TEST_F(VokdistTest, UpdateSetAndRebuild) {
  ASSERT_EQ(BuildTiny(Path("dist"), true), vokdist::kExitOk) << err_.str();
  EXPECT_TRUE(fs::exists(Path("dist/DISK1/UPDATE.VFB")));
  // A set has one configuration file or the other; its name tells a new installation from an
  // update.
  EXPECT_FALSE(fs::exists(Path("dist/DISK1/INSTALL.VFB")));
  EXPECT_NE(out_.str().find("to update an installation from it: VOK_DRIVES='A="), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find(";C=DIR' update"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("' install"), std::string::npos) << "install refuses an update set";
  EXPECT_EQ(out_.str().find("&& install"), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"check", Path("dist")}), vokdist::kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("UPDATE.VFB: checked"), std::string::npos);
  // A later run replaces the diskettes of an earlier one, and nothing else.
  ASSERT_EQ(BuildTiny(Path("dist")), vokdist::kExitOk) << err_.str();
  // The second build has the same target folder, so the file of the update set must be gone and
  // not just joined by INSTALL.VFB.
  EXPECT_FALSE(fs::exists(Path("dist/DISK1/UPDATE.VFB")));
  testsupport::WriteFile(Path("dist/notes.txt"), std::string("keep"));
  // A file that is not part of a set makes the builder refuse the folder, as clearing it could
  // cost the user that file. The answer is the usage code, not a finding.
  EXPECT_EQ(BuildTiny(Path("dist")), vokdist::kExitUsage);
  EXPECT_NE(err_.str().find("holds notes.txt"), std::string::npos) << err_.str();
}

// What an mtools command says about an image, without the user's mtools settings.
std::string MtoolsSays(const std::string& tool, const std::string& image) {
  // Error text is sent into the same pipe, so a failed command shows up in the comparison. The
  // quotes keep a path with spaces in one piece, and "::" stands for the root of the image.
  FILE* p = popen(("MTOOLSRC=/dev/null " + tool + " -i '" + image + "' :: 2>&1").c_str(), "r");
  std::string text;
  char buffer[256];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
  if (p != nullptr) pclose(p);
  return text;
}

// The volume label of an image, and its serial number as minfo shows it ("" for none).
std::string Label(const std::string& image) {
  return MtoolsSays("mlabel -s", image);
}
std::string Serial(const std::string& image) {
  const std::string text = MtoolsSays("minfo", image);
  const std::size_t at = text.find("serial number: ");
  // The label "serial number: " has 15 characters; what follows up to the end of the line is the
  // number.
  return at == std::string::npos ? "" : text.substr(at + 15, text.find('\n', at) - at - 15);
}

TEST_F(VokdistTest, ImagesAreBuiltAndCheckedLikeFolders) {
  // The images are read back with mtools, so without it the test is skipped and does not fail.
  if (std::system("command -v mformat >/dev/null") != 0) GTEST_SKIP() << "mtools is not installed";
  const std::vector<std::string> args = {"build",
                                         "--disk",
                                         "360K",
                                         "--images",
                                         "--out",
                                         Path("img"),
                                         "--first",
                                         Package("INSTALL.BLD", 300, 'M'),
                                         "--every",
                                         Package("VOKFM", 100, 'm'),
                                         Package("A.EXE", 1000, 'a'),
                                         Package("BIG.DAT", 400000, 'b')};
  // BIG.DAT has 400000 bytes, more than the 362496 that a 360K diskette can hold, so it is split
  // and two images result.
  ASSERT_EQ(Run(args), vokdist::kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("cd " + Path("img") + " && install"), std::string::npos) << out_.str();
  for (const char* disk : {"DISK1", "DISK2"}) {
    // An image is as long as the whole diskette, 720 sectors of 512 bytes, however little it
    // holds.
    EXPECT_EQ(fs::file_size(Path("img/") + disk + ".IMG"), 368640u) << disk;
    EXPECT_FALSE(fs::exists(Path("img/") + disk)) << "no folder stays behind";
  }
  EXPECT_NE(Label(Path("img/DISK2.IMG")).find("DISKETTE 2"), std::string::npos);
  EXPECT_NE(Serial(Path("img/DISK1.IMG")), Serial(Path("img/DISK2.IMG")))
      << "each diskette has a serial number of its own, by which DOS sees a change";
  // minfo prints the serial number as 8 hexadecimal digits. An empty one, from a failed search,
  // would not pass.
  EXPECT_EQ(Serial(Path("img/DISK1.IMG")).size(), 8u);
  EXPECT_EQ(Run({"check", Path("img"), "--disk", "360K"}), vokdist::kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("2 diskettes"), std::string::npos) << out_.str();
  // Named in lower case, as install finds them too.
  fs::rename(Path("img/DISK1.IMG"), Path("img/disk1.img"));
  fs::rename(Path("img/DISK2.IMG"), Path("img/disk2.img"));
  EXPECT_EQ(Run({"check", Path("img")}), vokdist::kExitOk) << err_.str();
  // The names go back to upper case because the steps below open DISK2.IMG by that name.
  fs::rename(Path("img/disk1.img"), Path("img/DISK1.IMG"));
  fs::rename(Path("img/disk2.img"), Path("img/DISK2.IMG"));
  // The message database deleted from the second image.
  ASSERT_EQ(
      std::system(("MTOOLSRC=/dev/null mdel -i '" + Path("img/DISK2.IMG") + "' ::VOKFM").c_str()),
      0);
  EXPECT_EQ(Run({"check", Path("img")}), vokdist::kExitFindings);
  EXPECT_NE(err_.str().find("DISK2.IMG: no message database VOKFM on diskette 2"),
            std::string::npos)
      << err_.str();

  // The second image replaced by one whose part of BIG.DAT differs: the finding names
  // the image.
  fs::create_directories(Path("other"));
  testsupport::WriteFile(Path("other/BIG.DAT"), std::string(1000, 'x'));
  // Write fills a new image from a folder. This one holds just 1000 bytes of BIG.DAT, so the two
  // parts no longer add up to the 400000 in the list.
  const host::Result<> written = images::Write(Path("img/DISK2.IMG"), *images::FormatNamed("360K"),
                                               "DISKETTE 2", Path("other"));
  ASSERT_TRUE(written) << written.Error();
  EXPECT_EQ(Run({"check", Path("img")}), vokdist::kExitFindings);
  EXPECT_NE(err_.str().find("BIG.DAT: size 400000 listed"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("vokdist-check-"), std::string::npos) << "no temporary path named";

  // A rebuild replaces the images; a broken image is a finding, not a crash.
  ASSERT_EQ(Run(args), vokdist::kExitOk) << err_.str();
  // The image has the right length but holds one repeated byte, so it is refused for its content
  // and not for its size.
  testsupport::WriteFile(Path("img/DISK2.IMG"), std::string(368640, '\xF6'));
  EXPECT_EQ(Run({"check", Path("img")}), vokdist::kExitFindings);
  EXPECT_NE(err_.str().find("DISK2.IMG: no FAT file system"), std::string::npos) << err_.str();
}

TEST_F(VokdistTest, RefusedInput) {
  std::vector<std::string> many = {"build", "--disk", "1.44M", "--out", Path("many")};
  // Files of 10 bytes fit easily on a 1.44M diskette, so the number of lines is the limit that is
  // passed.
  for (int i = 0; i < 51; ++i) many.push_back(Package("F" + std::to_string(i) + ".DAT", 10, 'f'));
  fs::create_directories(Path("pkg/other"));
  testsupport::WriteFile(Path("pkg/other/A.EXE"), std::string("other"));
  testsupport::WriteFile(Path("files.lst"),
                         std::string("# package\npkg/A.EXE\npkg/VOKFBPROG.EXE\n"));
  // Later cases name these files by path alone, so they must exist before the commands run.
  Package("A.EXE", 10, 'a');
  Package("VOKFBPROG.EXE", 10, 'p');
  // The findings code means that the package cannot be laid out as given; the usage code means
  // that the command line or an input file is unusable. BIG.DAT has 2500 bytes, and two diskettes
  // hold 2000. X.BLD leaves 10 of 1000 bytes, too few for the configuration file. M.DAT is a fixed
  // file of the first diskette and also a package file that gets split, so its whole copy and its
  // first part would need the same name there.
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* err;
  } cases[] = {
      {many, vokdist::kExitFindings, "needs 51 lines in the configuration file"},
      {{"build", "--disk", "1000", "--out", Path("o"), Package("BIG.DAT", 2500, 'x')},
       vokdist::kExitFindings,
       "BIG.DAT: 2500 bytes do not fit on two diskettes"},
      {{"build", "--disk", "360K", "--out", Path("o"), "--list", Path("files.lst")},
       vokdist::kExitFindings,
       "files.lst, line 3: VOKFBPROG.EXE: the name is not 8.3"},
      {{"build", "--disk", "360K", "--out", Path("o"), Path("pkg/A.EXE"), Path("pkg/other/A.EXE")},
       vokdist::kExitFindings,
       "A.EXE: a file of this name is listed already"},
      {{"build", "--disk", "360K", "--out", Path("o"), Package("INSTALL.VFB", 5, 'i')},
       vokdist::kExitFindings,
       "INSTALL.VFB: the configuration file has this name"},
      {{"build", "--disk", "1000", "--out", Path("o"), "--first", Package("X.BLD", 990, 'x'),
        Path("pkg/A.EXE")},
       vokdist::kExitFindings,
       "the fixed files of the first diskette and the configuration file"},
      {{"build", "--disk", "1000", "--out", Path("o"), "--first", Package("M.DAT", 300, 'm'),
        Package("L.DAT", 500, 'l'), Path("pkg/M.DAT")},
       vokdist::kExitFindings,
       "M.DAT: the file is split over two diskettes, but a whole copy"},
      {{"build", "--disk", "360K", "--out", Path("o"), Path("pkg/NONE.EXE")},
       vokdist::kExitUsage,
       "NONE.EXE: No such file or directory"},
      {{"build", "--disk", "1.3M", "--out", Path("o"), Path("pkg/A.EXE")},
       vokdist::kExitUsage,
       "\"1.3M\" is no diskette size"},
      {{"build", "--out", Path("o"), Path("pkg/A.EXE")},
       vokdist::kExitUsage,
       "vokdist: build needs --disk SIZE\nTry 'vokdist --help'"},
      {{"build", "--disk", "360K", "--out"}, vokdist::kExitUsage, "vokdist: --out needs a value"},
      {{"build", "--disk", "360K", "--out", Path("o"), "--fast", Path("pkg/A.EXE")},
       vokdist::kExitUsage,
       "vokdist: unknown option --fast"},
      {{"build", "--disk", "360K", "--out", Path("o"), "--list", Path("none.lst")},
       vokdist::kExitUsage,
       "none.lst: No such file or directory"},
      {{"check", Path("nothing")}, vokdist::kExitUsage, "neither a diskette directory DISK1"},
      {{"build", "--disk", "5000", "--images", "--out", Path("o"), Path("pkg/A.EXE")},
       vokdist::kExitUsage,
       "--images needs a diskette size"},
      {{"--help"}, vokdist::kExitOk, ""},
      {{"--version"}, vokdist::kExitOk, ""},
      {{}, vokdist::kExitUsage, "vokdist: no command given"},
      {{"lay", Path("o")}, vokdist::kExitUsage, "vokdist: unknown command lay"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.exit) << c.err << "\n" << err_.str();
    // The cases that succeed expect an empty text, which is found in any output; for them the exit
    // code decides.
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
  }
  // The refused builds that name this folder must not even create it. One look after the loop
  // covers them together.
  EXPECT_FALSE(fs::exists(Path("o")));
}

}  // namespace
