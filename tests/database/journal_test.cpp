// The journal beside the database file: a deletion that rebalances the key tree,
// ended by a kill at each of its writes in turn, leaves the file byte for byte as it
// was, and so does a kill in the middle of the rollback that follows; the order of
// the writes of a unit with and without the durability setting; a journal whose owner
// still runs is waited for and never undone; and damaged, stale and hostile journals.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "database/check.h"
#include "database/journal.h"
#include "fixture.h"
#include "platform/runtime.h"
#include "workstation.h"

namespace db_test {
namespace {

constexpr int kKilled = 128 + SIGKILL;

class JournalTest : public DatabaseTest {
 protected:
  headless::Settings Machine() const { return testsupport::MachineOn(dir_.path()); }

  // The engine let go, so that children and checks see the file alone.
  void LetGo() {
    if (file_.IsOpen()) db::DbClose(file_);
    db::DbShutdown();
  }

  int KillAtEveryWrite(const Workstation::Body& body, const std::function<void(int)>& afterKill) {
    return db_test::KillAtEveryWrite(Machine(), body, afterKill);
  }

  // The file opened by a program of its own, as the next program does.
  void OpenAndClose() { OpenAndCloseAsTheNextProgram(Machine()); }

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

TEST_F(JournalTest, KilledOrFailedDeletionWithRebalancingLeavesTheFileAsItWas) {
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
  // A disk write error at each write instead: the run ends with the run time's report
  // and the file as it was, with nothing left to undo; the next run deletes.
  testsupport::WriteFile(HostFile(), before);
  const int failed = db_test::FailAtEveryWrite(Machine(), deletion, [&](int n) {
    EXPECT_EQ(Bytes(), before) << "write " << n;
    EXPECT_EQ(Findings(), std::vector<std::string>{}) << "write " << n;
    Workstation next(Machine(), deletion);
    EXPECT_EQ(next.Wait(30000), 0) << "write " << n << ": the next run";
    testsupport::WriteFile(HostFile(), before);
  });
  EXPECT_EQ(failed, writes);
  db::DbInit();
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  db::DbOpenType(file_, kt, "KT", 80);
  EXPECT_FALSE(db::DbFind(file_, kt, 1, key));
  EXPECT_TRUE(db::DbFind(file_, kt, 1, Key(victim + 1)));
  db::DbCloseType(kt);
}

// The creation of a database, killed or failing at each of its writes: a failure
// leaves the file empty, a kill leaves what the next open undoes, and the next run
// makes the whole database in it, opening or else creating as every program does.
TEST_F(JournalTest, KilledOrFailedCreationLeavesAnEmptyFileTheNextRunUses) {
  LetGo();
  const Workstation::Body create = [](Workstation&) {
    dos::File f;
    if (!db::DbOpen(f, "NEW") && !db::DbCreate(f, "NEW")) return 1;
    return db::DbClose(f) ? 0 : 2;
  };
  const fs::path created = HostFile("NEW");
  auto nextRunCreates = [&](int n) {
    Workstation next(Machine(), create);
    EXPECT_EQ(next.Wait(30000), 0) << "write " << n << ": the next run";
    dos::File f;
    ASSERT_TRUE(f.Reset("NEW", db::kBlockSize, true));
    EXPECT_EQ(db::CheckDatabase(f).findings, std::vector<std::string>{}) << "write " << n;
    f.Close();
    EXPECT_TRUE(db::CheckJournal("NEW").empty()) << "write " << n;
    fs::remove(created);
    fs::remove(HostFile("NEW.JNL"));
  };
  const int killed = KillAtEveryWrite(create, [&](int n) {
    headless::Start(Machine());
    nextRunCreates(n);
  });
  fs::remove(created);
  const int failed = db_test::FailAtEveryWrite(Machine(), create, [&](int n) {
    EXPECT_TRUE(!fs::exists(created) || fs::file_size(created) == 0) << "write " << n;
    nextRunCreates(n);
  });
  EXPECT_GE(killed, 3) << "the journal and the three fixed blocks";
  EXPECT_EQ(failed, killed);
}

// A record of two pieces in two blocks, rewritten by a workstation killed between the
// write-back of its two blocks: another that found the record before reads it as it
// was, never half old and half new. The read outside a unit looks at the journal
// first, as every unit does.
TEST_F(JournalTest, AReadAfterAWriterDiedHalfwayThroughARecordSeesItWhole) {
  db::RecordTypeDesc big;
  db::DbOpenType(file_, big, "BIG", 700);
  const auto before = MakeRecord("X", 700, 1);
  ASSERT_TRUE(Add(big, before));
  db::DbCloseType(big);
  LetGo();
  headless::Settings shared = Machine();
  shared.locks = (dir_.path() / "locks").string();
  headless::Start(shared);
  db::DbInit();
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  db::DbOpenType(file_, big, "BIG", 700);
  ASSERT_TRUE(db::DbFind(file_, big, 1, "X"));
  ASSERT_EQ(Read(big), before);
  ASSERT_NE(db::BlockOf(big.positions[0]), db::BlockOf(big.positions[1])) << "two blocks";
  db::ReleaseTypeLocks(big);  // as at its next read of another record
  Workstation writer(shared, [](Workstation&) {
    dos::File f;
    db::RecordTypeDesc desc;
    if (!db::DbOpen(f, "VOKFB")) return 1;
    db::DbOpenType(f, desc, "BIG", 700);
    std::vector<std::uint8_t> rec(700);
    if (!db::DbFind(f, desc, 1, "X") || !db::DbRead(f, desc, rec)) return 2;
    int written = 0;
    headless::SetFileChangeObserver([&written](const headless::FileChange& change) {
      if (change.file == "VOKFB" && ++written == 2) raise(SIGKILL);  // one piece written
    });
    db::DbBeginUnit();
    db::DbWrite(f, desc, MakeRecord("X", 700, 2));
    db::DbEndUnit();
    return 3;
  });
  ASSERT_EQ(writer.Wait(30000), kKilled);
  EXPECT_EQ(Read(big), before) << "the change the writer left half done undone first";
  db::DbCloseType(big);
  EXPECT_EQ(Findings(), std::vector<std::string>{});
}

// What reaches the disk before what, as the file services see it. Each step is one
// entry; writes of one file that follow one another are one step. A unit that changes
// one block only writes it without the journal (one write of one block is whole or not
// at all when a program is killed), unless it must outlast a power loss; a journal that
// a large unit made long is cut when it is cleared, not kept at that length.
TEST_F(JournalTest, OrderOfTheWritesOfAUnit) {
  struct Case {
    const char* why;
    bool durable;
    int rewritten;  // records stored before and rewritten in place by the unit; 0: the
                    // unit adds one record with its key
    std::vector<std::string> steps;
  };
  const std::vector<std::string> journaled = {"write VOKFB.JNL", "commit VOKFB.JNL",
                                              "write VOKFB",     "commit VOKFB",
                                              "write VOKFB.JNL", "commit VOKFB.JNL"};
  const std::vector<Case> cases = {
      {"the default: order only", false, 0, {"write VOKFB.JNL", "write VOKFB", "write VOKFB.JNL"}},
      {"durable: each step on the disk before the next", true, 0, journaled},
      {"one block: written in place, without the journal", false, 1, {"write VOKFB"}},
      {"one block, durable: through the journal", true, 1, journaled},
      {"a unit of many blocks: its long journal is cut",
       false,
       600,
       {"write VOKFB.JNL", "write VOKFB", "truncate VOKFB.JNL"}},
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
    for (int n = 0; n < c.rewritten; ++n) ASSERT_TRUE(Add(kt, MakeRecord(Numbered("B", n), 30)));
    std::vector<std::string> steps;
    headless::SetFileChangeObserver([&steps](const headless::FileChange& change) {
      static const char* const kKinds[] = {"write", "truncate", "commit"};
      const std::string step = std::string(kKinds[change.kind]) + " " + change.file;
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    });
    db::DbBeginUnit();
    if (c.rewritten == 0) {
      ASSERT_TRUE(Add(kt, MakeRecord("C", 30)));
    }
    for (int n = 0; n < c.rewritten; ++n) {
      const std::string key = Numbered("B", n);
      ASSERT_TRUE(db::DbFind(file_, kt, 1, key));
      Read(kt);
      ASSERT_TRUE(db::DbWrite(file_, kt, MakeRecord(key, 30, 7)));
    }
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

// ---- Hostile and damaged journals ---------------------------------------------------

void Put32At(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = char(v >> (8 * i));
}
std::uint32_t Get32At(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(b.at(at + i))) << (8 * i);
  return v;
}
// A journal edited by hand gets the check sums of header and entries that fit, as a
// forger would give them; the binding to the database's blocks it cannot forge without
// the database.
void Reseal(std::string& j) {
  std::vector<std::uint8_t> bytes(j.begin(), j.end());
  db::SealJournal(bytes, false, "VOKFB");
  j.assign(bytes.begin(), bytes.end());
}
void PutName(std::string& j, std::size_t at, std::size_t room, const std::string& text) {
  std::fill(j.begin() + std::ptrdiff_t(at), j.begin() + std::ptrdiff_t(at + 1 + room), '\0');
  j.at(at) = char(text.size());
  j.replace(at + 1, text.size(), text);
}

// Journals that hold no whole change, or the change of another file, or are no journal
// at all, meet the next open. A journal that belongs is undone (or, when its unit never
// began to write the file, cleared); every other one is refused with a line that says
// why, and both files stay as they were.
TEST_F(JournalTest, HostileAndDamagedJournals) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 300);
  for (int n = 0; n < 12; ++n) ASSERT_TRUE(Add(kt, MakeRecord(Numbered("A", 10 + n), 300)));
  db::DbCloseType(kt);
  const std::int64_t oldBlocks = Blocks();
  LetGo();
  const std::string before = Bytes();
  // Real unfinished changes: a unit adding six records, killed at its first write of
  // the database (journaled) or after it has grown the file by one block (writing).
  auto killed = [&](bool grown) {
    testsupport::WriteFile(HostFile(), before);
    Workstation victim(Machine(), [grown, oldBlocks](Workstation&) {
      dos::File f;
      db::RecordTypeDesc desc;
      if (!db::DbOpen(f, "VOKFB")) return 1;
      db::DbOpenType(f, desc, "KT", 300);
      headless::SetFileChangeObserver([grown, oldBlocks](const headless::FileChange& change) {
        if (change.file == "VOKFB" && (!grown || change.record > oldBlocks)) raise(SIGKILL);
      });
      db::DbBeginUnit();
      for (int n = 0; n < 6; ++n) {
        const auto rec = MakeRecord(Numbered("B", 10 + n), 300);
        db::DbAllocate(f, desc);
        db::DbInsertKey(f, desc, 1, db::RecordKey(rec), desc.positions[0]);
        db::DbWrite(f, desc, rec);
      }
      db::DbEndUnit();
      return 2;
    });
    EXPECT_EQ(victim.Wait(30000), kKilled);
    return std::pair{Bytes(), ReadHostFile(HostFile("VOKFB.JNL"))};
  };
  const auto [journaledFile, journaledJournal] = killed(false);
  const auto [writingFile, writingJournal] = killed(true);
  ASSERT_EQ(journaledFile, before);
  ASSERT_GT(writingFile.size(), before.size()) << "the unit had grown the file";
  ASSERT_GT(writingJournal.size(), 512u + 2 * 520u);
  const std::size_t entries = Get32At(writingJournal, 6) & 0xFFFF;
  const std::string deadOwner = writingJournal.substr(81, std::uint8_t(writingJournal[80]));
  // The journal bound to an owner that still runs.
  const auto ofALiveOwner = [&](std::string& j) {
    PutName(j, 80, 127, db_test::LiveOwner(deadOwner));
    Reseal(j);
  };

  enum Outcome { kUndone, kCleared, kRefused, kLeft };
  struct Case {
    const char* why;
    bool grown;  // from the kill that had grown the file
    std::function<void(std::string&)> edit;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"as the kill left it, the file grown", true, nullptr, kUndone},
      {"as the kill left it before the first write of the file", false, nullptr, kUndone},
      {"the header alone, with an old length of 3 blocks", true,
       [](std::string& j) {
         j.resize(512);
         j[6] = j[7] = 0;
         Put32At(j, 8, 3);
         Reseal(j);
       },
       kRefused},
      {"an entry over block 0", true,
       [&](std::string& j) {
         Put32At(j, 512 + (entries - 1) * 520, 0);
         Reseal(j);
       },
       kRefused},
      {"a broken entry and an old length of 100 blocks", true,
       [](std::string& j) {
         Put32At(j, 8, 100);
         Reseal(j);
         j.at(612) = char(j.at(612) ^ 1);
       },
       kRefused},
      {"cut short in its last entry while the file had changed", true,
       [](std::string& j) { j.resize(j.size() - 10); }, kRefused},
      {"cut short in its last entry, the file unchanged: cleared", false,
       [](std::string& j) { j.resize(j.size() - 10); }, kCleared},
      {"naming the database VOKFB.DAT", true,
       [](std::string& j) {
         PutName(j, 16, 63, "VOKFB.DAT");
         Reseal(j);
       },
       kRefused},
      {"an owner that cannot be read", true,
       [](std::string& j) {
         PutName(j, 80, 127, "?");
         Reseal(j);
       },
       kRefused},
      {"written by the version before", true,
       [](std::string& j) {
         j[4] = 1;
         std::fill(j.begin() + 208, j.begin() + 236, '\0');
         Reseal(j);
       },
       kRefused},
      {"no journal: a text by its name", true, [](std::string& j) { j = "notes of the day\r\n"; },
       kRefused},
      {"an owner that lives and never finishes: left with Esc", true, ofALiveOwner, kLeft},
      {"an owner that lives and never finishes: left with F10", false, ofALiveOwner, kLeft},
  };
  db::SetStallMilliseconds(200);
  for (const Case& c : cases) {
    const std::string& file = c.grown ? writingFile : journaledFile;
    std::string journal = c.grown ? writingJournal : journaledJournal;
    if (c.edit) c.edit(journal);
    testsupport::WriteFile(HostFile(), file);
    testsupport::WriteFile(HostFile("VOKFB.JNL"), journal);
    headless::Settings settings = Machine();
    settings.keys = std::string(c.why).ends_with("F10") ? "<F10>" : "<Esc>";
    int status = 0;
    std::string line25;
    try {
      headless::Start(settings);
      headless::ThrowOnHalt();
      db::DbInit();
      dos::File f;
      if (db::DbOpen(f, "VOKFB")) db::DbClose(f);
      db::DbShutdown();
    } catch (const headless::Halted& halted) {
      status = halted.exitCode;
      line25 = headless::ScreenRow(25);
    }
    const int expected[] = {0, 0, runtime::kRunError, runtime::kBadSetting};
    EXPECT_EQ(status, expected[c.outcome]) << c.why;
    const std::string journalNow = ReadHostFile(HostFile("VOKFB.JNL"));
    if (c.outcome == kUndone || c.outcome == kCleared) {
      EXPECT_EQ(Bytes(), before) << c.why;
      EXPECT_EQ(db::CheckJournal("VOKFB"), std::vector<std::string>{}) << c.why;
      EXPECT_EQ(Findings(), std::vector<std::string>{}) << c.why;
    } else {
      EXPECT_EQ(Bytes(), file) << c.why << ": the database untouched";
      EXPECT_EQ(journalNow, journal) << c.why << ": the journal untouched";
      EXPECT_FALSE(db::CheckJournal("VOKFB").empty()) << c.why << ": vokdb check reports it";
    }
    if (c.outcome == kLeft) {
      EXPECT_NE(line25.find("nderung von " + db_test::LiveOwner(deadOwner).substr(0, 20)),
                std::string::npos)
          << line25;
      EXPECT_NE(line25.find("Programm wartet (Esc/F10: Ende)"), std::string::npos) << line25;
    }
  }
  db::SetStallMilliseconds(60000);
}

// The journal's place taken by a symbolic link: whatever it points to is neither
// followed nor written, and the database stays as it is.
TEST_F(JournalTest, ALinkInTheJournalsPlaceIsNeverFollowed) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  db::DbCloseType(kt);
  LetGo();
  const std::string file = Bytes();
  for (const std::string& notes : {std::string(), std::string("notes of the day\r\n")}) {
    testsupport::WriteFile(HostFile("notes.txt"), notes);
    fs::remove(HostFile("VOKFB.JNL"));
    fs::create_symlink("notes.txt", HostFile("VOKFB.JNL"));
    int status = 0;
    try {
      headless::Start(Machine());
      headless::ThrowOnHalt();
      db::DbInit();
      ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
      db::DbOpenType(file_, kt, "KT", 30);
      Add(kt, MakeRecord("B", 30));
      db::DbCloseType(kt);
      LetGo();
    } catch (const headless::Halted& halted) {
      status = halted.exitCode;
    }
    EXPECT_EQ(status, runtime::kRunError) << "notes of " << notes.size() << " bytes";
    EXPECT_EQ(ReadHostFile(HostFile("notes.txt")), notes);
    EXPECT_EQ(Bytes(), file);
    EXPECT_TRUE(fs::is_symlink(HostFile("VOKFB.JNL")));
    EXPECT_FALSE(db::CheckJournal("VOKFB").empty());
  }
}

}  // namespace
}  // namespace db_test
