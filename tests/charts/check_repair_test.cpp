// The check of a package database's keys and the repair, on small installations
// damaged the way a kill leaves them and by editing bytes: what vokdb check reports,
// and that vokdb repair leaves a file that passes the check and keeps every record it
// could reach before, or refuses and changes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "charts/accounts.h"
#include "charts/balance_structure.h"
#include "charts/booking_codes.h"
#include "charts/tax_codes.h"
#include "charts/vat_rates.h"
#include "database/block.h"
#include "database/journal.h"
#include "database/real48.h"
#include "installer/installer.h"
#include "platform/locks.h"
#include "tests/charts/fixture.h"
#include "tests/database/workstation.h"
#include "tests/support/whole_chart.h"
#include "tools/vokdb/vokdb.h"

namespace chartstest {
namespace {

std::uint8_t kChart = 3;

using Records = std::map<std::int64_t, std::vector<std::uint8_t>>;  // address -> bytes

class CheckRepairTest : public ChartsTest {
 public:
  void SetUp() override {
    ChartsTest::SetUp();
    // The repair takes its locks through the machine's lock setting: a lock file of
    // this test's own, and short clock ticks so that a refusal comes at once.
    setenv("VOK_LOCKS", (dir_.path() / "locks").c_str(), 1);
    setenv("VOK_LOCK_TICK_MS", "1", 1);
  }
  void TearDown() override {
    ChartsTest::TearDown();
    unsetenv("VOK_LOCKS");
    unsetenv("VOK_LOCK_TICK_MS");
  }

  // A small installation: the parameter record and a few lines of each chart file,
  // two accounts sharing a short name (a duplicate chain in key tree 2).
  void Install() {
    settings::state.CurrentYear = 93;
    installer::WriteParameterRecord();
    db::DbShutdown();
    WriteChart(
        "KT.3",
        Lines({AccountLine(1000, "Kasse", "Kasse"), AccountLine(1200, "Bank", "Bank Giro"),
               AccountLine(1210, "Bank", "Bank Spar"), AccountLine(1400, "Ford", "Forderungen")}));
    WriteChart("VB.3", Lines({"AB      ", "CD      "}));
    WriteChart("UP.3", Lines({"51 15,00", "71  7,00"}));
    WriteChart("ST.3", Lines({std::string("V01Vorsteuer") + std::string(30, ' ')}));
    WriteChart("BI.3", Lines({"B    120Kasse" + std::string(40, ' ')}));
    testsupport::LoadWholeChart(93, kChart);
    ASSERT_EQ(CheckFindings(), std::vector<std::string>{});
  }

  // An account line: mark, number, short name, mark, name; the flags left blank.
  static std::string AccountLine(int number, const std::string& shortName,
                                 const std::string& name) {
    return Columns({{2, std::to_string(number)}, {8, shortName}, {17, name}});
  }

  // Starts again without a database.
  void Recreate() {
    db::DbShutdown();
    std::filesystem::remove(dir_.path() / "VOKFB");
    ChartsTest::SetUp();
  }

  std::string Path() const { return (dir_.path() / "VOKFB").string(); }
  std::string FileBytes() const { return ReadHostFile(dir_.path() / "VOKFB"); }
  void PutFileBytes(const std::string& bytes) {
    testsupport::WriteFile(dir_.path() / "VOKFB", bytes);
  }

  // Runs the tool; the tool starts a machine of its own, so the test's is started
  // again afterwards.
  int Tool(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    const int status = vokdb::Run(args, out_, err_);
    ChartsTest::SetUp();
    return status;
  }

  db::DatabaseWalk Walk() {
    dos::File f;
    EXPECT_TRUE(f.Reset("VOKFB", db::kBlockSize, true));
    db::DatabaseWalk walk;
    db::CheckDatabase(f, &walk);
    f.Close();
    dos::IoResult();
    return walk;
  }
  // Every record that a key reaches, with its bytes.
  Records Reachable() {
    Records records;
    for (const auto& [at, r] : Walk().records) {
      if (r.reached && r.complete) records[at] = r.bytes;
    }
    return records;
  }
  // The record under key 1 of a type, as the dump finds it.
  db::DumpedRecord RecordOf(const std::string& type, const std::string& key) {
    for (const db::DumpedRecord& r : Dump(type)) {
      if (r.key == key) return r;
    }
    ADD_FAILURE() << "no " << type << " record " << key;
    return {};
  }
  // Offset in the file of the first record byte of a one-piece record.
  std::size_t RecordOffset(db::Address a) {
    const std::string bytes = FileBytes();
    db::Block block{};
    const std::size_t start = std::size_t(db::BlockOf(a)) * 512;
    std::copy_n(bytes.begin() + std::ptrdiff_t(start), 512, block.begin());
    db::Slot slot;
    EXPECT_TRUE(db::SlotOffset(block, a, slot));
    return start + slot.offset + 2;
  }
  // Runs a change through the engine on the type's descriptor, then closes.
  void WithType(const std::string& type,
                const std::function<void(dos::File&, db::RecordTypeDesc&)>& change) {
    dos::File f;
    ASSERT_TRUE(db::DbOpen(f, "VOKFB"));
    db::RecordTypeDesc desc;
    db::DbOpenType(f, desc, type, 0);
    change(f, desc);
    db::DbCloseType(desc);
    db::DbClose(f);
    db::DbShutdown();
  }

  std::ostringstream out_, err_;
};

const std::string kKasse1 = "93  1000";
const std::string kKasse2 = "93Kasse   ";

struct Damage {
  const char* what;
  std::function<void(CheckRepairTest&)> apply;
  const char* finding;  // a line vokdb check prints
  bool mended;          // else the repair refuses and changes nothing
  // Records the repair gives up, as slots relative to account 1000's (0: the account
  // itself, -1: the slot before it in its block).
  std::vector<int> givenUp;
};

// Deletes the entry of key tree k of type KT that reaches the account 1000.
void DropKasseKey(CheckRepairTest& t, std::uint16_t k, const std::string& key) {
  const db::Address at = t.RecordOf("KT", kKasse1).address;
  t.WithType("KT", [&](dos::File& f, db::RecordTypeDesc& desc) {
    desc.positions[0] = at;
    ASSERT_TRUE(db::DbDeleteKey(f, desc, k, key));
  });
}

// Overwrites bytes of the file at an offset.
void Patch(CheckRepairTest& t, std::size_t offset, const std::string& bytes) {
  std::string file = t.FileBytes();
  file.replace(offset, bytes.size(), bytes);
  t.PutFileBytes(file);
}

std::size_t KasseOffset(CheckRepairTest& t) {
  return t.RecordOffset(t.RecordOf("KT", kKasse1).address);
}

// The root block of key tree k of type KT.
std::int64_t KtRoot(CheckRepairTest& t, std::uint16_t k) {
  const db::DatabaseWalk walk = t.Walk();
  for (const db::WalkedTree& tree : walk.trees) {
    if (walk.typeNames.at(tree.typeNumber) == "KT      " && tree.keyNumber == k) {
      return db::BlockOf(tree.root);
    }
  }
  return -1;
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> cases = {
      {"a key reaches a record that was never written",
       [](CheckRepairTest& t) {
         Patch(t, KasseOffset(t), std::string(accounts::kRecordLength, '\0'));
       },
       "key \"93  1000\": record 7.001 was never written (all fields empty)",
       true,
       {0}},
      {"an account reached by key 1 is missing from key 2",
       [](CheckRepairTest& t) { DropKasseKey(t, 2, kKasse2); },
       "key 2 \"93Kasse   \" missing from tree",
       true,
       {}},
      {"an account that no key reaches",
       [](CheckRepairTest& t) {
         DropKasseKey(t, 2, kKasse2);
         DropKasseKey(t, 1, kKasse1);
       },
       "not reached from any key",
       true,
       {}},
      {"a key differs from the key its record holds",
       [](CheckRepairTest& t) { Patch(t, KasseOffset(t) + 8, "1"); },  // "93  1000" -> "93  1001"
       "holds key \"93  1001\"",
       true,
       {}},
      {"a key field that MakeKey would not have built",
       [](CheckRepairTest& t) { Patch(t, KasseOffset(t), "\x07"); },
       "has a key 1 field of 7 characters, not 8",
       true,
       {0}},
      {"a key tree node out of order",
       [](CheckRepairTest& t) {
         // The first key of tree 2's root ("93Bank    ") made larger than the next.
         const std::size_t root = std::size_t(KtRoot(t, 2)) * 512;
         const std::string bytes = t.FileBytes();
         const std::size_t first =
             root + std::uint8_t(bytes[root + 19]) + 256 * std::uint8_t(bytes[root + 20]) - 1;
         Patch(t, first + 1, "\xFF");
       },
       ": key out of order",
       true,
       {}},
      {"a data block's free bytes are wrong",
       [](CheckRepairTest& t) {
         const std::size_t block = KasseOffset(t) / 512 * 512;
         Patch(t, block + 7, std::string("\x01\x00", 2));
       },
       "free bytes 1, slots leave",
       true,
       {}},
      {"the free-block stack lists a block in use",
       [](CheckRepairTest& t) {
         const std::size_t dataBlock = KasseOffset(t) / 512;
         const db::Real48 number = db::EncodeReal48(double(dataBlock));
         Patch(t, 512 + 7, std::string("\xEB\x01", 2));  // 491 free bytes: one number
         Patch(t, 512 + 15, std::string(number.begin(), number.end()));
       },
       "is not a released block",
       true,
       {}},
      {"a zero length word ends a slot list before records in it",
       [](CheckRepairTest& t) {
         const db::Address kasse = t.RecordOf("KT", kKasse1).address;
         ASSERT_GT(db::SlotOf(kasse), 0);
         Patch(t, t.RecordOffset(db::Address{kasse.thousandths - 1}) - 2, std::string(2, '\0'));
       },
       ": no slot",
       true,
       {-1, 0}},
      {"the type directory's root cannot be read as a node",
       [](CheckRepairTest& t) { Patch(t, 6, "X"); },
       "block 0: not a valid node",
       false,
       {}},
  };
  return cases;
}

TEST_F(CheckRepairTest, EachDamageIsFoundAndMendedOrRefused) {
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.what);
    Recreate();
    Install();
    const db::Address kasse = RecordOf("KT", kKasse1).address;
    d.apply(*this);
    Records before = Reachable();
    ASSERT_EQ(Tool({"check", Path()}), vokdb::kExitFindings);
    EXPECT_NE(out_.str().find(d.finding), std::string::npos) << out_.str();
    const std::string damaged = FileBytes();

    const int status = Tool({"repair", Path(), "--no-backup"});
    if (!d.mended) {
      EXPECT_EQ(status, vokdb::kExitFindings) << out_.str();
      EXPECT_NE(err_.str().find("nothing changed"), std::string::npos) << err_.str();
      EXPECT_EQ(FileBytes(), damaged) << "a refusal changes nothing";
      continue;
    }
    ASSERT_EQ(status, vokdb::kExitOk) << out_.str() << err_.str();
    EXPECT_EQ(CheckFindings(), std::vector<std::string>{}) << out_.str();
    for (int slot : d.givenUp) before.erase(kasse.thousandths + slot);
    const Records after = Reachable();
    for (const auto& [at, bytes] : before) {
      EXPECT_TRUE(after.count(at) != 0 && after.at(at) == bytes)
          << "record " << db::AddressText(db::Address{at}) << " lost\n"
          << out_.str();
    }
    const bool kept = std::find(d.givenUp.begin(), d.givenUp.end(), 0) == d.givenUp.end();
    EXPECT_EQ(after.count(kasse.thousandths) != 0, kept) << out_.str();
  }
}

TEST_F(CheckRepairTest, DryRunAndBackup) {
  Install();
  const std::string bak = Path() + ".BAK";
  ASSERT_EQ(Tool({"repair", Path()}), vokdb::kExitOk);
  EXPECT_NE(out_.str().find("nothing to repair: ok:"), std::string::npos) << out_.str();
  EXPECT_FALSE(std::filesystem::exists(bak)) << "no backup of a sound file";

  DropKasseKey(*this, 2, kKasse2);
  const std::string damaged = FileBytes();
  ASSERT_EQ(Tool({"repair", Path(), "--dry-run"}), vokdb::kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("missing from tree 65531/2: key entered\n"
                            "dry run: 1 change listed, nothing changed"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(FileBytes(), damaged);
  EXPECT_FALSE(std::filesystem::exists(bak));

  ASSERT_EQ(Tool({"repair", Path()}), vokdb::kExitOk) << err_.str();
  EXPECT_EQ(ReadHostFile(bak), damaged);
  EXPECT_EQ(CheckFindings(), std::vector<std::string>{});

  DropKasseKey(*this, 2, kKasse2);
  const std::string again = FileBytes();
  EXPECT_EQ(Tool({"repair", Path()}), vokdb::kExitFindings);
  EXPECT_NE(err_.str().find(".BAK exists already; nothing changed"), std::string::npos)
      << err_.str();
  EXPECT_EQ(FileBytes(), again);
  EXPECT_EQ(ReadHostFile(bak), damaged) << "an old backup is never overwritten";
  // A link as the backup's name, even one that points nowhere, is no free name.
  std::filesystem::remove(bak);
  std::filesystem::create_symlink(Path() + ".elsewhere", bak);
  EXPECT_EQ(Tool({"repair", Path()}), vokdb::kExitFindings);
  EXPECT_FALSE(std::filesystem::exists(Path() + ".elsewhere")) << "nothing written through it";
  EXPECT_EQ(FileBytes(), again);
  EXPECT_EQ(Tool({"repair", Path(), "--no-backup"}), vokdb::kExitOk) << err_.str();
  EXPECT_EQ(CheckFindings(), std::vector<std::string>{});
}

// The example of docs/database.md: account 1000 allocated and keyed but never written,
// account 1400 without its key 2; the check's lines and the repair's.
TEST_F(CheckRepairTest, TheDatabasePagesExample) {
  Install();
  Patch(*this, KasseOffset(*this), std::string(accounts::kRecordLength, '\0'));
  const db::Address ford = RecordOf("KT", "93  1400").address;
  WithType("KT", [&](dos::File& f, db::RecordTypeDesc& desc) {
    desc.positions[0] = ford;
    ASSERT_TRUE(db::DbDeleteKey(f, desc, 2, "93Ford    "));
  });
  EXPECT_EQ(Tool({"check", Path()}), vokdb::kExitFindings);
  EXPECT_EQ(out_.str(),
            "tree 65531/1 key \"93  1000\": record 7.001 was never written (all fields empty)\n"
            "tree 65531/2 key \"93Kasse   \": record 7.001 was never written (all fields empty)\n"
            "record 10.003 of type 65531: key 2 \"93Ford    \" missing from tree 65531/2\n");
  EXPECT_EQ(Tool({"repair", Path()}), vokdb::kExitOk) << err_.str();
  EXPECT_EQ(out_.str(),
            "tree 65531/1 key \"93  1000\": record 7.001 was never written (all fields empty): "
            "key removed\n"
            "tree 65531/2 key \"93Kasse   \": record 7.001 was never written (all fields empty): "
            "key removed\n"
            "record 7.001 of type 65531, which was never written (all fields empty): released\n"
            "record 10.003 of type 65531: key 2 \"93Ford    \" missing from tree 65531/2: key "
            "entered\n"
            "repaired: 4 changes, the file as it was in " +
                Path() + ".BAK\n");
  EXPECT_EQ(Tool({"repair", Path()}), vokdb::kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "nothing to repair: ok: 16 blocks\n");
  EXPECT_EQ(CheckFindings(), std::vector<std::string>{});
}

// A file the engine does not open is refused with what its format check finds, and
// nothing is changed.
TEST_F(CheckRepairTest, ARefusalSaysWhyTheEngineDoesNotOpenTheFile) {
  Install();
  const std::string sound = FileBytes();
  const struct {
    const char* what;
    std::string bytes;
    std::string said;
  } cases[] = {
      {"cut inside a block", sound.substr(0, sound.size() - 100),
       "beyond repair: the engine does not open it: " + std::to_string(sound.size() - 100) +
           " bytes: the file is cut inside block "},
      {"the type directory overwritten", std::string(512, '\x55') + sound.substr(512),
       "beyond repair: the engine does not open it: the type directory (block 0 and below) is "
       "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(Tool({"repair", Path(), "--no-backup"}), vokdb::kExitFindings);
    EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
    EXPECT_EQ(FileBytes(), c.bytes) << "nothing changed";
  }
}

TEST_F(CheckRepairTest, RefusedWhileAnotherWorkstationHoldsTheDatabase) {
  Install();
  DropKasseKey(*this, 2, kKasse2);
  const std::string damaged = FileBytes();
  headless::Settings other = testsupport::MachineOn(dir_.path());
  other.locks = (dir_.path() / "locks").string();
  db_test::Workstation holder(other, [](db_test::Workstation& self) {
    if (!locks::LogLogicalRecord("^^", 18)) return 1;  // in the middle of a change
    self.Send('L');
    return self.Await('q', 20000) ? 0 : 2;
  });
  ASSERT_TRUE(holder.Await('L'));
  EXPECT_EQ(Tool({"repair", Path(), "--no-backup"}), vokdb::kExitFindings);
  EXPECT_NE(err_.str().find("in use: another workstation holds the database; nothing changed"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(FileBytes(), damaged);
  holder.Send('q');
  EXPECT_EQ(holder.Wait(10000), 0);
  EXPECT_EQ(Tool({"repair", Path(), "--no-backup"}), vokdb::kExitOk) << err_.str();
  EXPECT_EQ(CheckFindings(), std::vector<std::string>{});
}

TEST_F(CheckRepairTest, ASignalBeforeTheFileChangesStopsTheRepair) {
  Install();
  DropKasseKey(*this, 2, kKasse2);
  const std::string damaged = FileBytes();
  // In a child process: a signal that has arrived stays recorded for good.
  const pid_t pid = fork();
  if (pid == 0) {
    Tool({"repair", Path(), "--dry-run"});  // the tool catches the signals from now on
    std::raise(SIGTERM);
    const bool stopped =
        Tool({"repair", Path()}) == 128 + SIGTERM &&
        err_.str().find("stopped by a signal; nothing changed") != std::string::npos;
    _exit(stopped ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileBytes(), damaged);
  EXPECT_FALSE(std::filesystem::exists(Path() + ".BAK"));
}

struct Killed {};

// Loads the accounts and ends the load, as a kill would, just before its n-th write to
// the database, with the engine writing every block at once, as it did before it had
// its journal: the file is left exactly as a killed program left it then (with the
// journal nothing of the unfinished line would be in the file). True when it ended
// there.
bool IsDatabaseWrite(const headless::FileChange& change) {
  return change.kind == headless::FileChange::kWrite && change.file == "VOKFB";
}

bool LoadAccountsKilledAt(int n) {
  db::SetJournalEnabled(false);
  int writes = 0;
  headless::SetFileChangeObserver([&](const headless::FileChange& change) {
    if (IsDatabaseWrite(change) && ++writes == n) throw Killed{};
  });
  bool killed = false;
  try {
    std::uint8_t year = 93;
    charts::LoadAccounts(year, kChart);
  } catch (const Killed&) {
    killed = true;
  }
  headless::SetFileChangeObserver(nullptr);
  db::SetJournalEnabled(true);
  return killed;
}

TEST_F(CheckRepairTest, KilledChartLoadsAreFoundAndMended) {
  // Enough accounts that key tree 1 splits a leaf below its root; pairs of accounts
  // share a short name, so key tree 2 has duplicate chains.
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    lines.push_back(AccountLine(1000 + 10 * i, "K" + std::to_string(i / 2), "Konto"));
  }
  WriteChart("KT.3", Lines(lines));
  int writes = 0;
  db::SetJournalEnabled(false);
  headless::SetFileChangeObserver([&](const headless::FileChange& change) {
    if (IsDatabaseWrite(change)) ++writes;
  });
  std::uint8_t year = 93;
  charts::LoadAccounts(year, kChart);
  headless::SetFileChangeObserver(nullptr);
  db::SetJournalEnabled(true);
  ASSERT_EQ(CheckFindings(), std::vector<std::string>{});
  const charts::PackageType& kt = *charts::FindPackageType("KT");
  std::map<std::string, int> seen;
  int mended = 0;
  for (int n = 1; n <= writes; ++n) {
    Recreate();
    ASSERT_TRUE(LoadAccountsKilledAt(n)) << n;
    ChartsTest::SetUp();  // the program that was killed is gone
    if (!std::filesystem::exists(dir_.path() / "VOKFB")) continue;
    const std::vector<std::string> findings = CheckFindings();
    for (const char* kind :
         {"was never written", "\" missing from tree", "not reached from any key"}) {
      for (const std::string& f : findings) {
        if (f.find(kind) != std::string::npos) {
          ++seen[kind];
          break;
        }
      }
    }
    for (const std::string& f : findings) {
      if (f.find(": key 1 \"") != std::string::npos && f.find("missing") != std::string::npos) {
        ++seen["key 1 lost"];
        break;
      }
    }
    if (findings.empty()) continue;
    Records before;
    for (const auto& [at, bytes] : Reachable()) {
      charts::RecordKeys keys;
      std::string why;
      if (charts::ExpectedKeys(kt, bytes, keys, why)) before[at] = bytes;
    }
    const std::string damaged = FileBytes();
    const int status = Tool({"repair", Path(), "--no-backup"});
    if (status != vokdb::kExitOk) {
      EXPECT_LT(damaged.size(), 6u * 512) << n << ": only a file not yet created is refused\n"
                                          << err_.str();
      EXPECT_EQ(FileBytes(), damaged);
      continue;
    }
    ++mended;
    EXPECT_EQ(CheckFindings(), std::vector<std::string>{}) << n << "\n" << out_.str();
    const Records after = Reachable();
    for (const auto& [at, bytes] : before) {
      EXPECT_TRUE(after.count(at) != 0 && after.at(at) == bytes)
          << n << ": record " << db::AddressText(db::Address{at}) << " lost";
    }
  }
  EXPECT_GT(mended, 0);
  // What each kind of kill leaves: a slot allocated and never keyed, a key 1 whose
  // record was never written, an account whose key 2 was never entered, keys lost
  // when a leaf was split and its parent never written.
  for (const char* kind :
       {"not reached from any key", "was never written", "\" missing from tree", "key 1 lost"}) {
    EXPECT_GT(seen[kind], 0) << kind;
  }
}

}  // namespace
}  // namespace chartstest
