// Host files by path: only plain files are read, new files are created exclusively, and
// a replacement goes in by a rename, never through a link.
#include "platform/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

TEST(HostFiles, ReadsOnlyPlainFilesAndNeverWaits) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  struct Case {
    const char* why;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"a FIFO", fifo, "cannot read " + fifo + ": not a plain file but a FIFO"},
      {"a device", "/dev/zero", "cannot read /dev/zero: not a plain file but a character device"},
      {"a directory", dir.path().string(),
       "cannot read " + dir.path().string() + ": not a plain file but a directory"},
  };
  alarm(20);  // a read that waited for a writer would never end
  for (const Case& test : cases) {
    const host::Result<std::string> read = host_files::ReadWhole(test.path);
    EXPECT_FALSE(read) << test.why;
    EXPECT_EQ(read.Error(), test.error) << test.why;
    EXPECT_EQ(host_files::OpenPlain(test.path, true).fd, -1) << test.why << ", for writing";
  }
  alarm(0);
  WriteHostFile(dir.path() / "big", std::string(100, 'x'));
  const host::Result<std::string> tooLarge =
      host_files::ReadWhole((dir.path() / "big").string(), 99);
  EXPECT_FALSE(tooLarge);
  EXPECT_NE(tooLarge.Error().find("too large"), std::string::npos) << tooLarge.Error();
  const host::Result<std::string> whole = host_files::ReadWhole((dir.path() / "big").string(), 100);
  ASSERT_TRUE(whole) << whole.Error();
  EXPECT_EQ(whole->size(), 100u);
}

TEST(HostFiles, ANewFileIsNeverWrittenThroughALink) {
  TempDir dir;
  const fs::path books = dir.path() / "books";
  WriteHostFile(books, "the books");
  fs::create_symlink(books, dir.path() / "link");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  for (const char* name : {"books", "link", "dangling"}) {
    const host_files::Opened made = host_files::CreateNew((dir.path() / name).string());
    EXPECT_EQ(made.fd, -1) << name;
    EXPECT_EQ(made.error, EEXIST) << name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing")) << "a dangling link's target is not created";

  // A replacement takes the place of the link itself, and of a file with two names
  // only under the name it was given.
  fs::create_hard_link(books, dir.path() / "second");
  for (const char* name : {"link", "dangling", "second"}) {
    const host::Result<> replaced = host_files::ReplaceWhole((dir.path() / name).string(), "new");
    ASSERT_TRUE(replaced) << replaced.Error();
    EXPECT_FALSE(fs::is_symlink(dir.path() / name)) << name;
    EXPECT_EQ(ReadHostFile(dir.path() / name), "new") << name;
  }
  EXPECT_EQ(ReadHostFile(books), "the books");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  // A failed replacement leaves the old file and no temporary file beside it.
  {
    host_files::Replacement file;
    ASSERT_TRUE(file.Open(books.string()));
    ASSERT_TRUE(file.Write("half"));
  }
  EXPECT_EQ(ReadHostFile(books), "the books");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 4) << "books, link, dangling, second";
  const host::Result<> failed = host_files::ReplaceWhole((dir.path() / "no/such").string(), "x");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Error().rfind("cannot write " + (dir.path() / "no/such").string() + ": ", 0), 0u)
      << failed.Error();
}

}  // namespace
}  // namespace platform_test
