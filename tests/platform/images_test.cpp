// Diskette images: images written and read back, images of other makers read under
// their short names, broken, foreign and hostile images refused with a plain message
// before anything is written, image drives whose writes never reach the image, and
// diskette sets found by their names.
#include "platform/images.h"

#include <cstdlib>
#include <functional>

#include "platform/dos.h"
#include "platform/internal/diskette_sets.h"
#include "platform/internal/drives.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

// The shell exits with 0 only if it finds both programs.
bool HaveMtools() {
  return std::system("command -v mformat >/dev/null && command -v mcopy >/dev/null") == 0;
}

// A folder of files, written into an image of `format` and read back.
class ImagesTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test's body from running, so no test of this class has to ask
  // again.
  void SetUp() override {
    if (!HaveMtools()) GTEST_SKIP() << "mtools is not installed";
  }
  // Puts the files into a host folder <name>.files, has images::Write make the image from it and
  // returns the image's path. The format must be one that FormatNamed knows, as its result is
  // dereferenced unchecked. A failed write is recorded, but the path is returned all the same.
  std::string Image(const std::string& name, const std::map<std::string, std::string>& files,
                    const std::string& format = "720K") {
    const fs::path folder = root_.path() / (name + ".files");
    // Needed even with no files, for an empty diskette. It also creates the folder part of a name
    // such as images/disk1.img, where the image itself goes next.
    fs::create_directories(folder);
    for (const auto& [file, bytes] : files) WriteHostFile(folder / file, bytes);
    const std::string image = (root_.path() / name).string();
    const host::Result<> written =
        images::Write(image, *images::FormatNamed(format), "DISKETTE 1", folder.string());
    EXPECT_TRUE(written) << written.Error();
    return image;
  }
  // Runs one shell command with an empty mtools configuration and its output thrown away. Only
  // exit status 0 gives "ok". The caller quotes paths, and the variable holds for a single
  // command, not for a chain of them.
  std::string Run(const std::string& command) {
    return std::system(("MTOOLSRC=/dev/null " + command + " >/dev/null 2>&1").c_str()) == 0
               ? "ok"
               : "failed";
  }
  TempDir root_;
};

TEST_F(ImagesTest, WrittenImagesReadBackFileForFile) {
  // The set has an empty file, which needs no cluster, and one of 300,000 bytes, which needs a
  // long chain. Together they must still fit on the smallest format.
  const std::map<std::string, std::string> files = {{"INSTALL.VFB", "VOKFB.EXE (3) <198>\r\n"},
                                                    {"VOKFB", ""},
                                                    {"BIG.DAT", std::string(300000, 'x')}};
  for (const images::Format& format : images::Formats()) {
    SCOPED_TRACE(std::string(format.name));
    const std::string image =
        Image("DISK" + std::string(format.name) + ".IMG", files, std::string(format.name));
    EXPECT_EQ(fs::file_size(image), format.bytes);
    const fs::path out = root_.path() / ("out" + std::string(format.name));
    fs::create_directories(out);
    const host::Result<> extracted = images::Extract(image, out.string());
    ASSERT_TRUE(extracted) << extracted.Error();
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadHostFile(out / name), bytes) << name;
  }
}

// The user's own mtools configuration never reaches an image the kit writes: a file
// that mtools refuses, named by MTOOLSRC or found as ~/.mtoolsrc, would end mformat.
TEST_F(ImagesTest, TheUsersMtoolsConfigurationNeverReachesAWrittenImage) {
  const fs::path refused = root_.path() / "home" / ".mtoolsrc";
  fs::create_directories(refused.parent_path());
  WriteHostFile(refused, "this is no mtools configuration\n");
  // The first case names the refused file directly, the second moves HOME so that it would be
  // found as ~/.mtoolsrc.
  const struct {
    const char* variable;
    std::string value;
  } cases[] = {{"MTOOLSRC", refused.string()}, {"HOME", refused.parent_path().string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const char* before = std::getenv(c.variable);
    // The value is copied before setenv, which may make the pointer from getenv invalid.
    // Afterwards the pointer only tells whether the variable was set at all; an unset one must be
    // removed again and not left empty.
    const std::string kept = before ? before : "";
    setenv(c.variable, c.value.c_str(), 1);
    const std::string image = Image(std::string(c.variable) + ".IMG", {{"INSTALL.VFB", "x"}});
    before ? setenv(c.variable, kept.c_str(), 1) : unsetenv(c.variable);
    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(fs::file_size(image), images::FormatNamed("720K")->bytes);
  }
}

// The offset of a directory entry by its stored 11-byte name.
std::size_t EntryAt(const std::string& image, const std::string& storedName) {
  // Stored names are padded with blanks to 8 + 3 bytes and have no dot: A.TXT is "A       TXT".
  // The first match counts, so the name must not occur earlier in the image. A missing name fails
  // the test and returns npos, which is no usable offset.
  const std::size_t at = image.find(storedName);
  EXPECT_NE(at, std::string::npos) << storedName;
  return at;
}

// Low byte first, as FAT stores its numbers.
void Put16(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The low half goes first, so 0x7FFFFFFF is stored as FF FF FF 7F.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

unsigned Get16(const std::string& bytes, std::size_t at) {
  // Where char is signed, a byte from 0x80 up would turn negative and spoil the upper bits; the
  // casts prevent that.
  return static_cast<std::uint8_t>(bytes[at]) |
         static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

// A FAT12 entry (of the first FAT), and set in every FAT.
unsigned Fat12(const std::string& image, unsigned cluster) {
  // The FAT begins after the reserved sectors, whose number is at offset 14. An entry takes one
  // and a half bytes, so cluster 4 is at byte 6 and cluster 5 at byte 7. An even cluster uses the
  // low 12 bits of the pair read there, an odd one the high 12.
  const unsigned pair = Get16(image, Get16(image, 14) * 512u + cluster + cluster / 2);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

void SetFat12(std::string& image, unsigned cluster, unsigned value) {
  // Byte 16 holds the number of FATs. All copies get the same change, so that a test does not
  // depend on which of them is read.
  for (unsigned fat = 0; fat < static_cast<std::uint8_t>(image[16]); ++fat) {
    const std::size_t at =
        (Get16(image, 14) + fat * Get16(image, 22)) * 512u + cluster + cluster / 2;
    unsigned pair = Get16(image, at);
    // The pair also holds four bits of a neighbouring entry, which must survive: the low four for
    // an odd cluster, the high four for an even one. Setting cluster 5 to 0xFF7 turns a pair of
    // 0x000A into 0xFF7A. The value must fit in 12 bits.
    pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
    Put16(image, at, pair);
  }
}

unsigned StartCluster(const std::string& image, std::size_t entry) {
  // A directory entry holds its first cluster at offset 26 and its size in the four bytes from 28.
  return Get16(image, entry + 26);
}

TEST_F(ImagesTest, BrokenForeignOrHostileImagesAreRefusedBeforeAnythingIsWritten) {
  const std::map<std::string, std::string> files = {
      {"A.TXT", "a"}, {"B.TXT", "b"}, {"BIG.DAT", std::string(300000, 'x')}};
  const std::string good = Image("GOOD.IMG", files);
  const std::string original = ReadHostFile(good);
  // The offsets are taken once from the good image. They hold for every changed copy, because each
  // change replaces bytes and never moves any.
  const std::size_t a = EntryAt(original, "A       TXT"), b = EntryAt(original, "B       TXT");
  const std::size_t big = EntryAt(original, "BIG     DAT");
  // Each hostile image: the good one with a few bytes changed.
  const auto hostile = [&](const std::string& name,
                           const std::function<void(std::string&)>& change) {
    // Each image starts from a fresh copy, so it carries a single flaw and the message can only be
    // about that one.
    std::string bytes = original;
    change(bytes);
    WriteHostFile(root_.path() / name, bytes);
    return (root_.path() / name).string();
  };
  // An image bomb: A.TXT and B.TXT claim BIG.DAT's clusters and size too.
  const std::string bomb = hostile("BOMB.IMG", [&](std::string& bytes) {
    // Six bytes from offset 26 are the first cluster and the size. Both small files then claim the
    // whole 300,000 bytes, so a few entries could unpack to far more than a diskette holds.
    for (std::size_t entry : {a, b}) bytes.replace(entry + 26, 6, original.substr(big + 26, 6));
  });
  // Only the size changes. A.TXT has one byte and so one cluster of 1024, the two numbers in the
  // expected message.
  const std::string huge =
      hostile("HUGE.IMG", [&](std::string& bytes) { Put32(bytes, a + 28, 0x7FFFFFFF); });
  // Cluster 0xFF0 is 4080, while 737,280 bytes in clusters of 1024 make fewer than 720.
  const std::string outside =
      hostile("OUTSIDE.IMG", [&](std::string& bytes) { Put16(bytes, a + 26, 0xFF0); });
  const std::string looping = hostile("CHAIN.IMG", [&](std::string& bytes) {
    const unsigned first = StartCluster(original, big);
    // The chain of BIG.DAT runs through consecutive clusters in a newly written image. Its fourth
    // now leads back to its second, so following it goes first, +1, +2, +3, +1 and so on without
    // end.
    SetFat12(bytes, first + 3, first + 1);
  });
  const std::string twice =
      hostile("TWICE.IMG", [&](std::string& bytes) { bytes.replace(b, 11, "A       TXT"); });
  const std::string lower =
      hostile("LOWER.IMG", [&](std::string& bytes) { bytes.replace(a, 11, "long    txt"); });
  // Offset 11 holds the bytes per sector. 1000 is no valid sector size, while the image keeps its
  // correct length, so only the boot sector can give it away.
  const std::string boot = hostile("BOOT.IMG", [&](std::string& bytes) { Put16(bytes, 11, 1000); });
  // A directory that holds itself: SUB/INNER points back at SUB's own cluster.
  const std::string loop = Image("LOOP.IMG", {});
  Run("mmd -i '" + loop + "' ::SUB ::SUB/INNER");
  std::string bytes = ReadHostFile(loop);
  // The byte 0x10 after the 11 of the name is the attribute of a directory, so the search finds
  // the folder's own entry.
  const std::size_t sub = EntryAt(bytes, "SUB        \x10");
  const std::size_t inner = EntryAt(bytes, "INNER      \x10");
  // Only the first cluster is copied. A reader that went down without checking would find INNER
  // inside INNER for ever.
  bytes.replace(inner + 26, 2, bytes.substr(sub + 26, 2));
  WriteHostFile(loop, bytes);
  // A folder of 4128 empty files (they claim no cluster) in a chain of 129 clusters.
  const std::string crowd = Image("CROWD.IMG", {});
  Run("mmd -i '" + crowd + "' ::SUB");
  bytes = ReadHostFile(crowd);
  const unsigned first = StartCluster(bytes, EntryAt(bytes, "SUB        \x10"));
  // The byte where cluster 2, the first one, begins: behind the reserved sectors, the FATs and the
  // root directory with 32 bytes an entry. With 1 reserved sector, two FATs of 3 and 112 root
  // entries that is 1 + 6 + 7 = 14 sectors, or byte 7168.
  const std::size_t data =
      (Get16(bytes, 14) + static_cast<std::uint8_t>(bytes[16]) * Get16(bytes, 22) +
       Get16(bytes, 17) * 32 / 512) *
      512u;
  const std::size_t clusterBytes = 512u * static_cast<std::uint8_t>(bytes[13]);
  // Links 129 consecutive clusters, each to the next and the last to the end mark 0xFFF. A cluster
  // of 1024 bytes holds 32 entries, so 128 clusters would stay exactly at the limit of 4096 and
  // the last one passes it.
  for (unsigned n = 0; n < 129; ++n) SetFat12(bytes, first + n, n == 128 ? 0xFFF : first + n + 1);
  for (std::size_t i = 0; i < 129 * clusterBytes / 32; ++i) {
    const std::string number = std::to_string(i);
    std::string entry(32, '\0');
    // Eleven bytes in all, different for each entry so that no name appears twice: entry 5 is
    // F0000005TXT.
    entry.replace(0, 11, "F" + std::string(7 - number.size(), '0') + number + "TXT");
    // Clusters are numbered from 2, hence first - 2. The entries lie one after another across the
    // whole chain and also overwrite what mmd had put into the folder.
    bytes.replace(data + (first - 2) * clusterBytes + i * 32, 32, entry);
  }
  WriteHostFile(crowd, bytes);
  // Deeper than a DOS path can reach.
  const std::string deep = Image("DEEP.IMG", {});
  std::string path = "::";
  // The path grows with each pass, so every folder is made inside the one before. Eight levels of
  // nine characters come to 72.
  for (int i = 0; i < 8; ++i) Run("mmd -i '" + deep + "' " + (path += "/ABCDEFGH"));

  struct Case {
    const char* why;
    std::string image, message;
  };
  // Exactly the size of a 720K diskette, so the size raises no objection and the contents have to
  // be refused.
  WriteHostFile(root_.path() / "RANDOM.IMG", std::string(737280, '\xA5'));
  // The next two have a size that no diskette has and must be refused for it, with the number of
  // bytes in the message.
  WriteHostFile(root_.path() / "CUT.IMG", original.substr(0, 500000));
  WriteHostFile(root_.path() / "EMPTY.IMG", "");
  const std::vector<Case> cases = {
      {"not FAT", (root_.path() / "RANDOM.IMG").string(), "no FAT file system"},
      {"a boot sector that describes no FAT", boot, "no FAT file system"},
      {"truncated", (root_.path() / "CUT.IMG").string(), "not a diskette image (500000 bytes"},
      {"empty", (root_.path() / "EMPTY.IMG").string(), "not a diskette image (0 bytes"},
      {"missing", (root_.path() / "NONE.IMG").string(), "not a diskette image"},
      {"an image bomb", bomb, "\\B.TXT shares clusters with \\A.TXT (cross-linked entries)"},
      {"a size larger than the clusters", huge,
       "\\A.TXT claims 2147483647 bytes, but its clusters hold 1024"},
      {"a chain that leaves the diskette", outside,
       "\\A.TXT: its cluster chain leaves the diskette"},
      {"a chain that loops", looping, "\\BIG.DAT: its cluster chain loops"},
      {"a directory loop", loop, "\\SUB\\INNER leads back into \\SUB (a directory loop)"},
      {"a name twice", twice, "\\A.TXT appears twice"},
      {"a name that is not 8.3", lower, "\"long    txt\" is no DOS 8.3 name"},
      {"a path too long for DOS", deep, ": path too long for DOS"},
      {"more entries than a diskette sensibly holds", crowd, "more than 4096 entries"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    const fs::path out = root_.path() / "out";
    // A fresh folder for each case, so that whatever the check at the end finds there was written
    // by this image.
    fs::remove_all(out);
    fs::create_directories(out);
    const host::Result<> refused = images::Extract(test.image, out.string());
    const std::string& error = refused.Error();
    EXPECT_FALSE(refused);
    // rfind from position 0 tests the beginning: every message first names the image.
    EXPECT_EQ(error.rfind(test.image + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(test.message), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(out)) << "nothing is copied out of a refused image";
  }
}

// mkfs.fat where it is installed (it lives in /usr/sbin, often not on PATH).
std::string MkfsFat() {
  // Returns something that can stand at the start of a shell command: a full path or, if only PATH
  // leads to it, the bare name. Empty means not found.
  for (const char* path : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"}) {
    if (fs::exists(path)) return path;
  }
  return std::system("command -v mkfs.fat >/dev/null") == 0 ? "mkfs.fat" : "";
}

// Images as other systems make them, read as DOS reads them: long names (a host file
// and a folder with blanks in their names, copied by mcopy) under their short names,
// volume labels, both makers' boot sectors, one or two FATs, a deleted entry, a bad
// cluster, a subfolder; at every diskette size.
TEST_F(ImagesTest, ImagesOfOtherMakersAreReadUnderTheirShortNames) {
  const std::string mkfs = MkfsFat();
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.fat is not installed (Debian package dosfstools)";
  const fs::path host = root_.path() / "host";
  WriteHostFile(host / "Lies mich zuerst.txt", "Bitte zuerst lesen.\r\n");
  WriteHostFile(host / "Zusatz Programme" / "Kleines Programm.exe", "MZ tool");
  WriteHostFile(host / "INSTALL.VFB", "VOKFB.EXE (1) <0>\r\n");
  // This file is copied first and deleted again before the others go in, so it must be absent from
  // the expected files.
  WriteHostFile(host / "WEG.TXT", "deleted again");
  WriteHostFile(host / "BIG.DAT", std::string(150000, 'b'));
  // Keys are paths relative to the output folder. A short name drops the blanks and keeps six
  // letters before ~1: "Lies mich zuerst.txt" becomes LIESMI~1.TXT.
  const std::map<std::string, std::string> expected = {{"LIESMI~1.TXT", "Bitte zuerst lesen.\r\n"},
                                                       {"ZUSATZ~1/KLEINE~1.EXE", "MZ tool"},
                                                       {"INSTALL.VFB", "VOKFB.EXE (1) <0>\r\n"},
                                                       {"BIG.DAT", std::string(150000, 'b')}};
  struct Maker {
    const char* why;
    std::string command;  // %F = the image, %K = its size in KiB
  };
  const std::vector<Maker> makers = {
      {"mformat", "mformat -C -i '%F' -f %K -v DISKETTE1 ::"},
      {"mkfs.fat, two FATs", mkfs + " -C -n DISKETTE1 '%F' %K"},
      {"mkfs.fat, one FAT", mkfs + " -C -f 1 '%F' %K"},
  };
  for (const images::Format& format : images::Formats()) {
    for (const Maker& maker : makers) {
      SCOPED_TRACE(std::string(format.name) + ", " + maker.why);
      const std::string image = (root_.path() / "OTHER.IMG").string();
      // The image of the previous round has to go, because mkfs.fat with -C wants to create the
      // file itself.
      fs::remove(image);
      std::string command = maker.command;
      command.replace(command.find("%F"), 2, image);
      // The tools take the size in KiB: 737,280 bytes become 720.
      command.replace(command.find("%K"), 2, std::to_string(format.bytes / 1024));
      ASSERT_EQ(Run(command), "ok") << command;
      ASSERT_EQ(Run("mcopy -i '" + image + "' -s '" + (host / "WEG.TXT").string() + "' ::/"), "ok");
      ASSERT_EQ(Run("mdel -i '" + image + "' ::/WEG.TXT"), "ok");  // a deleted entry stays
      // A bad cluster where the files would go next: mcopy goes round it.
      std::string bytes = ReadHostFile(image);
      // Deleting overwrites the first letter of the name with 0xE5 and leaves the rest. The check
      // makes sure that the image really has such an entry. The literal is split because the E
      // after it would count as a hex digit.
      ASSERT_NE(bytes.find(std::string("\xE5") + "EG     TXT"), std::string::npos);
      // Cluster numbers begin at 2 and an entry of 0 means free. Starting at 3 leaves the first
      // cluster alone and marks the next free one.
      unsigned bad = 3;
      while (Fat12(bytes, bad) != 0) ++bad;
      // 0xFF7 marks a bad cluster. It belongs to no file, and a reader must follow the chains
      // around it and not expect files to lie in one piece.
      SetFat12(bytes, bad, 0xFF7);
      WriteHostFile(image, bytes);
      ASSERT_EQ(
          Run("mcopy -i '" + image + "' -s '" + (host / "Lies mich zuerst.txt").string() + "' '" +
              (host / "Zusatz Programme").string() + "' '" + (host / "INSTALL.VFB").string() +
              "' '" + (host / "BIG.DAT").string() + "' ::/"),
          "ok");
      const fs::path out = root_.path() / "read";
      fs::remove_all(out);
      fs::create_directories(out);
      const host::Result<> extracted = images::Extract(image, out.string());
      ASSERT_TRUE(extracted) << extracted.Error();
      std::map<std::string, std::string> read;
      for (const auto& file : fs::recursive_directory_iterator(out)) {
        // Folders show only through the paths of their files. As the whole maps are compared, a
        // volume label or the deleted entry extracted as a file would fail the test too.
        if (file.is_regular_file()) {
          read[fs::relative(file.path(), out).string()] = ReadHostFile(file.path());
        }
      }
      EXPECT_EQ(read, expected);
    }
  }
}

TEST_F(ImagesTest, AnImageDriveWorksOnACopyAndLeavesTheImageAsItWas) {
  const std::string disk1 = Image("DISK1.IMG", {{"INSTALL.VFB", "1"}});
  const std::string disk2 = Image("DISK2.IMG", {{"TEIL2.DAT", "2"}});
  const std::string before = ReadHostFile(disk1);
  const host::Result<std::vector<headless::Drive>> mapping =
      drives::ParseDriveSetting("A=" + disk1 + "|" + disk2);
  ASSERT_TRUE(mapping) << mapping.Error();
  headless::Settings settings;
  settings.drives = *mapping;
  settings.drives.push_back({'C', {(root_.path()).string()}});
  headless::Start(settings);
  EXPECT_EQ(drives::DisketteLabel('A'), "1/2 (DISK1.IMG)");
  dos::TextFile file;
  ASSERT_TRUE(file.Rewrite("A:\\NEU.TXT"));
  ASSERT_TRUE(file.WriteLine("written to the diskette"));
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(dos::SwapDiskette('A'));
  // Setting the attributes serves as a test that the file exists: TEIL2.DAT is only on the second
  // diskette, so the swap must have taken place.
  EXPECT_TRUE(dos::SetFileAttributes("A:\\TEIL2.DAT", 0));
  // The set has two diskettes, so a second swap comes round to the first, where NEU.TXT was
  // written.
  ASSERT_TRUE(dos::SwapDiskette('A'));
  EXPECT_TRUE(dos::SetFileAttributes("A:\\NEU.TXT", 0)) << "the copy keeps what was written";
  EXPECT_EQ(ReadHostFile(disk1), before) << "the image never changes";

  // Nothing of this name exists here, neither folder nor image. The setting is refused while it is
  // parsed, before a machine is started with it.
  const host::Result<std::vector<headless::Drive>> cut =
      drives::ParseDriveSetting("A=" + (root_.path() / "CUT").string());
  EXPECT_FALSE(cut);
  EXPECT_NE(cut.Error().find("no such directory or diskette image"), std::string::npos)
      << cut.Error();
}

TEST_F(ImagesTest, DisketteSetsAreFoundByTheirNames) {
  const auto isDistribution = [](const std::string& d) { return fs::exists(d + "/INSTALL.VFB"); };
  // DISK4 is left out on purpose: a set that starts at DISK1 must end with DISK3, although DISK5
  // is a distribution as well.
  for (const char* name : {"DISK1", "DISK2", "DISK3", "DISK5", "Disk11"}) {
    WriteHostFile(root_.path() / "set" / name / "INSTALL.VFB", "");
  }
  fs::create_directories(root_.path() / "plain" / "DISK1");
  // The two names differ in case but form one set, and only the first has INSTALL.VFB. The third
  // image also ends in 1 but is no distribution, so it must not be taken for a first diskette.
  Image("images/disk1.img", {{"INSTALL.VFB", "1"}});
  Image("images/DISK2.IMG", {{"TEIL2.DAT", "2"}});
  Image("images/other1.img", {{"README", "no distribution"}});
  const std::string set = (root_.path() / "set").string();
  struct Case {
    const char* why;
    std::string start;
    std::vector<std::string> names;  // last components of the set's directories
  };
  const std::vector<Case> cases = {
      {"a first diskette folder and its siblings, up to the gap",
       set + "/DISK1",
       {"DISK1", "DISK2", "DISK3"}},
      {"a folder that is no first diskette stands alone", set + "/DISK2", {"DISK2"}},
      {"DISK11 is no first diskette", set + "/Disk11", {"Disk11"}},
      {"a folder without a distribution", (root_.path() / "plain" / "DISK1").string(), {}},
      {"images whose first is a distribution",
       (root_.path() / "images").string(),
       {"disk1.img", "DISK2.IMG"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    const host::Result<std::vector<std::string>> found =
        diskette_sets::FindSet(test.start, isDistribution);
    // Finding no distribution is a success with an empty list and not an error, as the case of the
    // plain folder shows.
    ASSERT_TRUE(found) << found.Error();
    std::vector<std::string> names;
    // Only the last part of each path is compared, but the order counts: the diskettes must come
    // in the order of their numbers.
    for (const std::string& d : *found) names.push_back(fs::path(d).filename().string());
    EXPECT_EQ(names, test.names);
  }
}

}  // namespace
}  // namespace platform_test
