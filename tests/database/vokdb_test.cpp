// The inspection tool on a real file: check, info and dump, a damaged file, and its
// exit codes.
#include <sstream>

#include "fixture.h"
#include "tools/vokdb/vokdb.h"

namespace db_test {
namespace {

// Each test starts from a file that the engine has already closed, so the tool opens it by host
// path as a separate program would.
class VokdbTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    db::RecordTypeDesc kt;
    db::DbOpenType(file_, kt, "KT", 30);
    // The keys are added out of order and "1200" twice, so a dump in key order cannot come from
    // the order of insertion.
    for (const char* key : {"1000", "1200", "0800", "1200"})
      ASSERT_TRUE(Add(kt, MakeRecord(key, 30)));
    db::DbCloseType(kt);
    ASSERT_TRUE(db::DbClose(file_));
    db::DbShutdown();
  }
  // Both streams are emptied first, so a check on their text sees the latest run alone.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return vokdb::Run(args, out_, err_);
  }
  std::string Path() const { return HostFile().string(); }
  std::ostringstream out_, err_;
};

TEST_F(VokdbTest, ConsistentFile) {
  EXPECT_EQ(Run({"check", Path()}), vokdb::kExitOk) << out_.str();
  EXPECT_EQ(Run({"info", Path()}), vokdb::kExitOk);
  // The count of 4 includes both records with key "1200".
  EXPECT_NE(out_.str().find("KT        number 65532, 4 records of 30 bytes"), std::string::npos)
      << out_.str();
  EXPECT_EQ(Run({"dump", Path(), "KT"}), vokdb::kExitOk) << err_.str();
  const std::string dump = out_.str();
  const auto first = dump.find("key \"0800\"");
  const auto second = dump.find("key \"1000\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  // The record starts with its key's length, 04, then "0800" in ASCII: 30 38 30 30.
  EXPECT_NE(dump.find("  0000  04 30 38 30 30"), std::string::npos) << dump;
}

TEST_F(VokdbTest, DamagedFileGivesFindings) {
  // The key tree's root is block 6; swap two entries' keys so they are out of order.
  std::string bytes = Bytes();
  const std::size_t root = 6 * 512;
  ASSERT_EQ(bytes[root + 6], 'B');
  // Bytes 19 and 20 hold the key's offset within the block, low byte first; the casts keep bytes
  // above 127 from counting as negative.
  const std::size_t firstKey =
      root + std::uint8_t(bytes[root + 19]) + 256 * std::uint8_t(bytes[root + 20]);
  bytes[firstKey] = '9';  // "0800" becomes "9800", above the keys after it
  // The temporary stream is flushed and closed at the end of this statement, before the tool reads
  // the file.
  std::ofstream(HostFile(), std::ios::binary) << bytes;
  EXPECT_EQ(Run({"check", Path()}), vokdb::kExitFindings);
  // Entry 2, "1000", is the one reported, as it now follows the larger "9800".
  EXPECT_NE(out_.str().find("block 6 entry 2: key out of order"), std::string::npos) << out_.str();
}

TEST_F(VokdbTest, Usage) {
  struct Case {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"--help"}, vokdb::kExitOk},
      {{}, vokdb::kExitUsage},
      {{"check"}, vokdb::kExitUsage},
      {{"frobnicate", "x"}, vokdb::kExitUsage},
      {{"check", "/nonexistent/file"}, vokdb::kExitUsage},
      {{"info", "a", "b"}, vokdb::kExitUsage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.exit) << (c.args.empty() ? "" : c.args[0]);
    if (c.exit == vokdb::kExitUsage) {
      EXPECT_FALSE(err_.str().empty());
    }
  }
}

}  // namespace
}  // namespace db_test
