// The engine's messages on the screen and the error flag.
#include "database/check.h"
#include "fixture.h"
#include "platform/runtime.h"

namespace db_test {
namespace {

using db::AddressOf;

// The fatal read leaves by throwing headless::Halted, so the screen, the error flag and the closed
// file can still be checked after the catch.
TEST_F(DatabaseTest, ReadOutOfRangeEndsTheProgram) {
  db::Block b{};
  try {
    db::ReadBlock(file_, AddressOf(10000000), b);
    ADD_FAILURE() << "the read went on";
  } catch (const headless::Halted& halted) {
    EXPECT_EQ(halted.exitCode, runtime::kRunError) << "a fatal read never ends with success";
  }
  EXPECT_EQ(headless::ScreenRow(25).substr(0, 33), "Leseversuch Satznr : 10000000.000");
  EXPECT_TRUE(db::DbError());
  EXPECT_FALSE(file_.IsOpen());
}

TEST_F(DatabaseTest, WriteOutOfRangeFails) {
  db::Block b{};
  // The address counts thousandths, so -1000 is block -1, slot 0, printed as -1.000. Unlike the
  // read, a refused write returns false and the program goes on.
  EXPECT_FALSE(db::WriteBlock(file_, db::Address{-1000}, b));
  EXPECT_EQ(headless::ScreenRow(25).substr(0, 30), "Schreibversuch auf Satz -1.000");
  EXPECT_TRUE(db::DbError());
}

TEST_F(DatabaseTest, TypeMismatchLeavesTheRecordAlone) {
  db::RecordTypeDesc kt, vb;
  db::DbOpenType(file_, kt, "KT", 30);
  db::DbOpenType(file_, vb, "VB", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  // The search has to miss, but it must run: a descriptor gets its type number with a key search,
  // and the mismatch below depends on it.
  ASSERT_FALSE(db::DbFind(file_, vb, 1, "A"));
  vb.positions[0] = kt.positions[0];
  // The filler 0xEE shows any byte that a refused read would put into the buffer.
  std::vector<std::uint8_t> rec(30, 0xEE);
  EXPECT_FALSE(db::DbRead(file_, vb, rec));
  EXPECT_EQ(rec, std::vector<std::uint8_t>(30, 0xEE));
  const std::string expected =
      db::AddressText(kt.positions[0]) + "/1 gefundene SatzartNr.:" + std::to_string(kt.typeNumber);
  // The line end after the message on the last line scrolls it up by one.
  EXPECT_EQ(headless::ScreenRow(24).substr(19, expected.size()), expected);
  // A mismatch is only reported; it does not set the error flag as an out-of-range access does.
  EXPECT_FALSE(db::DbError());
  EXPECT_FALSE(db::DbWrite(file_, vb, rec));
}

// A position 1 that names no record of any type is reported as a type mismatch with
// type number 0; the engine goes on working.
TEST_F(DatabaseTest, APositionWithoutARecordIsATypeMismatch) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  struct Case {
    const char* why;
    db::Address position;
  } cases[] = {
      {"never set", db::Address{}},
      {"the key directory's block", AddressOf(2)},
      {"past the end of the file", AddressOf(Blocks() + 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Set anew for each case, since the Add below moves position 1 to the record it adds.
    // AddressOf(2), for example, gives "2.000/1 gefundene SatzartNr.:0".
    kt.positions[0] = c.position;
    std::vector<std::uint8_t> rec(30, 0xEE);
    EXPECT_FALSE(db::DbRead(file_, kt, rec));
    EXPECT_EQ(rec, std::vector<std::uint8_t>(30, 0xEE));
    const std::string expected = db::AddressText(c.position) + "/1 gefundene SatzartNr.:0";
    EXPECT_EQ(headless::ScreenRow(24).substr(19, expected.size()), expected);
    EXPECT_FALSE(db::DbError());
    // The thousandths make the key different in each case, such as 0 for the unset position and
    // 2000 for block 2.
    EXPECT_TRUE(Add(kt, MakeRecord(Numbered("B", int(c.position.thousandths)), 30)))
        << "keys and writes still work";
  }
  EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
}

TEST_F(DatabaseTest, ErrorFlagStopsWritesUntilRestart) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  // Set by hand while position 1 names a good record, so the flag alone accounts for the refusals.
  db::Engine().dbError = true;
  const std::string before = Bytes();
  EXPECT_FALSE(db::DbWrite(file_, kt, MakeRecord("A", 30, 4)));
  EXPECT_FALSE(db::DbInsertKey(file_, kt, 1, "B", kt.positions[0]));
  EXPECT_EQ(Bytes(), before);
  db::DbCloseType(kt);
  db::DbClose(file_);
  db::DbShutdown();
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  EXPECT_FALSE(db::DbError());
}

}  // namespace
}  // namespace db_test
