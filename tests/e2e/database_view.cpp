/*
 * Gives tests access to a database file in a host directory by making its folder drive C of a
 * freshly started headless machine and addressing the file by its DOS name. Checks and listings
 * open the file read-only and walk it without starting the engine. Creating, opening and editing
 * go through the engine, between DbInit and DbShutdown. The running machine is shared state, so it
 * has to be started before any DOS name is used.
 */
#include "tests/e2e/database_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "charts/describe.h"
#include "charts/record_keys.h"
#include "database/check.h"
#include "database/engine.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tests/support/machine.h"

namespace e2e {
namespace {

// Starts a machine of its own whose drive C is the folder of `path`; returns the
// file's name on that drive.
std::string StartOnFolderOf(const std::filesystem::path& path) {
  headless::Start(testsupport::MachineOn(path.parent_path()));
  // No backslash follows the colon, so the name is relative to the current directory of C: for
  // /tmp/x/VOKFB the drive is /tmp/x and the name C:VOKFB.
  return "C:" + path.filename().string();
}

// The file as drive C of a machine of its own, read-only.
bool OpenHostFile(const std::string& hostPath, dos::File& f) {
  const std::filesystem::path path(hostPath);
  if (!std::filesystem::is_regular_file(path)) return false;
  // The argument is evaluated before Reset runs, so the machine is up when the file is opened.
  return f.Reset(StartOnFolderOf(path), 512, true);
}

// Cuts trailing blanks only: "AB  " has its last non-blank at 1 and gives "AB"; a name of blanks
// alone gives "".
std::string Unpadded(const std::string& name) {
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string::npos ? "" : name.substr(0, end + 1);
}

}  // namespace

std::string StoredRecord::Field(const std::string& name) const {
  const auto it = fields.find(name);
  // A missing field yields a marker text naming it, so a failed comparison shows which field was
  // absent.
  return it == fields.end() ? "<no field " + name + ">" : it->second;
}

std::vector<std::string> CheckDatabaseFile(const std::string& hostPath) {
  dos::File f;
  if (!OpenHostFile(hostPath, f)) return {hostPath + ": cannot open"};
  std::vector<std::string> findings = charts::CheckPackageDatabase(f).findings;
  f.Close();
  // Relies on the machine that OpenHostFile started, whose drive C is still this folder.
  const auto journal = db::CheckJournal("C:" + std::filesystem::path(hostPath).filename().string());
  findings.insert(findings.end(), journal.begin(), journal.end());
  return findings;
}

void ExpectDatabasesConsistent(const std::string& hostDirectory) {
  for (const char* name : {"VOKFB", "VOKFM"}) {
    const std::string path = hostDirectory + "/" + name;
    if (!std::filesystem::exists(path)) {
      if (std::string_view(name) == "VOKFB") ADD_FAILURE() << "no database " << path;
      continue;
    }
    // Joined into one string so that a single failure shows all findings of the file.
    std::string shown;
    for (const std::string& line : CheckDatabaseFile(path)) shown += line + "\n";
    EXPECT_EQ(shown, "") << path;
  }
}

bool OpenDatabase(const std::string& hostPath) {
  const std::filesystem::path path(hostPath);
  if (!std::filesystem::is_regular_file(path)) return false;
  const std::string name = StartOnFolderOf(path);
  db::DbInit();
  dos::File f;
  const bool opened = db::DbOpen(f, name);
  // DbClose runs only after a successful open; DbShutdown follows either way.
  const bool closed = opened && db::DbClose(f);
  db::DbShutdown();
  return closed;
}

std::vector<std::string> RecordTypes(const std::string& hostPath) {
  dos::File f;
  std::vector<std::string> names;
  if (!OpenHostFile(hostPath, f)) return names;
  for (const db::CheckedType& t : db::CheckDatabase(f).types) names.push_back(Unpadded(t.name));
  f.Close();
  return names;
}

std::vector<StoredRecord> StoredRecords(const std::string& hostPath, const std::string& type) {
  std::vector<StoredRecord> stored;
  dos::File f;
  if (!OpenHostFile(hostPath, f)) return stored;
  std::vector<db::DumpedRecord> records;
  std::vector<std::string> findings;
  db::DumpRecords(f, type, records, findings);
  f.Close();
  for (const db::DumpedRecord& r : records) {
    StoredRecord s{r.key, db::AddressText(r.address), {}};
    // Fields are stored by name, so a repeated name keeps its last value.
    for (const charts::NamedField& field : charts::DescribeRecord(type, r.bytes))
      s.fields[field.name] = field.value;
    stored.push_back(std::move(s));
  }
  return stored;
}

void CreateDatabaseFile(const std::string& hostPath) {
  const std::filesystem::path path(hostPath);
  // The folder must exist before it can become drive C.
  std::filesystem::create_directories(path.parent_path());
  const std::string name = StartOnFolderOf(path);
  db::DbInit();
  dos::File f;
  // A failed ASSERT_TRUE returns from this function only; the caller goes on.
  ASSERT_TRUE(db::DbCreate(f, name)) << hostPath;
  db::DbClose(f);
  db::DbShutdown();
}

bool EditRecord(const std::string& hostPath, const std::string& type, std::uint16_t recordLength,
                const std::string& key,
                const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  const std::filesystem::path path(hostPath);
  if (!std::filesystem::is_regular_file(path)) return false;
  const std::string name = StartOnFolderOf(path);
  db::DbInit();
  dos::File f;
  if (!db::DbOpen(f, name)) return false;
  db::RecordTypeDesc desc;
  db::DbOpenType(f, desc, type, recordLength);
  std::vector<std::uint8_t> rec(recordLength);
  // The read depends on the find before it, which selects the record through key tree 1.
  bool done = db::DbFind(f, desc, 1, key) && db::DbRead(f, desc, rec);
  if (done) {
    edit(rec);
    done = db::DbWrite(f, desc, rec);
  }
  db::DbCloseType(desc);
  // DbClose stands first so that it runs even when the edit failed.
  done = db::DbClose(f) && done;
  db::DbShutdown();
  return done;
}

}  // namespace e2e
