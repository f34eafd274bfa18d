// One workstation of the multi-process stress test. It opens (or creates) the
// database "VOKFB" on drive C = DIR through the lock service that VOK_LOCKS names and does
// OPERATIONS random operations: it adds, finds, rewrites and deletes records of its own keys and
// reads the records of the others.
//
//   stress_worker DIR ID WORKERS OPERATIONS SEED [park|pause]
//
// Each change is a unit (db::DbBeginUnit), as a record operation of a module is. Its
// intent is appended to DIR/report-ID before it starts ("I A key version", ...), and
// the change itself once it is done ("A key version", "W key version", "D key"); the
// last line is "END", or "E what" when something was wrong (exit status 1). With
// "park", halfway through the worker stops for good just after it has taken the
// engine-wide lock at the start of a search, writes "P", and waits to be killed. With
// "pause", halfway through it stops in the middle of a rewrite (the record written,
// the unit not yet ended, so that the engine-wide lock is held and nothing of the
// change is in the file yet), writes "P", waits for a file DIR/resume-ID (at most ten
// minutes), and goes on.
// VOK_CRASH_AT_WRITE ends it at that write; VOK_STRESS_JOURNAL=0 runs without the
// journal, for measurements. A garbled record of another workstation ends it with "E",
// unless VOK_STRESS_TORN_READS is set (a test that kills a workstation, whose half-
// written change stays visible to reads outside the lock until it is undone): then it
// writes "G key" and goes on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/engine.h"
#include "database/journal.h"
#include "platform/headless.h"
#include "stress_record.h"

namespace {

struct Worker {
  int id = 0;
  int workers = 0;
  int operations = 0;
  int report = -1;
  bool parking = false;
  bool pausing = false;  // in the next rewrite
  std::string resumeFile;
  std::mt19937 rng;
  dos::File file;
  db::RecordTypeDesc st;
  std::vector<std::string> live;  // own keys stored
  std::map<std::string, std::uint32_t> versions;
  int nextNumber = 0;
};

Worker w;

void Report(const std::string& line) {
  const std::string text = line + "\n";
  if (write(w.report, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(3);
}

[[noreturn]] void Fail(const std::string& what) {
  Report("E " + what + (db::DbError() ? " (DbError set)" : ""));
  std::_Exit(1);
}

int Pick(int n) {
  return std::uniform_int_distribution<int>(0, n - 1)(w.rng);
}

std::vector<std::uint8_t> ReadCurrent() {
  std::vector<std::uint8_t> rec(stress::kStressLength);
  if (!db::DbRead(w.file, w.st, rec)) Fail("read of an own record failed");
  return rec;
}

void FindOwn(const std::string& key) {
  if (!db::DbFind(w.file, w.st, 1, key)) Fail("own key " + key + " not found");
  if (ReadCurrent() != stress::Record(key, w.id, w.versions[key])) {
    Fail("own record " + key + " is not as written");
  }
}

void Add() {
  const std::string key = stress::Key(w.id, w.nextNumber++);
  const std::uint32_t version = 1;
  if (db::DbFind(w.file, w.st, 1, key)) Fail("new key " + key + " already there");
  Report("I A " + key + " " + std::to_string(version));
  db::DbBeginUnit();
  if (!db::DbAllocate(w.file, w.st)) Fail("allocation for " + key);
  if (!db::DbInsertKey(w.file, w.st, 1, key, w.st.positions[0])) Fail("key insertion " + key);
  if (!db::DbWrite(w.file, w.st, stress::Record(key, w.id, version))) Fail("write of " + key);
  db::DbEndUnit();
  w.live.push_back(key);
  w.versions[key] = version;
  Report("A " + key + " " + std::to_string(version));
}

void PauseInTheUnit() {
  w.pausing = false;
  Report("P");
  for (int tenth = 0; tenth < 6000 && access(w.resumeFile.c_str(), F_OK) != 0; ++tenth) {
    usleep(100 * 1000);
  }
}

void Rewrite(const std::string& key) {
  FindOwn(key);
  const std::uint32_t version = w.versions[key] + 1;
  Report("I W " + key + " " + std::to_string(version));
  db::DbBeginUnit();
  if (!db::DbWrite(w.file, w.st, stress::Record(key, w.id, version))) Fail("rewrite of " + key);
  if (w.pausing) PauseInTheUnit();
  db::DbEndUnit();
  w.versions[key] = version;
  Report("W " + key + " " + std::to_string(version));
}

void Delete(std::size_t index) {
  const std::string key = w.live[index];
  FindOwn(key);
  Report("I D " + key);
  db::DbBeginUnit();
  if (!db::DbDeleteKey(w.file, w.st, 1, key)) Fail("key deletion " + key);
  if (!db::DbDelete(w.file, w.st)) Fail("deletion of " + key);
  db::DbEndUnit();
  w.live.erase(w.live.begin() + std::ptrdiff_t(index));
  w.versions.erase(key);
  Report("D " + key);
}

// Reads a few records of another workstation in key order. Any of them may be in the
// middle of a change by its owner: found just before its deletion (the read fails),
// allocated but not yet written (zeros), or its slot reused by a newer record. What
// must never be seen is a record that no one wrote.
void ReadOthers() {
  const int other = w.workers > 1 ? (w.id + 1 + Pick(w.workers - 1)) % w.workers : w.id;
  std::string key = stress::Key(other, Pick(std::max(w.operations, 1)));
  for (int step = 0; step < 5; ++step) {
    if (!db::DbFindNext(w.file, w.st, 1, key)) return;
    std::vector<std::uint8_t> rec(stress::kStressLength);
    if (!db::DbRead(w.file, w.st, rec)) continue;
    if (stress::Whole(rec) || stress::Unwritten(rec)) continue;
    if (std::getenv("VOK_STRESS_TORN_READS") == nullptr) {
      std::string seen;
      for (std::size_t i = 0; i < 20; ++i) seen += " " + std::to_string(rec[i]);
      Fail("record under " + key + " garbled at " + db::AddressText(w.st.positions[0]) + ":" +
           seen);
    }
    Report("G " + key);
  }
}

void Operation() {
  const int roll = Pick(100);
  if (w.live.size() < 5 || (roll < 30 && w.live.size() < 60)) return Add();
  const std::size_t index = std::size_t(Pick(int(w.live.size())));
  if (roll < 50) return FindOwn(w.live[index]);
  if (roll < 70) return Rewrite(w.live[index]);
  if (roll < 85) return Delete(index);
  ReadOthers();
}

// In park mode: stops with the engine-wide lock held, before the search reads a block.
void ParkAtTheEngineWideLock(const headless::LockCall& call) {
  if (!w.parking || !call.take || !call.result || call.name != "^^") return;
  Report("P");
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string dir = argv[1];
  w.id = std::atoi(argv[2]);
  w.workers = std::atoi(argv[3]);
  w.operations = std::atoi(argv[4]);
  w.rng.seed(unsigned(std::strtoul(argv[5], nullptr, 10)));
  const bool park = argc > 6 && std::string(argv[6]) == "park";
  const bool pause = argc > 6 && std::string(argv[6]) == "pause";
  w.resumeFile = dir + "/resume-" + std::to_string(w.id);
  const std::string reportPath = dir + "/report-" + std::to_string(w.id);
  w.report = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (w.report < 0) return 2;

  headless::Settings settings;
  settings.drives = {{'C', {dir}}};
  const char* locks = std::getenv("VOK_LOCKS");
  settings.locks = locks == nullptr ? "" : locks;
  if (const char* tick = std::getenv("VOK_LOCK_TICK_MS"))
    settings.lockTickMilliseconds = std::atoi(tick);
  if (const char* crash = std::getenv("VOK_CRASH_AT_WRITE"))
    settings.crashAtWrite = std::atoi(crash);
  headless::Start(settings);
  if (const char* journal = std::getenv("VOK_STRESS_JOURNAL"))
    db::SetJournalEnabled(*journal != '0');
  headless::SetLockObserver(ParkAtTheEngineWideLock);
  db::DbInit();
  // The first of the workstations creates the file; the others wait for its name lock.
  if (!db::DbOpen(w.file, "VOKFB") && !db::DbCreate(w.file, "VOKFB")) Fail("no VOKFB");
  db::DbOpenType(w.file, w.st, stress::kStressType, std::uint16_t(stress::kStressLength));
  for (int n = 0; n < w.operations; ++n) {
    if (park && n == w.operations / 2 && !w.live.empty()) {
      w.parking = true;
      FindOwn(w.live.front());
    }
    if (pause && n == w.operations / 2 && !w.live.empty()) {
      w.pausing = true;
      Rewrite(w.live.front());
    }
    Operation();
    if (db::DbError()) Fail("engine error flag");
  }
  db::DbCloseType(w.st);
  db::DbClose(w.file);
  db::DbShutdown();
  Report("END");
  return 0;
}
