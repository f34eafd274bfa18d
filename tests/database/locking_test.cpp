// The engine's locks as the lock service sees them: the names of each kind, nesting,
// what a second read gives back, the skip-lock flag, the order in which a write or a
// deletion takes its locks, and, against workstations in other processes, the notice
// on line 25 and the wait that must not hang.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database/check.h"
#include "fixture.h"
#include "tests/support/machine.h"
#include "workstation.h"

namespace db_test {
namespace {

using db::AddressOf;

// The requests the service receives, in order: "+name" a granted take, "?name" a
// refused one, "-name" a give-back.
class LockLog {
 public:
  LockLog() {
    headless::SetLockObserver([this](const headless::LockCall& call) {
      calls_.push_back((call.take ? (call.result ? "+" : "?") : "-") + call.name);
    });
  }
  ~LockLog() { headless::SetLockObserver(nullptr); }
  LockLog(const LockLog&) = delete;
  LockLog& operator=(const LockLog&) = delete;

  std::vector<std::string> Take() { return std::exchange(calls_, {}); }
  int Count(const std::string& call) const {
    return int(std::count(calls_.begin(), calls_.end(), call));
  }
  // Position of a call in the log, or -1.
  int Find(const std::string& call) const {
    const auto it = std::find(calls_.begin(), calls_.end(), call);
    return it == calls_.end() ? -1 : int(it - calls_.begin());
  }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  std::vector<std::string> calls_;
};

std::string Calls(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& c : calls) text += "[" + c + "] ";
  return text;
}

const std::string kKT = "KT      ";

TEST_F(DatabaseTest, LockNamesOfEachKind) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  db::KeyCursor dup;  // duplicates allowed: the chain slot follows the key text
  dup.keyNumber = 2;
  db::KeyCursor unique;
  unique.keyNumber = 1;
  unique.duplicatesAllowed = false;
  struct Case {
    const char* what;
    std::function<void()> take;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"file name", [] { db::LockFileName("VOKFB"); }, "^VOKFB"},
      {"engine-wide", [] { db::LockFileName("^"); }, "^^"},
      {"key tree", [&] { db::LockKeyTree(dup, kt); }, "^^"},  // the first take
      {"record", [&] { db::LockRecord(AddressOf(17, 3), kt); }, "17.003^" + kKT},
      {"block", [] { db::LockBlock(AddressOf(1)); }, "1.000^"},
      {"block of an address", [] { db::LockBlock(AddressOf(17, 3)); }, "17.000^"},
      {"key, no chain", [&] { db::LockName("A", &dup, &kt); }, "2" + kKT + "A0.000"},
      {"key in a chain",
       [&] {
         dup.chainSlot = AddressOf(12, 4);
         db::LockName("B", &dup, &kt);
       },
       "2" + kKT + "B12.004"},
      {"key without duplicates", [&] { db::LockName("C", &unique, &kt); }, "1" + kKT + "C"},
  };
  for (const Case& c : cases) {
    db::Engine().engineLockCount = 0;
    dup.treeLockDepth = 0;
    LockLog log;
    c.take();
    // The first take: a key lock may give back the type's other locks first.
    const auto first = std::find_if(log.calls().begin(), log.calls().end(),
                                    [](const std::string& call) { return call[0] == '+'; });
    ASSERT_NE(first, log.calls().end()) << c.what;
    EXPECT_EQ(*first, "+" + c.name) << c.what;
  }
  // A key-tree lock is taken with the engine-wide lock and a block lock under it: no
  // other workstation can meet either, so neither reaches the service. Outside the
  // engine-wide lock a block lock does.
  LockLog log;
  dup.treeLockDepth = 0;
  db::Engine().engineLockCount = 0;
  db::LockKeyTree(dup, kt);
  db::LockBlock(AddressOf(1));
  db::UnlockBlock(AddressOf(1));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"+^^"}));
  db::UnlockKeyTree(dup, kt);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"-^^"}));
  db::LockBlock(AddressOf(1));
  db::UnlockBlock(AddressOf(1));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"+1.000^", "-1.000^"}));
}

TEST_F(DatabaseTest, NestedLocksMakeOneRequest) {
  LockLog log;
  for (int i = 0; i < 3; ++i) db::LockFileName("^");
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"+^^"}));
  db::UnlockFileName("^");
  db::UnlockFileName("^");
  EXPECT_TRUE(log.Take().empty());
  db::UnlockFileName("^");
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"-^^"}));

  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  db::KeyCursor x;
  x.keyNumber = 1;
  db::LockFileName("^");  // a write that searches a tree inside
  db::LockKeyTree(x, kt);
  db::LockKeyTree(x, kt);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"+^^"}));
  db::UnlockKeyTree(x, kt);
  db::UnlockKeyTree(x, kt);
  EXPECT_TRUE(log.Take().empty());
  db::UnlockFileName("^");
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"-^^"}));
}

TEST_F(DatabaseTest, SecondRecordGivesBackTheFirstsLocksBeforeLocking) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  const std::string a = db::AddressText(kt.positions[0]) + "^" + kKT;
  ASSERT_TRUE(Add(kt, MakeRecord("B", 30)));
  const std::string b = db::AddressText(kt.positions[0]) + "^" + kKT;
  ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
  LockLog log;
  ASSERT_TRUE(db::DbFind(file_, kt, 1, "B"));
  const int lockB = log.Find("+" + b);
  ASSERT_GE(lockB, 0) << Calls(log.calls());
  EXPECT_LT(log.Find("-" + a), lockB) << Calls(log.calls());
  EXPECT_LT(log.Find("-1" + kKT + "A0.000"), lockB) << Calls(log.calls());
  EXPECT_GT(log.Find("+1" + kKT + "B0.000"), lockB) << "the key lock comes after the record's";
}

TEST_F(DatabaseTest, SkipLockFlagSkipsOneSearchOfEachKind) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  const std::string record = "+" + db::AddressText(kt.positions[0]) + "^" + kKT;
  struct Case {
    const char* what;
    std::function<bool()> search;
  };
  const std::vector<Case> cases = {
      {"DbFind", [&] { return db::DbFind(file_, kt, 1, "A"); }},
      {"DbFindNext",
       [&] {
         std::string key;
         return db::DbFindNext(file_, kt, 1, key);
       }},
      {"DbFindDuplicate",
       [&] {
         std::string key = "A";
         return db::DbFindDuplicate(file_, kt, 1, key);
       }},
  };
  for (const Case& c : cases) {
    db::DbCloseType(kt);
    db::DbOpenType(file_, kt, "KT", 30);
    ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
    db::ReleaseTypeLocks(kt);
    LockLog log;
    db::DbSkipNextLock();
    ASSERT_TRUE(c.search()) << c.what;
    EXPECT_FALSE(db::Engine().skipLock) << c.what;
    for (const std::string& call : log.calls()) {
      EXPECT_TRUE(call == "+^^" || call == "-^^") << c.what << " took " << call;
    }
    log.Take();
    ASSERT_TRUE(c.search()) << c.what;
    EXPECT_GE(log.Find("+1" + kKT + "A0.000"), 0) << c.what << ": " << Calls(log.calls());
  }
}

// A write or a deletion waits for its record lock before it takes the engine-wide
// lock: the holder of the record needs the engine-wide lock to move on.
TEST_F(DatabaseTest, RecordLockBeforeTheEngineWideLock) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 600);  // two pieces
  ASSERT_TRUE(Add(kt, MakeRecord("A", 600)));
  ASSERT_NE(kt.positions[1], db::Address{});
  const std::string record = "+" + db::AddressText(kt.positions[0]) + "^" + kKT;
  const std::string second = "+" + db::AddressText(kt.positions[1]) + "^" + kKT;
  const std::string wide = "+^^";
  for (const bool deleting : {false, true}) {
    ASSERT_TRUE(db::DbFind(file_, kt, 1, "A"));
    std::vector<std::uint8_t> rec(600);
    ASSERT_TRUE(db::DbRead(file_, kt, rec));
    db::ReleaseTypeLocks(kt);
    LockLog log;
    if (deleting) {
      ASSERT_TRUE(db::DbDeleteKey(file_, kt, 1, "A"));
      log.Take();
      ASSERT_TRUE(db::DbDelete(file_, kt));
    } else {
      ASSERT_TRUE(db::DbWrite(file_, kt, rec));
    }
    const int recordAt = log.Find(record);
    ASSERT_GE(recordAt, 0) << Calls(log.calls());
    EXPECT_LT(recordAt, log.Find(wide)) << Calls(log.calls());
    // The further piece is covered by the first piece's lock, which stays held
    // until the end: a reader waiting for it must not see a half-written record.
    EXPECT_EQ(log.Find(second), -1) << Calls(log.calls());
    EXPECT_EQ(log.Count("-" + record.substr(1)), 1) << Calls(log.calls());
    EXPECT_EQ(log.calls().back(), "-^^") << Calls(log.calls());
  }
}

// ---- Against workstations in other processes ------------------------------------

class SharedLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = testsupport::WorkstationOn(dir_.path());
    testsupport::StartMachine(settings_);
    db::DbInit();
    ASSERT_TRUE(db::DbCreate(file_, "VOKFB"));
    db::DbOpenType(file_, st_, "ST", 40);
    for (const char* key : {"A", "X"}) {
      ASSERT_TRUE(db::DbAllocate(file_, st_));
      const auto rec = MakeRecord(key, 40);
      ASSERT_TRUE(db::DbInsertKey(file_, st_, 1, key, st_.positions[0]));
      ASSERT_TRUE(db::DbWrite(file_, st_, rec));
    }
    ASSERT_TRUE(db::DbFind(file_, st_, 1, "A"));
    a_ = db::AddressText(st_.positions[0]) + "^ST      ";
    db::DbCloseType(st_);
  }
  void TearDown() override {
    if (file_.IsOpen()) db::DbClose(file_);
    db::DbShutdown();
  }

  TempDir dir_;
  headless::Settings settings_;
  dos::File file_;
  db::RecordTypeDesc st_;
  std::string a_;  // lock name of record A
};

// Opens the database and type ST in a workstation's own machine.
bool OpenST(dos::File& f, db::RecordTypeDesc& st) {
  if (!db::DbOpen(f, "VOKFB")) return false;
  db::DbOpenType(f, st, "ST", 40);
  return true;
}

TEST_F(SharedLocksTest, NoticeAfterTheEightiethRefusalAndClearedWhenGranted) {
  const std::string longKey(60, 'L');
  struct Case {
    const char* what;
    std::string key;   // both workstations search it
    std::string name;  // the lock the second one waits for
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"record lock", "A", a_, a_},
      {"key lock cut to fit the line", longKey, "1ST      " + longKey + "0.000",
       ("1ST      " + longKey).substr(0, 46)},
  };
  for (const Case& c : cases) {
    Workstation holder(settings_, [&c](Workstation& self) {
      dos::File f;
      db::RecordTypeDesc st;
      if (!OpenST(f, st)) return 1;
      db::DbFind(f, st, 1, c.key);
      self.Send('h');
      if (!self.Await('r', 30000)) return 2;
      db::DbCloseType(st);
      return 0;
    });
    ASSERT_TRUE(holder.Await('h')) << c.what;
    const std::string notice = "Sperre von anderem Arbeitsplatz :" + c.shown;
    const std::string blank(80, ' ');
    int refusals = 0;
    std::vector<std::string> seen(84);
    headless::SetLockObserver([&](const headless::LockCall& call) {
      if (!call.take || call.result || call.name != c.name) return;
      ++refusals;
      // The screen as the engine left it after the refusals before this one.
      if (refusals < int(seen.size())) seen[std::size_t(refusals)] = headless::ScreenRow(25);
      if (refusals == 83) holder.Send('r');
    });
    db::DbOpenType(file_, st_, "ST", 40);
    db::DbFind(file_, st_, 1, c.key);
    headless::SetLockObserver(nullptr);
    EXPECT_EQ(refusals, 83) << c.what;
    EXPECT_EQ(seen[81], blank) << c.what << ": 80 refusals, no notice yet";
    EXPECT_EQ(seen[82], notice + blank.substr(notice.size())) << c.what << ": after the 81st";
    EXPECT_EQ(seen[83], seen[82]) << c.what;
    EXPECT_EQ(headless::ScreenRow(25), blank) << c.what << ": cleared when granted";
    EXPECT_EQ(headless::ScreenRow(24), blank) << c.what << ": nothing scrolled";
    EXPECT_EQ(holder.Wait(10000), 0) << c.what;
    db::DbCloseType(st_);
  }
}

// A workstation that found a record waits for its lock while the owner deletes it,
// and then keeps the lock of the released address. The owner adds a record of the
// same size while the first workstation goes on to read another record, which needs
// the engine-wide lock. A write that waited for the record lock under the engine-wide
// lock would hang both for ever. Added by engine calls one by one, the new record
// reuses exactly that slot, and its write waits for the record lock before it takes
// the engine-wide lock. Added as one unit, which holds the engine-wide lock
// throughout, the slot whose lock is taken is passed over and nothing waits.
TEST_F(SharedLocksTest, WriteIntoAReusedSlotDoesNotHang) {
  struct Case {
    const char* why;
    bool unit;
  };
  bool first = true;
  for (const Case& c : {Case{"engine calls one by one", false}, Case{"one unit", true}}) {
    if (!std::exchange(first, false)) {
      TearDown();
      std::filesystem::remove(dir_.path() / "VOKFB");
      SetUp();
    }
    const std::string a = a_;
    Workstation reader(settings_, [a](Workstation& self) {
      dos::File f;
      db::RecordTypeDesc st;
      if (!OpenST(f, st)) return 1;
      bool waiting = false;
      headless::SetLockObserver([&](const headless::LockCall& call) {
        if (call.take && !call.result && call.name == a && !waiting) {
          waiting = true;
          self.Send('w');
        }
      });
      if (!self.Await('1') || !db::DbFind(f, st, 1, "A")) return 2;
      self.Send('s');  // holds the lock of the released record
      if (!self.Await('2', 30000)) return 3;
      if (!db::DbFind(f, st, 1, "X")) return 4;
      return 0;
    });
    Workstation owner(settings_, [a, unit = c.unit](Workstation& self) {
      dos::File f;
      db::RecordTypeDesc st;
      if (!OpenST(f, st) || !db::DbFind(f, st, 1, "A")) return 1;
      self.Send('h');
      if (!self.Await('d', 30000)) return 2;
      if (!db::DbDeleteKey(f, st, 1, "A") || !db::DbDelete(f, st)) return 3;
      self.Send('e');
      if (!self.Await('n', 30000)) return 4;
      const auto rec = MakeRecord("B", 40);
      if (db::DbFind(f, st, 1, "B")) return 5;
      bool blocked = false;
      headless::SetLockObserver([&](const headless::LockCall& call) {
        if (call.take && !call.result && call.name == a && !blocked) {
          blocked = true;
          self.Send('b');
        }
      });
      if (unit) db::DbBeginUnit();
      if (!db::DbAllocate(f, st)) return 6;
      const bool reused = db::AddressText(st.positions[0]) + "^ST      " == a;
      if (reused == unit) return 7;
      if (!db::DbInsertKey(f, st, 1, "B", st.positions[0])) return 8;
      const bool written = db::DbWrite(f, st, rec);
      if (unit) db::DbEndUnit();
      if (!blocked) self.Send('b');  // done without waiting
      return written ? 0 : 9;
    });
    ASSERT_TRUE(owner.Await('h')) << c.why;
    reader.Send('1');
    ASSERT_TRUE(reader.Await('w')) << c.why << ": the reader waits for the record lock";
    owner.Send('d');
    ASSERT_TRUE(owner.Await('e')) << c.why;
    ASSERT_TRUE(reader.Await('s')) << c.why;
    owner.Send('n');
    ASSERT_TRUE(owner.Await('b')) << c.why << ": the owner's write waits or is done";
    reader.Send('2');
    const int readerStatus = reader.Wait(5000);
    const int ownerStatus = owner.Wait(5000);
    EXPECT_EQ(readerStatus, 0) << c.why
                               << (readerStatus < 0 ? ": hangs: waits for the engine-wide lock"
                                                    : "");
    EXPECT_EQ(ownerStatus, 0) << c.why
                              << (ownerStatus < 0 ? ": hangs: waits for the record lock" : "");
    db::DbOpenType(file_, st_, "ST", 40);
    ASSERT_TRUE(db::DbFind(file_, st_, 1, "B")) << c.why;
    std::vector<std::uint8_t> rec(40);
    EXPECT_TRUE(db::DbRead(file_, st_, rec)) << c.why;
    EXPECT_EQ(rec, MakeRecord("B", 40)) << c.why;
    db::DbCloseType(st_);
    dos::File check;
    ASSERT_TRUE(check.Reset("VOKFB", db::kBlockSize, true));
    EXPECT_EQ(db::CheckDatabase(check).findings, std::vector<std::string>{}) << c.why;
    check.Close();
  }
}

// One lock file serves every database, and the record lock names of two databases with
// the same layout are the same. A workstation of another database that holds the lock
// of the very address a unit gives its new record does not keep the unit from writing
// it: no one can reach a record before the unit that placed it is committed.
TEST_F(SharedLocksTest, AnotherDatabasesRecordLockDoesNotStopANewRecord) {
  db::DbClose(file_);
  std::filesystem::copy_file(dir_.path() / "VOKFB", dir_.path() / "VOKFB2");
  Workstation other(settings_, [](Workstation& self) {
    dos::File f;
    db::RecordTypeDesc st;
    if (!db::DbOpen(f, "VOKFB2")) return 1;
    db::DbOpenType(f, st, "ST", 40);
    const auto rec = MakeRecord("B", 40);
    if (!db::DbAllocate(f, st) || !db::DbInsertKey(f, st, 1, "B", st.positions[0]) ||
        !db::DbWrite(f, st, rec) || !db::DbFind(f, st, 1, "B")) {
      return 2;
    }
    self.Send('h');  // holds the lock of its record B
    return self.Await('q', 30000) ? 0 : 3;
  });
  ASSERT_TRUE(other.Await('h'));
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  db::DbOpenType(file_, st_, "ST", 40);
  const auto rec = MakeRecord("B", 40);
  db::DbBeginUnit();
  ASSERT_TRUE(db::DbAllocate(file_, st_));
  const db::Address placed = st_.positions[0];
  ASSERT_TRUE(db::DbInsertKey(file_, st_, 1, "B", placed));
  EXPECT_TRUE(db::DbWrite(file_, st_, rec));
  db::DbEndUnit();
  other.Send('q');
  EXPECT_EQ(other.Wait(10000), 0);
  ASSERT_TRUE(db::DbFind(file_, st_, 1, "B"));
  std::vector<std::uint8_t> stored(40);
  EXPECT_TRUE(db::DbRead(file_, st_, stored));
  EXPECT_EQ(stored, rec);
  db::DbCloseType(st_);
  for (const char* name : {"VOKFB", "VOKFB2"}) {
    dos::File f;
    ASSERT_TRUE(f.Reset(name, db::kBlockSize, true));
    EXPECT_EQ(db::CheckDatabase(f).findings, std::vector<std::string>{}) << name;
    if (std::string(name) == "VOKFB2") {
      db::RecordTypeDesc theirs;
      db::DbOpenType(f, theirs, "ST", 40);
      EXPECT_TRUE(db::DbFind(f, theirs, 1, "B"));
      EXPECT_EQ(theirs.positions[0], placed) << "the same lock name";
      db::DbCloseType(theirs);
    }
    f.Close();
  }
}

}  // namespace
}  // namespace db_test
