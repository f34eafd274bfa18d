// The names of the locks the engine takes, and that it gives them back. The single-
// workstation lock service grants every lock; giving one back reports whether it was
// held, which is how these tests look at what the engine holds. Unwatched, that
// service is not even asked (every lock counts as granted), so each test watches.
#include "platform/locks.h"
#include "fixture.h"

namespace db_test {
namespace {

bool Held(const std::string& name) {
  return locks::ClearLogicalRecord(name);
}

// A watcher of the lock requests for the length of a test.
struct Watched {
  Watched() {
    headless::SetLockObserver([](const headless::LockCall&) {});
  }
  ~Watched() { headless::SetLockObserver(nullptr); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
};

TEST_F(DatabaseTest, FoundRecordAndKeyStayLockedUntilTheNextRead) {
  const Watched watched;
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  const db::Address a = kt.positions[0];
  ASSERT_TRUE(Add(kt, MakeRecord("B", 30)));
  const db::Address b = kt.positions[0];
  EXPECT_FALSE(Held("^^"));
  EXPECT_FALSE(Held("^VOKFB"));

  ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
  ASSERT_TRUE(db::DbFind(file_, kt, 1, "B"));  // gives A's locks back first
  EXPECT_FALSE(Held(db::AddressText(a) + "^KT      "));
  EXPECT_FALSE(Held("1KT      A0.000"));
  EXPECT_TRUE(Held(db::AddressText(b) + "^KT      "));
  EXPECT_TRUE(Held("1KT      B0.000"));
  EXPECT_FALSE(Held("^^"));
  EXPECT_FALSE(Held("1^KT      "));

  // Closing the type gives back what it holds.
  ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
  db::DbCloseType(kt);
  EXPECT_FALSE(Held(db::AddressText(a) + "^KT      "));
  EXPECT_FALSE(Held("1KT      A0.000"));
}

TEST_F(DatabaseTest, SkipNextLockTakesNoLockOnce) {
  const Watched watched;
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  const std::string record = db::AddressText(kt.positions[0]) + "^KT      ";
  db::DbSkipNextLock();
  ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
  EXPECT_FALSE(Held(record));
  EXPECT_FALSE(Held("1KT      A0.000"));
  EXPECT_FALSE(db::Engine().skipLock);
  // An allocation in between (internal searches) does not use the flag up.
  db::DbSkipNextLock();
  ASSERT_TRUE(Add(kt, MakeRecord("B", 30)));
  EXPECT_TRUE(db::Engine().skipLock);
  ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
  EXPECT_FALSE(Held(record));
}

TEST_F(DatabaseTest, EngineWideLockNests) {
  const Watched watched;
  for (int i = 0; i < 3; ++i) db::LockFileName("^");
  db::UnlockFileName("^");
  db::UnlockFileName("^");
  EXPECT_EQ(db::Engine().engineLockCount, 1);
  db::UnlockFileName("^");
  EXPECT_EQ(db::Engine().engineLockCount, 0);
  EXPECT_FALSE(Held("^^"));
  db::LockFileName("^");
  EXPECT_TRUE(Held("^^"));
}

}  // namespace
}  // namespace db_test
