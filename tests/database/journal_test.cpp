// The journal beside the database file: a deletion that rebalances the key tree,
// ended by a kill at each of its writes in turn, leaves the file byte for byte as it
// was, and so does a kill in the middle of the rollback that follows; the order of
// the writes of a unit with and without the durability setting; a journal whose owner
// still runs is waited for and never undone; and damaged journals.
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "database/check.h"
#include "database/journal.h"
#include "fixture.h"
#include "workstation.h"

namespace db_test {
namespace {

constexpr int kKilled = 128 + SIGKILL;

class JournalTest : public DatabaseTest {
 protected:
  headless::Settings Machine() const {
    headless::Settings settings;
    settings.drives = {{'C', {dir_.path().string()}}};
    return settings;
  }

  // The engine let go, so that children and checks see the file alone.
  void LetGo() {
    if (file_.IsOpen()) db::DbClose(file_);
    db::DbShutdown();
  }

  int KillAtEveryWrite(const Workstation::Body& body, const std::function<void(int)>& afterKill) {
    return db_test::KillAtEveryWrite(Machine(), body, afterKill);
  }

  // The file opened by a program of its own, as the next program does: the journal is
  // looked at and an unfinished change undone.
  void OpenAndClose() {
    headless::Start(Machine());
    headless::ThrowOnHalt();
    db::DbInit();
    dos::File f;
    ASSERT_TRUE(db::DbOpen(f, "VOKFB"));
    db::DbClose(f);
    db::DbShutdown();
  }

  std::vector<std::string> Findings() {
    dos::File f;
    EXPECT_TRUE(f.Reset("VOKFB", db::kBlockSize, true));
    std::vector<std::string> findings = db::CheckDatabase(f).findings;
    f.Close();
    const std::vector<std::string> journal = db::CheckJournal("VOKFB");
    findings.insert(findings.end(), journal.begin(), journal.end());
    return findings;
  }
};

std::string Key(int n) {
  return Numbered("K", 100 + n) + std::string(50, '-');
}

// Nodes of key tree 1 of the first user type.
std::int64_t KeyNodes(dos::File& f) {
  for (const db::CheckedTree& t : db::CheckDatabase(f).trees) {
    if (t.typeNumber == 65532 && t.keyNumber == 1) return t.nodes;
  }
  return 0;
}

bool DeleteRecord(dos::File& f, db::RecordTypeDesc& kt, const std::string& key) {
  if (!db::DbFind(f, kt, 1, key)) return false;
  db::DbBeginUnit();
  const bool done = db::DbDeleteKey(f, kt, 1, key) && db::DbDelete(f, kt);
  db::DbEndUnit();
  return done;
}

TEST_F(JournalTest, KilledDeletionWithRebalancingLeavesTheFileAsItWas) {
  // Long keys: a few to a leaf, so that deleting one after another soon merges two.
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 80);
  for (int n = 0; n < 40; ++n) ASSERT_TRUE(Add(kt, MakeRecord(Key(n), 80, unsigned(n))));
  int victim = 0;
  std::string before;
  for (; victim < 40; ++victim) {
    before = Bytes();
    const std::int64_t nodes = KeyNodes(file_);
    ASSERT_TRUE(DeleteRecord(file_, kt, Key(victim)));
    if (KeyNodes(file_) < nodes) break;
  }
  ASSERT_LT(victim, 40) << "no deletion merged two nodes";
  db::DbCloseType(kt);
  LetGo();
  testsupport::WriteFile(HostFile(), before);  // the deletion that merges is undone again

  const std::string key = Key(victim);
  const Workstation::Body deletion = [&key](Workstation&) {
    dos::File f;
    db::RecordTypeDesc desc;
    if (!db::DbOpen(f, "VOKFB")) return 1;
    db::DbOpenType(f, desc, "KT", 80);
    if (!DeleteRecord(f, desc, key)) return 2;
    db::DbCloseType(desc);
    db::DbClose(f);
    return 0;
  };
  int unfinished = 0;
  int killedRollbacks = 0;
  const int writes = KillAtEveryWrite(deletion, [&](int n) {
    const bool journaled = !db::CheckJournal("VOKFB").empty();
    unfinished += journaled;
    if (journaled && killedRollbacks == 0) {
      // The rollback, killed at each of its own writes, is started again by the next.
      killedRollbacks = KillAtEveryWrite(
          [](Workstation&) {
            dos::File f;
            return db::DbOpen(f, "VOKFB") && db::DbClose(f) ? 0 : 1;
          },
          [&](int) { EXPECT_FALSE(db::CheckJournal("VOKFB").empty()) << "write " << n; });
      EXPECT_GT(killedRollbacks, 0);
    }
    OpenAndClose();
    EXPECT_EQ(Findings(), std::vector<std::string>{}) << "write " << n;
    EXPECT_EQ(Bytes(), before) << "write " << n;
  });
  // At least the journal, the two merged leaves, their parent, the record's data
  // block, and the journal cleared.
  EXPECT_GE(writes, 6);
  EXPECT_EQ(unfinished, writes - 1) << "all but the kill before the journal's write";
  EXPECT_EQ(Findings(), std::vector<std::string>{});
  db::DbInit();
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  db::DbOpenType(file_, kt, "KT", 80);
  EXPECT_FALSE(db::DbFind(file_, kt, 1, key));
  EXPECT_TRUE(db::DbFind(file_, kt, 1, Key(victim + 1)));
  db::DbCloseType(kt);
}

// What reaches the disk before what, as the file services see it. Each step is one
// entry; writes of one file that follow one another are one step.
TEST_F(JournalTest, OrderOfTheWritesOfAUnit) {
  struct Case {
    const char* why;
    bool durable;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"the default: order only", false, {"write VOKFB.JNL", "write VOKFB", "write VOKFB.JNL"}},
      {"durable: each step on the disk before the next",
       true,
       {"write VOKFB.JNL", "commit VOKFB.JNL", "write VOKFB", "commit VOKFB", "write VOKFB.JNL",
        "commit VOKFB.JNL"}},
  };
  for (const Case& c : cases) {
    LetGo();
    headless::Settings settings = Machine();
    settings.durable = c.durable;
    headless::Start(settings);
    db::DbInit();
    ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
    db::RecordTypeDesc kt;
    db::DbOpenType(file_, kt, "KT", 30);
    ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));  // registers the type first
    std::vector<std::string> steps;
    headless::SetFileChangeObserver([&steps](const headless::FileChange& change) {
      static const char* const kKinds[] = {"write", "truncate", "commit"};
      const std::string step = std::string(kKinds[change.kind]) + " " + change.file;
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    });
    db::DbBeginUnit();
    ASSERT_TRUE(Add(kt, MakeRecord("B", 30)));
    EXPECT_TRUE(steps.empty()) << c.why << ": nothing reaches the file inside the unit";
    db::DbEndUnit();
    headless::SetFileChangeObserver(nullptr);
    EXPECT_EQ(steps, c.steps) << c.why;
    db::DbCloseType(kt);
    EXPECT_EQ(Findings(), std::vector<std::string>{}) << c.why;
  }
}

// Where the locks do not keep two programs apart (VOK_LOCKS=none), a program that finds
// the journal of one still running waits until that one has finished, and undoes
// nothing.
TEST_F(JournalTest, JournalOfARunningProgramIsWaitedFor) {
  LetGo();
  Workstation writer(Machine(), [](Workstation& self) {
    dos::File f;
    db::RecordTypeDesc kt;
    if (!db::DbOpen(f, "VOKFB")) return 1;
    db::DbOpenType(f, kt, "KT", 30);
    bool paused = false;
    headless::SetFileChangeObserver([&](const headless::FileChange& change) {
      if (paused || change.file != "VOKFB") return;
      paused = true;  // the journal is written, the file not yet
      self.Send('p');
      usleep(1200 * 1000);
    });
    const auto rec = MakeRecord("W", 30);
    db::DbBeginUnit();
    const bool added = db::DbAllocate(f, kt) &&
                       db::DbInsertKey(f, kt, 1, db::RecordKey(rec), kt.positions[0]) &&
                       db::DbWrite(f, kt, rec);
    db::DbEndUnit();
    return added && paused ? 0 : 2;
  });
  ASSERT_TRUE(writer.Await('p'));
  EXPECT_FALSE(db::CheckJournal("VOKFB").empty());
  const auto start = std::chrono::steady_clock::now();
  headless::Start(Machine());
  headless::ThrowOnHalt();
  db::DbInit();
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GT(waited, std::chrono::milliseconds(500));
  EXPECT_EQ(writer.Wait(10000), 0);
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  EXPECT_TRUE(db::DbFind(file_, kt, 1, "W")) << "the running program's change stays";
  db::DbCloseType(kt);
  EXPECT_EQ(Findings(), std::vector<std::string>{});
}

// Journals that hold no whole change, or the change of another file.
TEST_F(JournalTest, DamagedJournals) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  db::DbCloseType(kt);
  LetGo();
  // A real unfinished change, left by a kill during the write-back.
  Workstation victim(Machine(), [](Workstation&) {
    dos::File f;
    db::RecordTypeDesc desc;
    if (!db::DbOpen(f, "VOKFB")) return 1;
    db::DbOpenType(f, desc, "KT", 30);
    headless::SetFileChangeObserver([](const headless::FileChange& change) {
      if (change.file == "VOKFB") raise(SIGKILL);
    });
    const auto rec = MakeRecord("B", 30);
    db::DbBeginUnit();
    db::DbAllocate(f, desc);
    db::DbInsertKey(f, desc, 1, "B", desc.positions[0]);
    db::DbWrite(f, desc, rec);
    db::DbEndUnit();
    return 2;
  });
  ASSERT_EQ(victim.Wait(30000), kKilled);
  const std::string file = Bytes();
  const std::string journal = ReadHostFile(HostFile("VOKFB.JNL"));
  ASSERT_GT(journal.size(), 512u + 520u);
  constexpr std::size_t kNone = std::string::npos;
  struct Case {
    const char* why;
    std::size_t flip;    // a byte changed
    std::size_t length;  // the journal cut to this length
    std::string name;    // the database the header names, its check sum made to fit
    bool stops;          // the open ends the program
    bool cleared;        // the journal holds no change afterwards
  };
  const std::vector<Case> cases = {
      {"as the kill left it", kNone, kNone, "", false, true},
      {"a broken header: nothing of it reached the file", 20, kNone, "", false, true},
      {"a broken first entry: nothing restored, the file cut", 612, kNone, "", false, true},
      {"cut short in its last entry", kNone, journal.size() - 10, "", false, true},
      {"the journal of VOKFB.DAT: left alone, the program stops", kNone, kNone, "VOKFB.DAT", true,
       false},
  };
  auto damaged = [&journal](const Case& c) {
    std::string j = journal.substr(0, std::min(c.length, journal.size()));
    if (c.flip != kNone) j.at(c.flip) = char(j.at(c.flip) ^ 1);
    if (!c.name.empty()) {
      j.at(16) = char(c.name.size());
      j.replace(17, c.name.size(), c.name);
      std::uint32_t sum = 2166136261u;
      for (std::size_t i = 0; i < 508; ++i) sum = (sum ^ std::uint8_t(j.at(i))) * 16777619u;
      for (std::size_t i = 0; i < 4; ++i) j.at(508 + i) = char(sum >> (8 * i));
    }
    return j;
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(HostFile(), file);
    testsupport::WriteFile(HostFile("VOKFB.JNL"), damaged(c));
    bool stopped = false;
    try {
      OpenAndClose();
    } catch (const headless::Halted&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, c.stops) << c.why;
    EXPECT_EQ(db::CheckJournal("VOKFB").empty(), c.cleared) << c.why;
    if (c.stops) continue;
    dos::File f;
    ASSERT_TRUE(f.Reset("VOKFB", db::kBlockSize, true));
    EXPECT_EQ(db::CheckDatabase(f).findings, std::vector<std::string>{}) << c.why;
    f.Close();
  }
}

}  // namespace
}  // namespace db_test
