// The repair. It plans from what the check saw, runs the plan on a scratch copy of
// the file first and checks the result, and only when that result passes the check
// and keeps every record that was reachable, with its content, does it back the file
// up and run the same plan on the file itself. So a refusal never changes anything,
// and the engine-wide lock, held from the first read to the last write, keeps other
// workstations from changing the file in between.
#include "tools/vokdb/repair.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "charts/record_keys.h"
#include "database/check.h"
#include "database/engine.h"
#include "database/mend.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/host_files.h"
#include "platform/runtime.h"
#include "tools/common/cli.h"
#include "tools/vokdb/vokdb.h"

namespace vokdb {
namespace {

namespace fs = std::filesystem;

// How long another workstation's engine-wide lock is waited for: one second.
constexpr int kLockTicks = 18;

enum class Step { kResetTree, kRebuildSpace, kDeleteKey, kRelease, kInsertKey };

struct Action {
  Step step;
  std::uint16_t typeNumber = 0;
  std::uint16_t keyNumber = 0;
  std::string key;
  db::Address address;  // the record of a key, the root of a tree
  std::vector<db::Address> pieces;
  std::string text;
};

// The changes in the order they run: trees emptied, then the free space built again
// (both before anything is allocated), keys removed, pieces released, keys entered.
struct Plan {
  std::vector<Action> resets;
  std::vector<Action> space;
  std::vector<Action> removals;
  std::vector<Action> releases;
  std::vector<Action> inserts;
  std::set<std::int64_t> keep;  // node blocks that stay, when the free space is rebuilt
  std::map<std::int64_t, std::vector<std::uint8_t>> preserved;  // reachable records
  std::string refusal;                                          // beyond the repair

  std::vector<Action> Actions() const {
    std::vector<Action> all;
    for (const auto* part : {&resets, &space, &removals, &releases, &inserts}) {
      all.insert(all.end(), part->begin(), part->end());
    }
    return all;
  }
};

Action KeyAction(Step step, std::uint16_t type, std::uint16_t k, const std::string& key,
                 db::Address record, std::string text) {
  return Action{step, type, k, key, record, {}, std::move(text)};
}

Action TreeAction(Step step, db::Address root, std::string text) {
  return Action{step, 0, 0, {}, root, {}, std::move(text)};
}

Action ReleaseAction(std::vector<db::Address> pieces, std::string text) {
  return Action{Step::kRelease, 0, 0, {}, {}, std::move(pieces), std::move(text)};
}

std::string Quoted(const std::string& key) {
  return "\"" + db::FindingKeyText(key) + "\"";
}

std::string TreeText(std::uint16_t type, std::uint16_t k) {
  return "tree " + std::to_string(type) + "/" + std::to_string(k);
}

// The plan's view of the record types: names, what the kit knows of them, and which
// key trees they have.
struct Types {
  const db::DatabaseWalk& walk;

  const charts::PackageType* Known(std::uint16_t type) const {
    const auto name = walk.typeNames.find(type);
    return name == walk.typeNames.end() ? nullptr : charts::FindPackageType(name->second);
  }
  std::set<std::uint16_t> KeyNumbers(std::uint16_t type) const {
    std::set<std::uint16_t> keys;
    for (const db::WalkedTree& t : walk.trees) {
      if (t.typeNumber == type) keys.insert(t.keyNumber);
    }
    return keys;
  }
  // The keys a whole record must be entered under. A type the kit does not know is
  // keyed by its leading field, as every caller of the engine does, when key 1 is its
  // only key tree.
  bool Keys(const db::WalkedRecord& r, charts::RecordKeys& keys, std::string& why) const {
    keys.clear();
    // The engine's own types (chain slots) have no name in the type directory.
    if (walk.typeNames.count(r.typeNumber) == 0) {
      why = "belongs to no record type";
      return false;
    }
    if (!r.complete) {
      why = "cannot be followed";
      return false;
    }
    if (const charts::PackageType* type = Known(r.typeNumber)) {
      return charts::ExpectedKeys(*type, r.bytes, keys, why);
    }
    const std::string leading = db::RecordKey(r.bytes);
    const std::set<std::uint16_t> trees = KeyNumbers(r.typeNumber);
    if (!leading.empty() && (trees.empty() || trees == std::set<std::uint16_t>{1})) {
      keys.emplace_back(1, leading);
    }
    return true;
  }
};

bool IsRecordTree(const db::WalkedTree& t) {
  return t.kind == db::WalkedTree::Kind::kRecords;
}

// Key trees that are damaged inside are emptied and built again from the records,
// for the types whose keys the kit knows how to make.
void PlanTrees(const Types& types, Plan& plan, std::set<std::pair<int, int>>& rebuilt) {
  const db::DatabaseWalk& walk = types.walk;
  for (const db::WalkedTree& t : walk.trees) {
    const bool internal = !IsRecordTree(t);
    if (!t.intact && !internal && types.Known(t.typeNumber) == nullptr) {
      plan.refusal = TreeText(t.typeNumber, t.keyNumber) + " is damaged, and its type is not " +
                     "one whose keys the kit knows how to make";
      return;
    }
    const std::string tree = TreeText(t.typeNumber, t.keyNumber);
    if (!t.intact && t.kind != db::WalkedTree::Kind::kFreeSpace) {
      rebuilt.insert({t.typeNumber, t.keyNumber});
      plan.resets.push_back(TreeAction(Step::kResetTree, t.root,
                                       tree + ": emptied, to be built again from the records"));
      plan.releases.push_back(
          ReleaseAction(t.chainSlots, tree + ": its duplicate chains released"));
    }
    plan.keep.insert(db::BlockOf(t.root));
    if (t.intact && t.kind != db::WalkedTree::Kind::kFreeSpace) {
      plan.keep.insert(t.nodes.begin(), t.nodes.end());
    }
  }
  plan.keep.insert(walk.directoryNodes.begin(), walk.directoryNodes.end());
  if (walk.spaceIntact && rebuilt.empty()) return;
  plan.space.push_back(TreeAction(Step::kRebuildSpace, {},
                                  "free space: the free-block stack and both free-space trees "
                                  "built again from the blocks"));
  // The free-space trees start empty; their old duplicate chains are reached no more.
  for (const db::WalkedTree& t : walk.trees) {
    if (t.kind == db::WalkedTree::Kind::kFreeSpace && !t.chainSlots.empty()) {
      plan.releases.push_back(ReleaseAction(
          t.chainSlots,
          TreeText(t.typeNumber, t.keyNumber) + ": its old duplicate chains released"));
    }
  }
}

void PlanKeys(const Types& types, const std::vector<charts::KeyFault>& keyFaults, Plan& plan,
              const std::set<std::pair<int, int>>& rebuilt) {
  const db::DatabaseWalk& walk = types.walk;
  for (const charts::KeyFault& fault : keyFaults) {
    if (rebuilt.count({fault.typeNumber, fault.keyNumber}) != 0) continue;
    const bool stray = fault.kind == charts::KeyFault::Kind::kStray;
    std::string text = fault.text;
    if (text.empty()) {
      text = TreeText(fault.typeNumber, fault.keyNumber) + " key " + Quoted(fault.key) +
             ": reaches no whole record of its type at " + db::AddressText(fault.record);
    }
    (stray ? plan.removals : plan.inserts)
        .push_back(KeyAction(stray ? Step::kDeleteKey : Step::kInsertKey, fault.typeNumber,
                             fault.keyNumber, fault.key, fault.record,
                             text + (stray ? ": key removed" : ": key entered")));
  }
  // Records: the whole ones stay (keyed again when no key reaches them and key 1 is
  // free), the rest are released.
  std::map<std::uint16_t, std::set<std::string>> taken;  // key 1 of the records that stay
  for (const auto& [at, r] : walk.records) {
    charts::RecordKeys keys;
    std::string why;
    if (r.reached && types.Keys(r, keys, why)) {
      plan.preserved[at] = r.bytes;
      for (const auto& [k, key] : keys) {
        if (k == 1) taken[r.typeNumber].insert(key);
        if (rebuilt.count({r.typeNumber, k}) != 0) {
          plan.inserts.push_back(KeyAction(Step::kInsertKey, r.typeNumber, k, key, r.address,
                                           TreeText(r.typeNumber, k) + " key " + Quoted(key) +
                                               " -> " + db::AddressText(r.address) + ": entered"));
        }
      }
    }
  }
  for (const auto& [at, r] : walk.records) {
    charts::RecordKeys keys;
    std::string why;
    const bool whole = types.Keys(r, keys, why);
    if (r.reached && whole) continue;
    const std::string record =
        "record " + db::AddressText(r.address) + " of type " + std::to_string(r.typeNumber);
    const auto key1 =
        std::find_if(keys.begin(), keys.end(), [](const auto& k) { return k.first == 1; });
    if (!r.reached && whole && key1 != keys.end() &&
        taken[r.typeNumber].insert(key1->second).second) {
      for (const auto& [k, key] : keys) {
        plan.inserts.push_back(KeyAction(Step::kInsertKey, r.typeNumber, k, key, r.address,
                                         record + ", which no key reached: keyed again under key " +
                                             std::to_string(k) + " " + Quoted(key)));
      }
      continue;
    }
    if (!r.reached) {
      why = "which no key reached and " +
            (whole ? std::string(key1 == keys.end() ? "whose key cannot be made"
                                                    : "whose key 1 another record holds")
                   : "which " + why);
    } else {
      why = "which " + why;
    }
    plan.releases.push_back(ReleaseAction(r.pieces, record + ", " + why + ": released"));
  }
  if (!walk.loosePieces.empty()) {
    plan.releases.push_back(ReleaseAction(
        walk.loosePieces,
        std::to_string(walk.loosePieces.size()) + " pieces that belong to no record: released"));
  }
}

Plan MakePlan(const db::DatabaseWalk& walk, const std::vector<charts::KeyFault>& keyFaults) {
  Plan plan;
  if (!walk.directoriesIntact) {
    plan.refusal = "the type or key directory is damaged";
    return plan;
  }
  const Types types{walk};
  std::set<std::pair<int, int>> rebuilt;
  PlanTrees(types, plan, rebuilt);
  if (plan.refusal.empty()) PlanKeys(types, keyFaults, plan, rebuilt);
  return plan;
}

// ---- Running ------------------------------------------------------------------------

struct EngineStopped {
  int exitCode;
};

db::RecordTypeDesc& TypeDesc(dos::File& f, const db::DatabaseWalk& walk, std::uint16_t type,
                             std::map<std::uint16_t, db::RecordTypeDesc>& descs) {
  auto [it, fresh] = descs.try_emplace(type);
  if (fresh) {
    const std::string& name = walk.typeNames.at(type);
    const charts::PackageType* known = charts::FindPackageType(name);
    db::DbOpenType(f, it->second, name, known != nullptr ? known->recordLength : 0);
  }
  return it->second;
}

// Why the engine refuses the file at the DOS path: what its format check finds.
std::string NotOpened(const std::string& path) {
  const std::string why = db::WhyNoDatabase(path);
  return "the engine does not open it" + (why.empty() ? std::string() : ": " + why);
}

// Runs the plan on the database at the DOS path through the engine. False when the
// engine does not open it.
bool Execute(const std::string& path, const Plan& plan, const db::DatabaseWalk& walk) {
  dos::File f;
  if (!db::DbOpen(f, path)) return false;
  std::map<std::uint16_t, db::RecordTypeDesc> descs;
  for (const Action& a : plan.Actions()) {
    switch (a.step) {
      case Step::kResetTree:
        db::ResetKeyTree(f, a.address);
        break;
      case Step::kRebuildSpace:
        db::RebuildFreeSpace(f, plan.keep);
        break;
      case Step::kRelease:
        db::ReleasePieces(f, a.pieces);
        break;
      case Step::kDeleteKey: {
        db::RecordTypeDesc& desc = TypeDesc(f, walk, a.typeNumber, descs);
        desc.positions[0] = a.address;
        db::DbDeleteKey(f, desc, a.keyNumber, a.key);
        break;
      }
      case Step::kInsertKey:
        db::DbInsertKey(f, TypeDesc(f, walk, a.typeNumber, descs), a.keyNumber, a.key, a.address);
        break;
    }
  }
  for (auto& [type, desc] : descs) db::DbCloseType(desc);
  db::DbClose(f);
  db::DbShutdown();
  return true;
}

// The findings of the file after a repair: the check's, and every record that was
// reachable before and is not now, with the same content.
std::vector<std::string> Verify(const std::string& path, const Plan& plan) {
  dos::File f;
  if (!f.Reset(path, db::kBlockSize, true)) return {"the file cannot be opened again"};
  db::DatabaseWalk walk;
  std::vector<std::string> findings = charts::CheckPackageDatabase(f, &walk).findings;
  f.Close();
  for (const auto& [at, bytes] : plan.preserved) {
    const auto r = walk.records.find(at);
    if (r == walk.records.end() || !r->second.reached || r->second.bytes != bytes) {
      findings.push_back("record " + db::AddressText(db::Address{at}) +
                         ": no longer reachable with its content");
    }
  }
  return findings;
}

// ---- The command ---------------------------------------------------------------------

struct Options {
  std::string file;
  bool dryRun = false;
  bool backup = true;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--dry-run") {
      o.dryRun = true;
    } else if (args[i] == "--no-backup") {
      o.backup = false;
    } else if (o.file.empty() && !args[i].starts_with("--")) {
      o.file = args[i];
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

fs::path ScratchDirectory() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = fs::temp_directory_path() / ("vokdb-repair-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return dir;
  }
  return {};
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The machine: drive C the file's directory, drive D the scratch directory, the lock
// service of the machine's lock setting as the programs use it.
void StartMachine(const fs::path& host, const fs::path& scratch) {
  headless::Settings settings;
  settings.drives = {{'C', {host.parent_path().string()}}, {'D', {scratch.string()}}};
  settings.locks = Environment("VOK_LOCKS");
  const std::string tick = Environment("VOK_LOCK_TICK_MS");
  if (!tick.empty()) settings.lockTickMilliseconds = std::clamp(std::atoi(tick.c_str()), 0, 55);
  headless::Start(settings);
  headless::SetHaltHandler([](int code) { throw EngineStopped{code}; });
  db::DbInit();
}

int Refuse(const Options& o, const std::string& why, std::ostream& err) {
  err << "vokdb: " << o.file << ": " << why << "; nothing changed\n";
  return kExitFindings;
}

// The backups of the file and of its journal, when it holds a change to undo; none
// of their names may exist already.
struct Backups {
  fs::path file;
  fs::path journal;  // empty without a change to undo
};

bool Taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Both made before the first byte of the file changes, the rollback included.
host::Result<> MakeBackups(const fs::path& host, const fs::path& journal, const Backups& b) {
  std::error_code ec;
  fs::copy_file(host, b.file, ec);
  if (!ec && !b.journal.empty()) fs::copy_file(journal, b.journal, ec);
  if (ec) return host::Fail("no backup (" + ec.message() + ")");
  return {};
}

// The repair once the lock is held. Everything is worked out on a scratch copy of the
// file and its journal: the unfinished change undone there, the check, the plan and its
// trial run. Only a real run changes the file: backups first, then the same rollback
// and plan.
int RepairLocked(const Options& o, const fs::path& host, const fs::path& scratch, std::ostream& out,
                 std::ostream& err) {
  const std::string name = cp437::FromUtf8(host.filename().string());
  const db::JournalFinding journal = db::ExamineJournal("C:" + name);
  if (journal.kind == db::JournalKind::kForeign || journal.kind == db::JournalKind::kRunning) {
    return Refuse(o, journal.text, err);
  }
  const bool undo = journal.kind == db::JournalKind::kUnfinished;
  const fs::path journalHost = undo ? fs::path(dos::HostPath(journal.path)) : fs::path();
  std::error_code ec;
  fs::copy_file(host, scratch / host.filename(), ec);
  if (!ec && undo) fs::copy_file(journalHost, scratch / journalHost.filename(), ec);
  if (ec) return Refuse(o, "no scratch copy (" + ec.message() + ")", err);
  // What the repair finds is the file as the last whole change left it.
  db::UndoUnfinishedChange("D:" + name);
  db::DatabaseWalk walk;
  std::vector<charts::KeyFault> keyFaults;
  db::CheckReport report;
  {
    dos::File f;
    if (!f.Reset("D:" + name, db::kBlockSize, true)) {
      err << "vokdb: " << o.file << ": cannot open (" << dos::IoErrorText(dos::IoResult()) << ")\n";
      return kExitUsage;
    }
    report = charts::CheckPackageDatabase(f, &walk, &keyFaults);
    f.Close();
  }
  const std::string undone = "the unfinished change in " + journal.path + " undone";
  if (report.Consistent() && !undo) {
    out << "nothing to repair: ok: " << report.blocks << " blocks\n";
    return kExitOk;
  }
  // Every repair runs through the engine: a file that it does not open cannot be mended,
  // and the refusal says what its format check finds (a file cut inside a block, a
  // damaged directory).
  if (const std::string why = db::WhyNoDatabase("D:" + name);
      !report.Consistent() && !why.empty()) {
    return Refuse(o, "beyond repair: the engine does not open it: " + why, err);
  }
  Plan plan;
  if (!report.Consistent()) plan = MakePlan(walk, keyFaults);
  if (!plan.refusal.empty()) return Refuse(o, "beyond repair: " + plan.refusal, err);
  const Backups backups{host.string() + ".BAK",
                        undo ? fs::path(journalHost.string() + ".BAK") : fs::path()};
  for (const fs::path& taken : {backups.file, backups.journal}) {
    if (o.backup && !o.dryRun && !taken.empty() && Taken(taken)) {
      return Refuse(o, "the backup " + taken.string() + " exists already", err);
    }
  }
  if (!report.Consistent()) {
    if (!Execute("D:" + name, plan, walk)) return Refuse(o, NotOpened("D:" + name), err);
    const std::vector<std::string> left = Verify("D:" + name, plan);
    if (!left.empty()) {
      for (const std::string& line : left) err << "vokdb: after a repair: " << line << "\n";
      return Refuse(o, "beyond repair: a repair would not leave it consistent", err);
    }
  }
  const std::vector<Action> actions = plan.Actions();
  const std::size_t changes = actions.size() + (undo ? 1 : 0);
  if (undo) out << undone << "\n";
  for (const Action& a : actions) out << a.text << "\n";
  if (o.dryRun) {
    out << "dry run: " << changes << (changes == 1 ? " change" : " changes")
        << " listed, nothing changed\n";
    return kExitOk;
  }
  // The last stop point: from here on the file itself changes, and a signal waits
  // until the repair is done.
  if (runtime::PendingStop() != 0) return Refuse(o, "stopped by a signal", err);
  if (o.backup) {
    if (const host::Result<> made = MakeBackups(host, journalHost, backups); !made) {
      return Refuse(o, made.Error(), err);
    }
  }
  db::UndoUnfinishedChange("C:" + name);
  if (!report.Consistent() && !Execute("C:" + name, plan, walk)) {
    return Refuse(o, NotOpened("C:" + name), err);
  }
  const std::vector<std::string> after = Verify("C:" + name, plan);
  for (const std::string& line : after) out << line << "\n";
  if (!after.empty()) return kExitFindings;
  std::string kept;
  if (o.backup) {
    kept = ", the file as it was in " + backups.file.string();
    if (undo) kept += " and its journal in " + backups.journal.string();
  }
  out << "repaired: " << changes << (changes == 1 ? " change" : " changes") << kept << "\n";
  return kExitOk;
}

}  // namespace

int Repair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!ParseOptions(args, o)) {
    return cli::UsageError(err, "vokdb",
                           "repair takes FILE and the options --dry-run, --no-backup");
  }
  std::error_code ec;
  const fs::path host = fs::absolute(o.file, ec);
  if (!ec && !fs::is_regular_file(host, ec) && !ec) {
    ec = std::make_error_code(fs::exists(host) ? std::errc::is_a_directory
                                               : std::errc::no_such_file_or_directory);
  }
  if (ec) {
    err << "vokdb: cannot read " << o.file << ": " << cli::Reason(ec.value()) << "\n";
    return kExitUsage;
  }
  const fs::path scratch = ScratchDirectory();
  if (scratch.empty()) return Refuse(o, "no scratch directory", err);
  int status = kExitFindings;
  runtime::CatchStops();
  try {
    StartMachine(host, scratch);
    db::DontWaitForRunningChanges();
    if (!db::LockForMaintenance(kLockTicks)) {
      status = Refuse(o, "in use: another workstation holds the database", err);
    } else {
      status = RepairLocked(o, host, scratch, out, err);
      db::UnlockMaintenance();
    }
  } catch (const EngineStopped&) {
    status = Refuse(o, "beyond repair: the engine stopped on it", err);
  }
  headless::SetHaltHandler(nullptr);
  fs::remove_all(scratch, ec);
  return runtime::PendingStop() != 0 ? 128 + runtime::PendingStop() : status;
}

}  // namespace vokdb
