// Blocks kept in memory between operations: a workstation that has read the whole file
// must see what another workstation changed since, whether it kept the file open or
// closed and opened it again, and its own changes made on top must fit with the other's.
#include <signal.h>

#include <string>
#include <vector>

#include "database/cache.h"
#include "database/check.h"
#include "fixture.h"
#include "tests/support/machine.h"
#include "workstation.h"

namespace db_test {
namespace {

constexpr int kKeys = 120;  // enough for an inner root above several leaves
constexpr std::uint16_t kLength = 40;

std::string KeyOf(int i) {
  return Numbered("K", 1000 + i);
}

bool AddRecord(dos::File& f, db::RecordTypeDesc& st, const std::string& key, unsigned seed) {
  const auto rec = MakeRecord(key, kLength, seed);
  return db::DbAllocate(f, st) && db::DbInsertKey(f, st, 1, key, st.positions[0]) &&
         db::DbWrite(f, st, rec);
}

// What the other workstation does, and what the first one must see afterwards.
struct Change {
  const char* what;
  int (*apply)(dos::File& f, db::RecordTypeDesc& st);
  std::string key;  // looked up afterwards
  bool found;
  unsigned seed;  // of the record found under the key
};

int Rewrite(dos::File& f, db::RecordTypeDesc& st) {
  if (!db::DbFind(f, st, 1, KeyOf(7))) return 10;
  return db::DbWrite(f, st, MakeRecord(KeyOf(7), kLength, 77)) ? 0 : 11;
}

int AddMany(dos::File& f, db::RecordTypeDesc& st) {
  for (int i = 0; i < 60; ++i) {
    if (!AddRecord(f, st, Numbered("N", 100 + i), 500 + unsigned(i))) return 12;
  }
  return 0;
}

int Remove(dos::File& f, db::RecordTypeDesc& st) {
  for (int i = 0; i < kKeys; i += 2) {
    if (!db::DbFind(f, st, 1, KeyOf(i)) || !db::DbDeleteKey(f, st, 1, KeyOf(i)) ||
        !db::DbDelete(f, st)) {
      return 13;
    }
  }
  return 0;
}

// Opens the file in another workstation, applies the change there and returns its
// result (0: done).
int InAnotherWorkstation(const headless::Settings& settings,
                         int (*apply)(dos::File& f, db::RecordTypeDesc& st)) {
  Workstation other(settings, [apply](Workstation&) {
    dos::File f;
    db::RecordTypeDesc st;
    if (!db::DbOpen(f, "VOKFB")) return 1;
    db::DbOpenType(f, st, "ST", kLength);
    const int result = apply(f, st);
    db::DbCloseType(st);
    db::DbClose(f);
    db::DbShutdown();
    return result;
  });
  return other.Wait(20000);
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = testsupport::WorkstationOn(dir_.path());
    testsupport::StartMachine(settings_);
    db::DbInit();
  }
  void TearDown() override {
    if (file_.IsOpen()) db::DbClose(file_);
    db::DbShutdown();
    db::SetCacheLimit(0);
  }

  // A new file of kKeys records, every block of it read since.
  void Fill() {
    if (file_.IsOpen()) db::DbClose(file_);
    dos::Erase("VOKFB");
    dos::IoResult();
    ASSERT_TRUE(db::DbCreate(file_, "VOKFB"));
    db::DbOpenType(file_, st_, "ST", kLength);
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(AddRecord(file_, st_, KeyOf(i), unsigned(i)));
    for (int i = 0; i < kKeys; ++i) {
      ASSERT_TRUE(db::DbFind(file_, st_, 1, KeyOf(i)));
      std::vector<std::uint8_t> rec(kLength);
      ASSERT_TRUE(db::DbRead(file_, st_, rec));
    }
  }

  TempDir dir_;
  headless::Settings settings_;
  dos::File file_;
  db::RecordTypeDesc st_;
};

TEST_F(CacheTest, AnotherWorkstationsChangeIsSeen) {
  const Change changes[] = {
      {"a record rewritten", Rewrite, KeyOf(7), true, 77},
      {"keys added, leaves split", AddMany, "N159", true, 559},
      {"every other key removed, leaves merged", Remove, KeyOf(40), false, 0},
  };
  for (const Change& change : changes) {
    for (const bool reopen : {false, true}) {
      SCOPED_TRACE(std::string(change.what) + (reopen ? ", file reopened" : ", file kept open"));
      Fill();
      if (reopen) db::DbClose(file_);
      ASSERT_EQ(InAnotherWorkstation(settings_, change.apply), 0);
      if (reopen) {
        ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
      }
      ASSERT_EQ(db::DbFind(file_, st_, 1, change.key), change.found);
      if (change.found) {
        std::vector<std::uint8_t> rec(kLength);
        ASSERT_TRUE(db::DbRead(file_, st_, rec));
        EXPECT_EQ(rec, MakeRecord(change.key, kLength, change.seed));
      }
      // Changes of this workstation go on from the other's, not from what it kept.
      for (int i = 0; i < 30; ++i) ASSERT_TRUE(AddRecord(file_, st_, Numbered("M", 100 + i), 9));
      EXPECT_TRUE(db::DbFind(file_, st_, 1, "M129"));
      EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
      db::DbCloseType(st_);
    }
  }
}

// A scan steps along the leaf it keeps while no block has changed: a change made by
// another workstation or by this one between two steps must show at the next step.
int AddAfterTen(dos::File& f, db::RecordTypeDesc& st) {
  return AddRecord(f, st, KeyOf(10) + "A", 3) ? 0 : 14;
}

int RemoveEleven(dos::File& f, db::RecordTypeDesc& st) {
  return db::DbFind(f, st, 1, KeyOf(11)) && db::DbDeleteKey(f, st, 1, KeyOf(11)) &&
                 db::DbDelete(f, st)
             ? 0
             : 15;
}

TEST_F(CacheTest, ScanSeesAChangeBetweenTwoSteps) {
  struct Case {
    const char* what;
    int (*apply)(dos::File& f, db::RecordTypeDesc& st);
    bool another;  // made by another workstation, else by this one on another type handle
    std::string next;
  };
  const Case cases[] = {
      {"another adds the next key", AddAfterTen, true, KeyOf(10) + "A"},
      {"another removes the next key", RemoveEleven, true, KeyOf(12)},
      {"this one adds the next key", AddAfterTen, false, KeyOf(10) + "A"},
      {"this one removes the next key", RemoveEleven, false, KeyOf(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    std::string key;
    for (int i = 0; i <= 10; ++i) ASSERT_TRUE(db::DbFindNext(file_, st_, 1, key));
    ASSERT_EQ(key, KeyOf(10));
    if (c.another) {
      ASSERT_EQ(InAnotherWorkstation(settings_, c.apply), 0);
    } else {
      db::RecordTypeDesc st;
      db::DbOpenType(file_, st, "ST", kLength);
      ASSERT_EQ(c.apply(file_, st), 0);
      db::DbCloseType(st);
    }
    ASSERT_TRUE(db::DbFindNext(file_, st_, 1, key));
    EXPECT_EQ(key, c.next);
    ASSERT_TRUE(db::DbFindNext(file_, st_, 1, key));
    EXPECT_EQ(key, c.next == KeyOf(12) ? KeyOf(13) : KeyOf(11));
    EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
    db::DbCloseType(st_);
  }
}

// Reads without the engine-wide lock trust what is kept only while the change count
// stays and the file is known whole. A workstation killed halfway through writing a
// change back leaves a count that no longer moves over a half-written file: the one
// that kept every block must see the count moved, undo the change and read the file
// as it was, and its later reads without the lock must go on from there.
TEST_F(CacheTest, ChangeLeftHalfWrittenIsUndoneBeforeAnyRead) {
  Fill();
  Workstation victim(settings_, [](Workstation&) {
    bool journaled = false;
    int writes = 0;
    headless::SetFileChangeObserver([&](const headless::FileChange& change) {
      if (change.kind != headless::FileChange::kWrite) return;
      if (change.file == "VOKFB.JNL" && change.records > 1) journaled = true;
      if (journaled && change.file == "VOKFB" && ++writes == 2) raise(SIGKILL);
    });
    dos::File f;
    db::RecordTypeDesc st;
    if (!db::DbOpen(f, "VOKFB")) return 1;
    db::DbOpenType(f, st, "ST", kLength);
    return AddMany(f, st) == 0 ? 2 : 3;
  });
  ASSERT_EQ(victim.Wait(20000), 128 + SIGKILL);
  ASSERT_FALSE(db::CheckJournal("VOKFB").empty()) << "the victim left its change";
  std::vector<std::uint8_t> rec(kLength);
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_TRUE(db::DbFind(file_, st_, 1, KeyOf(i))) << i;
    ASSERT_TRUE(db::DbRead(file_, st_, rec));
    EXPECT_EQ(rec, MakeRecord(KeyOf(i), kLength, unsigned(i))) << i;
    if (i == 0) {
      EXPECT_TRUE(db::CheckJournal("VOKFB").empty()) << "undone at the first call";
    }
  }
  std::string key;
  int seen = 0;
  while (db::DbFindNext(file_, st_, 1, key)) ++seen;
  EXPECT_GE(seen, kKeys);
  EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
}

// With more blocks than it may keep, the cache gives them up one by one, data blocks
// and blocks read only beside another first, and keeps the tree's inner nodes, which
// every search passes; what it gives up is read again, correctly.
TEST_F(CacheTest, FullCacheGivesUpBlocksOneByOneAndKeepsInnerNodes) {
  constexpr std::size_t kLimit = 64;
  constexpr int kMany = 2000;
  db::SetCacheLimit(kLimit);
  ASSERT_TRUE(db::DbCreate(file_, "VOKFB"));
  db::DbOpenType(file_, st_, "ST", kLength);
  for (int i = 0; i < kMany; ++i) {
    ASSERT_TRUE(AddRecord(file_, st_, KeyOf(i), unsigned(i)));
    ASSERT_LE(db::KeptBlocks(), kLimit);
  }
  const db::Address root = db::GetCursor(file_, st_, 1)->root;
  db::Block node;
  ASSERT_TRUE(db::ReadBlock(file_, root, node));
  ASSERT_TRUE(db::IsInner(node));
  ASSERT_GT(db::FileBlocks(file_), std::int64_t(4 * kLimit));
  std::vector<std::uint8_t> rec(kLength);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kMany; i += 7) {
      const int k = (i * 13 + pass) % kMany;
      ASSERT_TRUE(db::DbFind(file_, st_, 1, KeyOf(k))) << k;
      ASSERT_TRUE(db::DbRead(file_, st_, rec));
      EXPECT_EQ(rec, MakeRecord(KeyOf(k), kLength, unsigned(k))) << k;
      ASSERT_LE(db::KeptBlocks(), kLimit);
      EXPECT_TRUE(db::IsKept(file_, db::BlockOf(root))) << "after " << k;
    }
  }
  EXPECT_GT(db::KeptBlocks(), kLimit / 2) << "given up one by one, not all at once";
  EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
}

}  // namespace
}  // namespace db_test
