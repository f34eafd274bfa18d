// Diskette images through mtools: the listing reader's refusals, images written and read
// back, broken and foreign images refused with a plain message, image drives whose
// writes never reach the image, and diskette sets found by their names.
#include "platform/images.h"

#include <cstdlib>

#include "platform/dos.h"
#include "platform/internal/diskette_sets.h"
#include "platform/internal/drives.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

// Writes, lists and unpacks diskette images with the mtools commands and compares the outcome with
// plain host files. The listing reader is fed lines directly and needs no tool, whereas the
// ImagesTest fixture builds its images in a temporary directory and skips its tests where mtools
// is absent. Images go from a folder to an image file and back to a folder, or become drive A of a
// machine that dos calls then read and write. Refusals come as false with a message that the tests
// match in part.
bool HaveMtools() {
  return std::system("command -v mformat >/dev/null && command -v mcopy >/dev/null") == 0;
}

TEST(ImageListing, RefusesWhatNoDosDisketteHolds) {
  struct Case {
    std::vector<std::string> lines;
    std::string error;  // part of the message; "" = accepted
  };
  // Eight levels of nine characters make 72 after the ::/, with each name valid by itself. No
  // parent was listed either, so the length has to be reported ahead of that.
  const std::string deep = "::/" + std::string("ABCDEFGH/") + "ABCDEFGH/ABCDEFGH/ABCDEFGH/" +
                           "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/";
  // A line that ends in a slash is a directory, and it must come before what lies in it. Small
  // letters and an empty line are accepted.
  const std::vector<Case> cases = {
      {{"::/INSTALL.VFB", "::/SUB/", "::/SUB/VOKFB", "::/install.bld", ""}, ""},
      {{"::/\xC3\x9C"
        "BER.TXT"},
       ""},  // Ü is a DOS name character
      {{"::/long name.txt"}, "no DOS 8.3 name"},
      {{"::/TOOLONGNAME.TXT"}, "no DOS 8.3 name"},
      {{"::/A.TEXT"}, "no DOS 8.3 name"},
      {{"::/A.B.C"}, "no DOS 8.3 name"},
      {{"::/A+B.TXT"}, "no DOS 8.3 name"},
      {{"::/../ETC"}, "no DOS 8.3 name"},
      {{"::/SUB//X"}, "no DOS 8.3 name"},
      {{"Volume in drive A"}, "unexpected line"},
      {{"::/SUB/", "::/SUB/INNER/", "::/SUB/INNER/"}, "appears twice (a directory loop)"},
      {{"::/SUB/X.TXT"}, "outside its directory"},
      {{"::/SUB", "::/SUB/X.TXT"}, "outside its directory"},  // SUB is a file
      {{deep}, "too long"},
  };
  for (const Case& test : cases) {
    images::ListingReader reader;
    bool accepted = true;
    // Take stands on the left of &&, so the reader gets each line even after a refusal, and
    // accepted stays false from then on.
    for (const std::string& line : test.lines) accepted = reader.Take(line) && accepted;
    SCOPED_TRACE(test.lines.front());
    EXPECT_EQ(accepted, test.error.empty());
    EXPECT_NE(reader.error().find(test.error), std::string::npos) << reader.error();
  }
  images::ListingReader reader;
  // 4096 entries are the most a listing may have; entry 4097 is refused although its name is valid
  // and new.
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(reader.Take("::/F" + std::to_string(i)));
  EXPECT_FALSE(reader.Take("::/LAST")) << "a listing without end is cut off";
}

// A folder of files, written into an image of `format` and read back.
class ImagesTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running.
  void SetUp() override {
    if (!HaveMtools()) GTEST_SKIP() << "mtools is not installed";
  }
  // Puts the files into a folder named after the image, writes that folder as an image and returns
  // the image's host path. Creating images/disk1.img.files also creates the folder images that the
  // image itself goes into. Without files the folder is still made, which gives an empty diskette.
  std::string Image(const std::string& name, const std::map<std::string, std::string>& files,
                    const std::string& format = "720K") {
    const fs::path folder = root_.path() / (name + ".files");
    fs::create_directories(folder);
    for (const auto& [file, bytes] : files) WriteHostFile(folder / file, bytes);
    const std::string image = (root_.path() / name).string();
    std::string error;
    // The result of FormatNamed is dereferenced unchecked, so format must be one of the known
    // names.
    EXPECT_TRUE(
        images::Write(image, *images::FormatNamed(format), "DISKETTE 1", folder.string(), error))
        << error;
    return image;
  }
  // An empty MTOOLSRC file keeps the user's own mtools settings out. The command passes through
  // the shell, so callers quote their paths.
  std::string Run(const std::string& command) {
    return std::system(("MTOOLSRC=/dev/null " + command + " >/dev/null 2>&1").c_str()) == 0
               ? "ok"
               : "failed";
  }
  TempDir root_;
};

TEST_F(ImagesTest, WrittenImagesReadBackFileForFile) {
  // One file is empty and one spans many clusters. The same set goes into each format, so together
  // they must fit the smallest.
  const std::map<std::string, std::string> files = {{"INSTALL.VFB", "VOKFB.EXE (3) <198>\r\n"},
                                                    {"VOKFB", ""},
                                                    {"BIG.DAT", std::string(300000, 'x')}};
  for (const images::Format& format : images::Formats()) {
    SCOPED_TRACE(std::string(format.name));
    const std::string image =
        Image("DISK" + std::string(format.name) + ".IMG", files, std::string(format.name));
    // The image has the full size of its format however little it holds.
    EXPECT_EQ(fs::file_size(image), format.bytes);
    const fs::path out = root_.path() / ("out" + std::string(format.name));
    fs::create_directories(out);
    std::string error;
    ASSERT_TRUE(images::Extract(image, out.string(), error)) << error;
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadHostFile(out / name), bytes) << name;
  }
}

TEST_F(ImagesTest, BrokenOrForeignImagesAreRefusedPlainly) {
  const std::string good = Image("GOOD.IMG", {{"A.TXT", "a"}});
  // A directory that holds itself: SUB/INNER points back at SUB's own cluster.
  const std::string loop = Image("LOOP.IMG", {});
  Run("mmd -i '" + loop + "' ::SUB ::SUB/INNER");
  std::string bytes = ReadHostFile(loop);
  // A FAT directory entry starts with the name padded to 8 and the extension padded to 3
  // characters, then the attribute byte, 0x10 for a directory. The match is thus the start of the
  // entry.
  const std::size_t sub = bytes.find("SUB        \x10");
  const std::size_t inner = bytes.find("INNER      \x10");
  ASSERT_NE(sub, std::string::npos);
  ASSERT_NE(inner, std::string::npos);
  // Bytes 26 and 27 of an entry hold the first cluster. With SUB's number in its place, INNER
  // opens SUB again and the listing would go down without end. Two bytes replace two, so nothing
  // in the image moves.
  bytes.replace(inner + 26, 2, bytes.substr(sub + 26, 2));
  WriteHostFile(loop, bytes);

  const std::string longName = Image("LONG.IMG", {{"long file name.txt", "x"}});
  struct Case {
    const char* why;
    std::string image, message;
  };
  // 737,280 bytes are exactly 720 KB, so the size is acceptable and mdir has to reject the
  // content. The cut image below has 500,000 bytes and already fails by its size.
  WriteHostFile(root_.path() / "RANDOM.IMG", std::string(737280, '\xA5'));
  WriteHostFile(root_.path() / "CUT.IMG", ReadHostFile(good).substr(0, 500000));
  WriteHostFile(root_.path() / "EMPTY.IMG", "");
  const std::vector<Case> cases = {
      {"not FAT", (root_.path() / "RANDOM.IMG").string(), "mdir failed"},
      {"truncated", (root_.path() / "CUT.IMG").string(), "not a diskette image (500000 bytes"},
      {"empty", (root_.path() / "EMPTY.IMG").string(), "not a diskette image (0 bytes"},
      {"a directory loop", loop, "appears twice (a directory loop)"},
      {"a name that is not 8.3", longName, "\"long file name.txt\" is no DOS 8.3 name"},
      {"missing", (root_.path() / "NONE.IMG").string(), "not a diskette image"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    const fs::path out = root_.path() / "out";
    // Each case gets an empty target, so files of the case before cannot influence it.
    fs::remove_all(out);
    fs::create_directories(out);
    std::string error;
    EXPECT_FALSE(images::Extract(test.image, out.string(), error));
    // rfind from position 0 can match at the very start alone: the message must begin with the
    // path of the image.
    EXPECT_EQ(error.rfind(test.image + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(test.message), std::string::npos) << error;
  }
}

TEST_F(ImagesTest, AnImageDriveWorksOnACopyAndLeavesTheImageAsItWas) {
  const std::string disk1 = Image("DISK1.IMG", {{"INSTALL.VFB", "1"}});
  const std::string disk2 = Image("DISK2.IMG", {{"TEIL2.DAT", "2"}});
  const std::string before = ReadHostFile(disk1);
  std::vector<headless::Drive> mapping;
  std::string error;
  ASSERT_TRUE(drives::ParseDriveSetting("A=" + disk1 + "|" + disk2, mapping, error)) << error;
  headless::Settings settings;
  settings.drives = mapping;
  settings.drives.push_back({'C', {(root_.path()).string()}});
  headless::Start(settings);
  EXPECT_EQ(drives::DisketteLabel('A'), "1/2 (DISK1.IMG)");
  dos::TextFile file;
  ASSERT_TRUE(file.Rewrite("A:\\NEU.TXT"));
  ASSERT_TRUE(file.WriteLine("written to the diskette"));
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(dos::SwapDiskette('A'));
  EXPECT_TRUE(dos::SetFileAttributes("A:\\TEIL2.DAT", 0));
  // With two diskettes the second swap brings back the first. NEU.TXT is still on it, so the
  // working copy is kept while another diskette is in the drive.
  ASSERT_TRUE(dos::SwapDiskette('A'));
  EXPECT_TRUE(dos::SetFileAttributes("A:\\NEU.TXT", 0)) << "the copy keeps what was written";
  EXPECT_EQ(ReadHostFile(disk1), before) << "the image never changes";

  EXPECT_FALSE(drives::ParseDriveSetting("A=" + (root_.path() / "CUT").string(), mapping, error));
  EXPECT_NE(error.find("no such directory or diskette image"), std::string::npos) << error;
}

TEST_F(ImagesTest, DisketteSetsAreFoundByTheirNames) {
  // The caller decides what a distribution is. For an image the argument must be a folder with its
  // contents, since no path can exist below an image file.
  const auto isDistribution = [](const std::string& d) { return fs::exists(d + "/INSTALL.VFB"); };
  // DISK4 is missing on purpose, so DISK5 lies behind the gap and must stay out. Disk11 begins
  // with the digit 1 but is not number 1.
  for (const char* name : {"DISK1", "DISK2", "DISK3", "DISK5", "Disk11"}) {
    WriteHostFile(root_.path() / "set" / name / "INSTALL.VFB", "");
  }
  fs::create_directories(root_.path() / "plain" / "DISK1");
  Image("images/disk1.img", {{"INSTALL.VFB", "1"}});
  // This image has no INSTALL.VFB and its name is in capitals, yet it joins disk1.img: just the
  // first of a set must be a distribution.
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
    std::string error;
    const std::vector<std::string> found =
        diskette_sets::FindSet(test.start, isDistribution, error);
    // Finding no set is no error: the folder without a distribution gives an empty list and an
    // empty message.
    EXPECT_EQ(error, "");
    std::vector<std::string> names;
    for (const std::string& d : found) names.push_back(fs::path(d).filename().string());
    EXPECT_EQ(names, test.names);
  }
}

}  // namespace
}  // namespace platform_test
