// Drive mapping, the jail around each drive, case-insensitive names, directories.
#include <sys/stat.h>

#include <functional>

#include "platform/dos.h"
#include "platform/internal/drives.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

// Checks how DOS paths become host paths and how file, directory, rename and diskette calls act on
// the result. The fixture fills drive C with names in mixed case and with links that stay inside
// the drive, leave it, or reach their target through a second link. Tests then call the dos
// functions and look at the host file system directly, so a call that followed a link would show
// in the files it points to. Failures are read through IoResult, which keeps one result until it
// is read, so tests read or clear it between steps.
class DrivesTest : public MachineTest {
 protected:
  void SetUp() override {
    // This override replaces the base class's set-up, so it has to call it before using the drive
    // folders.
    MachineTest::SetUp();
    WriteHostFile(c() / "Daten" / "Vokfb.txt", "x");
    WriteHostFile(c() / "VOKFB", "db");
    WriteHostFile(outside() / "secret", "s");
    fs::create_directory_symlink(outside(), c() / "LINK");
    fs::create_symlink(outside() / "secret", c() / "SECRET");
    fs::create_directory(c() / "Inner");
    fs::create_directory_symlink(c() / "Inner", c() / "ALIAS");
    // The target is relative and itself a link, so resolving HOP takes two steps: HOP to ALIAS,
    // ALIAS to Inner.
    fs::create_directory_symlink("ALIAS", c() / "HOP");
    // A relative target counts from the folder that holds the link, here the root of C, so ..
    // climbs to the host folder above the drive.
    fs::create_directory_symlink("../outside", c() / "UP");
  }
  std::string InC(const std::string& relative) { return (c() / relative).string(); }
};

TEST_F(DrivesTest, PathsStayInsideTheirDrive) {
  struct Case {
    const char* dosPath;
    const char* hostRelative;  // inside drive C; "" = no host path
    int error;
    const char* why;
  };
  // The errors are DOS codes: 3 path not found, 5 access denied, 15 invalid drive. Only the last
  // part of a path may be missing: ..\..\etc gives the new name ETC in the root, while /etc/passwd
  // fails with 3 because C has no folder ETC. Parts that exist keep their host spelling and new
  // ones are put in capitals, so DATEN/./neu.dat becomes Daten/NEU.DAT.
  const Case cases[] = {
      {"..\\..\\etc", "ETC", 0, ".. stops at the root"},
      {"C:\\..\\x", "X", 0, ".. above the root of a drive letter path"},
      {"C:\\..\\..\\..\\VOKFB.", "VOKFB", 0, "a name ending in a point has no extension"},
      {"/etc/passwd", "", 3, "a host path is a path inside the drive"},
      {"c:\\daten\\VOKFB.TXT", "Daten/Vokfb.txt", 0, "lookup ignores case"},
      {"DATEN/./neu.dat", "Daten/NEU.DAT", 0, "new names in capitals, / separates too"},
      {"C:\\LINK\\secret", "", 3, "a directory link leading out of the drive is not followed"},
      {"C:\\SECRET", "", 5, "a file link leading out of the drive is refused"},
      {"C:\\ALIAS", "Inner", 0, "a link that stays inside is followed"},
      {"C:\\alias\\neu.dat", "Inner/NEU.DAT", 0, "a new name below a link that stays inside"},
      {"C:\\HOP", "Inner", 0, "a relative link to a link inside"},
      {"C:\\UP\\secret", "", 3, "a relative link climbing out of the drive"},
      {"Q:\\X", "", 15, "absent drive"},
      {"C:\\VOKFB\\X", "", 3, "a file used as a directory"},
      {"C:\\A*.TXT", "", 3, "wildcards are no names"},
  };
  for (const Case& test : cases) {
    const drives::Resolved resolved = drives::Resolve(test.dosPath);
    EXPECT_EQ(resolved.error, test.error) << test.dosPath << ": " << test.why;
    // For refused paths only the error is compared, not the host path.
    if (test.error == 0) {
      // The expected path is made with weakly_canonical because the last part, such as ETC, need
      // not exist; canonical would fail on it.
      EXPECT_EQ(resolved.hostPath, fs::weakly_canonical(c() / test.hostRelative).string())
          << test.dosPath << ": " << test.why;
    }
  }
}

TEST_F(DrivesTest, ADriveWhoseDirectoryHasGoneAndComesBack) {
  // The same name is resolved successfully first, so an answer remembered from this call would
  // show up as a wrong success once the folder has moved.
  ASSERT_EQ(drives::Resolve("VOKFB").error, 0);
  fs::rename(c(), outside() / "moved");
  EXPECT_EQ(drives::Resolve("VOKFB").error, dos::kPathNotFound);
  EXPECT_EQ(drives::Resolve("C:\\").error, dos::kPathNotFound);
  fs::rename(outside() / "moved", c());
  const drives::Resolved back = drives::Resolve("VOKFB");
  EXPECT_EQ(back.error, 0);
  EXPECT_EQ(back.hostPath, fs::weakly_canonical(c() / "VOKFB").string());
}

TEST_F(DrivesTest, IoResultsOfMissingThings) {
  struct Case {
    const char* what;
    // The call is stored and not made while the table is built, so that each one runs in the loop
    // after the result has been cleared.
    std::function<bool()> operation;
    int result;
  };
  // Both objects are captured by reference and reused by several rows, so they must outlive the
  // table.
  dos::File file;
  dos::TextFile text;
  const Case cases[] = {
      {"open a missing file", [&] { return file.Reset("NOFILE.DAT", 1); }, dos::kFileNotFound},
      {"open in a missing directory", [&] { return file.Reset("NODIR\\X.DAT", 1); },
       dos::kPathNotFound},
      {"open on an absent drive", [&] { return text.Reset("Q:X.TXT"); }, dos::kInvalidDrive},
      {"create in a missing directory", [&] { return text.Rewrite("NODIR\\X"); },
       dos::kPathNotFound},
      {"erase a missing file", [] { return dos::Erase("NOFILE"); }, dos::kFileNotFound},
      {"erase a directory", [] { return dos::Erase("DATEN"); }, dos::kAccessDenied},
      {"make an existing directory", [] { return dos::MkDir("daten"); }, dos::kAccessDenied},
      {"make a directory in a missing one", [] { return dos::MkDir("NODIR\\SUB"); },
       dos::kPathNotFound},
      {"change to a missing directory", [] { return dos::ChDir("C:\\NODIR"); }, dos::kPathNotFound},
      {"change to an absent drive", [] { return dos::ChDir("Q:"); }, dos::kInvalidDrive},
      {"attributes of a missing file", [] { return dos::SetFileAttributes("NOFILE", 0x20); },
       dos::kFileNotFound},
      {"append to a missing file", [&] { return text.Append("NOFILE.TXT"); }, dos::kFileNotFound},
  };
  for (const Case& test : cases) {
    dos::SetIoResult(0);
    EXPECT_FALSE(test.operation()) << test.what;
    EXPECT_EQ(dos::IoResult(), test.result) << test.what;
    // A second read must give 0: a result is handed out once, and a caller that needs it twice has
    // to keep it.
    EXPECT_EQ(dos::IoResult(), 0) << test.what << ": reading clears the result";
  }
}

TEST_F(DrivesTest, CurrentDirectoryPerDrive) {
  EXPECT_EQ(dos::GetDir(), "C:\\");
  ASSERT_TRUE(dos::ChDir("daten"));
  EXPECT_EQ(dos::GetDir(), "C:\\DATEN");
  // GetDir shows DOS capitals, while HostPath gives the spelling on the host, here Daten.
  EXPECT_EQ(dos::HostPath("Vokfb.txt"), InC("Daten/Vokfb.txt"));
  // A bare drive letter changes only the current drive; the directory of drive C is kept for the
  // return.
  ASSERT_TRUE(dos::ChDir("A:"));
  EXPECT_EQ(dos::CurrentDrive(), 'A');
  EXPECT_EQ(dos::GetDir(), "A:\\");
  EXPECT_EQ(dos::GetDir('C'), "C:\\DATEN") << "drive C keeps its directory";
  ASSERT_TRUE(dos::ChDir("C:\\"));
  EXPECT_EQ(dos::CurrentDrive(), 'C');
  EXPECT_FALSE(dos::ChDir("C:\\NODIR"));
  EXPECT_EQ(dos::GetDir(), "C:\\") << "a failed change keeps the directory";
  EXPECT_EQ(dos::GetDir('Q'), "");
  // The failed ChDir above left its result unread; the later failure of GetDir('Q') is the one
  // reported here.
  EXPECT_EQ(dos::IoResult(), dos::kInvalidDrive);
}

TEST_F(DrivesTest, NamesAreCreatedInCapitals) {
  ASSERT_TRUE(dos::MkDir("neu"));
  dos::TextFile text;
  ASSERT_TRUE(text.Rewrite("neu\\liesmich.txt"));
  ASSERT_TRUE(text.Close());
  EXPECT_TRUE(fs::is_regular_file(c() / "NEU" / "LIESMICH.TXT"));
  ASSERT_TRUE(text.Rewrite("NEU\\liesMICH.TXT"));
  ASSERT_TRUE(text.Close());
  // The file was written twice under two spellings; a second directory entry would mean that the
  // second call had missed the existing file.
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "NEU"), fs::directory_iterator()), 1)
      << "an existing name is reused whatever its case";
  ASSERT_TRUE(dos::Erase("neu\\LiesMich.Txt"));
  EXPECT_TRUE(dos::RmDir("NEU"));
}

TEST_F(DrivesTest, DeletingALinkRemovesTheLinkAndNeverWhatItPointsTo) {
  WriteHostFile(c() / "Daten" / "WICHTIG", "keep");
  fs::create_symlink(c() / "Daten" / "WICHTIG", c() / "VOKFB.EXE");
  // The target does not exist, so a check that follows the link would take VOKTEMP for a missing
  // file.
  fs::create_symlink("nowhere", c() / "VOKTEMP");
  // HOP leads to a directory, but RmDir judges the link itself and refuses it as no directory.
  // Erase is the call that removes links, as the ALIAS row below shows.
  EXPECT_FALSE(dos::RmDir("HOP")) << "a link is no directory to remove";
  EXPECT_EQ(dos::IoResult(), dos::kPathNotFound);
  EXPECT_TRUE(fs::is_symlink(c() / "HOP"));
  struct Case {
    const char* dosName;
    const char* hostName;
    const char* why;
  };
  const Case cases[] = {
      {"vokfb.exe", "VOKFB.EXE", "a link to a file inside the drive"},
      {"C:\\SECRET", "SECRET", "a link leading out of the drive"},
      {"VOKTEMP.", "VOKTEMP", "a dangling link"},
      {"ALIAS", "ALIAS", "a link to a directory"},
  };
  for (const Case& test : cases) {
    dos::SetIoResult(0);
    EXPECT_TRUE(dos::Erase(test.dosName)) << test.why;
    EXPECT_EQ(dos::IoResult(), 0) << test.why;
    // is_symlink looks at the link itself; exists would follow it and report the dangling VOKTEMP
    // as gone even if it were still there.
    EXPECT_FALSE(fs::is_symlink(c() / test.hostName)) << test.why;
  }
  EXPECT_EQ(ReadHostFile(c() / "Daten" / "WICHTIG"), "keep");
  EXPECT_EQ(ReadHostFile(outside() / "secret"), "s");
  EXPECT_TRUE(fs::is_directory(c() / "Inner"));
}

// A rename replaces the file of the new name in one step, and a link on either side is
// moved or replaced itself: the files it points to stay as they are.
TEST_F(DrivesTest, RenameReplacesInOneStepAndNeverThroughALink) {
  WriteHostFile(c() / "Daten" / "WICHTIG", "keep");
  WriteHostFile(c() / "NEU" / "VOKFB.EXE", "new");
  WriteHostFile(c() / "VOKFB.EXE", "old");
  ASSERT_TRUE(dos::Rename("NEU\\vokfb.exe", "VOKFB.EXE"));
  EXPECT_EQ(dos::IoResult(), 0);
  EXPECT_EQ(ReadHostFile(c() / "VOKFB.EXE"), "new");
  EXPECT_FALSE(fs::exists(c() / "NEU" / "VOKFB.EXE"));

  fs::create_symlink(c() / "Daten" / "WICHTIG", c() / "VOKFB.HLP");
  WriteHostFile(c() / "NEU" / "VOKFB.HLP", "help");
  // The new name must be replaced as a directory entry. Writing through the link instead would put
  // "help" into Daten/WICHTIG, which is checked below.
  ASSERT_TRUE(dos::Rename("NEU\\VOKFB.HLP", "VOKFB.HLP")) << "a link as the new name";
  EXPECT_FALSE(fs::is_symlink(c() / "VOKFB.HLP"));
  EXPECT_EQ(ReadHostFile(c() / "VOKFB.HLP"), "help");
  EXPECT_EQ(ReadHostFile(c() / "Daten" / "WICHTIG"), "keep");
  // The link leads out of the drive, so opening it is refused, but moving it is allowed because
  // its target is not touched.
  ASSERT_TRUE(dos::Rename("SECRET", "NEU\\SECRET")) << "a link as the old name";
  EXPECT_TRUE(fs::is_symlink(c() / "NEU" / "SECRET"));
  EXPECT_EQ(ReadHostFile(outside() / "secret"), "s");

  struct Case {
    const char* why;
    const char* from;
    const char* to;
    int result;
  };
  // Each refusal must leave both sides alone; VOKFB.EXE is the source of two rows and is read
  // again after the loop.
  const Case refused[] = {
      {"a missing file", "NOFILE", "OTHER", dos::kFileNotFound},
      {"a directory", "Inner", "OUTER", dos::kAccessDenied},
      {"over a directory", "VOKFB.EXE", "Inner", dos::kAccessDenied},
      {"across drives", "VOKFB.EXE", "A:VOKFB.EXE", dos::kNotSameDevice},
  };
  for (const Case& test : refused) {
    EXPECT_FALSE(dos::Rename(test.from, test.to)) << test.why;
    EXPECT_EQ(dos::IoResult(), test.result) << test.why;
  }
  EXPECT_EQ(ReadHostFile(c() / "VOKFB.EXE"), "new");
  EXPECT_TRUE(dos::CommitDirectory("NEU"));
  EXPECT_FALSE(dos::CommitDirectory("VOKFB.EXE"));
  EXPECT_EQ(dos::IoResult(), dos::kPathNotFound);
}

// A tree is listed and removed without ever going through a link: what links inside it
// point to stays, and so do the folders that hold the current directory.
TEST_F(DrivesTest, TreesAreListedAndRemovedWithoutFollowingLinks) {
  WriteHostFile(c() / "NEU" / "A.EXE", "a");
  WriteHostFile(c() / "NEU" / "SUB" / "B.HLP", "bb");
  // One link to a folder and, a level deeper, one to a file, so that both kinds are met while
  // listing and while removing.
  fs::create_symlink(outside(), c() / "NEU" / "OUT");
  fs::create_symlink(outside() / "secret", c() / "NEU" / "SUB" / "S");
  std::vector<dos::FoundFile> found;
  ASSERT_TRUE(dos::FindFiles("NEU", found, true));
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.name);
  // Names are given relative to the folder searched, with a backslash between the parts. Neither
  // the folder SUB nor the two links are listed.
  EXPECT_EQ(names, (std::vector<std::string>{"A.EXE", "SUB\\B.HLP"}));
  // The vector still holds the two entries of the first call; a size of 1 afterwards shows that
  // FindFiles replaces its content and does not append.
  ASSERT_TRUE(dos::FindFiles("NEU", found));
  EXPECT_EQ(found.size(), 1u) << "without subdirectories only the folder's own files";

  // The current directory is SUB, one level below the tree's root, so the refusal has to cover
  // folders deeper down and not just NEU itself.
  ASSERT_TRUE(dos::ChDir("NEU\\SUB"));
  EXPECT_FALSE(dos::RemoveTree("C:\\NEU")) << "it holds the current directory";
  EXPECT_EQ(dos::IoResult(), dos::kCannotRemoveDirectory);
  // The current directory has to leave the tree before it can be removed.
  ASSERT_TRUE(dos::ChDir("C:\\"));
  EXPECT_TRUE(dos::RemoveTree("NEU"));
  EXPECT_FALSE(fs::exists(c() / "NEU"));
  EXPECT_EQ(ReadHostFile(outside() / "secret"), "s");
  // A tree that does not exist counts as success, so removing can be repeated without checking
  // first.
  EXPECT_TRUE(dos::RemoveTree("NEU")) << "nothing left to remove";
  // Unlike RmDir, RemoveTree accepts a link to a folder: it removes the link and leaves Inner in
  // place.
  EXPECT_TRUE(dos::RemoveTree("ALIAS")) << "a link to a folder";
  EXPECT_TRUE(fs::is_directory(c() / "Inner"));
  EXPECT_FALSE(fs::exists(c() / "ALIAS"));
}

TEST_F(DrivesTest, ProgramsAreCreatedExecutable) {
  dos::File file;
  // The lower-case prog.com shows that the extension is compared without regard to case; the file
  // itself is created as PROG.COM, the name looked up below.
  for (const char* name : {"VOK.EXE", "prog.com", "DATA.DAT"}) {
    ASSERT_TRUE(file.Rewrite(name, 1)) << name;
    ASSERT_TRUE(file.Close());
  }
  auto executable = [&](const char* name) {
    struct stat info {};
    return stat((c() / name).c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
  };
  EXPECT_TRUE(executable("VOK.EXE"));
  EXPECT_TRUE(executable("PROG.COM"));
  EXPECT_FALSE(executable("DATA.DAT"));
}

TEST_F(DrivesTest, DriveSizesAndAbsentDrives) {
  EXPECT_GT(dos::DiskSize('C'), 0);
  // A full disk has 0 bytes free, so 0 is a valid answer here, and an absent drive is told apart
  // by -1.
  EXPECT_GE(dos::DiskFree('C'), 0);
  EXPECT_GT(dos::DiskSize('\0'), 0);
  EXPECT_EQ(dos::DiskSize('B'), -1);
  EXPECT_EQ(dos::DiskFree('Z'), -1);
  EXPECT_EQ(dos::HostPath("B:\\X"), "");
}

TEST_F(DrivesTest, DisketteSetsSwapInOrderAndCycle) {
  WriteHostFile(disk2() / "TEIL2.DAT", "2");
  ASSERT_TRUE(dos::ChDir("A:"));
  // Setting attributes fails on a missing file, so this call serves as a probe for which diskette
  // is in the drive: TEIL2.DAT is only on the second.
  EXPECT_FALSE(dos::SetFileAttributes("TEIL2.DAT", 0));
  // The set has two diskettes, so the drive goes from 1 to 2, then on to 1 again, and with true as
  // the second argument backwards from 1 to 2.
  ASSERT_TRUE(dos::SwapDiskette('A'));
  EXPECT_TRUE(dos::SetFileAttributes("teil2.dat", 0));
  EXPECT_EQ(drives::DisketteLabel('A'), "2/2 (" + disk2().filename().string() + ")");
  ASSERT_TRUE(dos::SwapDiskette('A')) << "after the last comes the first";
  EXPECT_FALSE(dos::SetFileAttributes("TEIL2.DAT", 0));
  ASSERT_TRUE(dos::SwapDiskette('A', true)) << "back from the first is the last";
  EXPECT_TRUE(dos::SetFileAttributes("TEIL2.DAT", 0));
  EXPECT_FALSE(dos::SwapDiskette('C')) << "a hard disk has no set";
}

TEST_F(DrivesTest, StartsInTheDriveThatHoldsTheHostDirectory) {
  fs::create_directories(c() / "Daten" / "Sub");
  ASSERT_TRUE(drives::EnterHostDirectory((c() / "Daten" / "Sub").string()));
  EXPECT_EQ(dos::GetDir(), "C:\\DATEN\\SUB");
  // The first diskette of the set is the one in the drive at the start, so its host folder is the
  // root of A.
  ASSERT_TRUE(drives::EnterHostDirectory(disk1().string()));
  EXPECT_EQ(dos::GetDir(), "A:\\");
  EXPECT_FALSE(drives::EnterHostDirectory(outside().string()));
  EXPECT_EQ(dos::GetDir(), "A:\\") << "unchanged";
}

TEST(DriveSetting, Parses) {
  TempDir dir;
  const std::string d = dir.path().string();
  fs::create_directories(dir.path() / "a1");
  fs::create_directories(dir.path() / "a2");
  const host::Result<std::vector<headless::Drive>> parsed =
      drives::ParseDriveSetting("a=" + d + "/a1|" + d + "/a2;C=" + d + ";");
  // This has to stop the test on failure, because the next line takes the value out of the result.
  ASSERT_TRUE(parsed) << parsed.Error();
  const std::vector<headless::Drive>& mapping = *parsed;
  ASSERT_EQ(mapping.size(), 2u);
  EXPECT_EQ(mapping[0].letter, 'A');
  EXPECT_EQ(mapping[0].hostDirectories, (std::vector<std::string>{d + "/a1", d + "/a2"}));
  EXPECT_EQ(mapping[1].letter, 'C');
  // Refused are a letter without a folder, a digit as the drive, a folder that does not exist, and
  // a list with nothing but empty entries. Each refusal must also carry a message.
  for (const std::string& bad :
       {std::string("C"), "1=" + d, "C=" + d + "/missing", std::string("C=|")}) {
    const host::Result<std::vector<headless::Drive>> refused = drives::ParseDriveSetting(bad);
    EXPECT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.Error().empty());
  }
}

}  // namespace
}  // namespace platform_test
