// The replay of the stress workers' reports and the check of the file against them.
#include "stress_check.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "database/check.h"
#include "database/engine.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "stress_record.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace stress {

std::string ReadReport(const std::filesystem::path& dir, int id) {
  return testsupport::ReadHostFile(dir / ("report-" + std::to_string(id)));
}

// Lines are replayed in the order written, so a later line for a key replaces the earlier one.
// Each worker owns its own keys, so the order in which the workers are replayed does not matter.
Reports Replay(const std::filesystem::path& dir, int workers) {
  Reports r;
  for (int id = 0; id < workers; ++id) {
    std::istringstream lines(ReadReport(dir, id));
    std::string kind, key;
    bool ended = false;
    std::string begun;  // the last intent line not yet done
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::uint32_t version = 0;
      fields >> kind;
      // The two characters of "I " are cut off, so "I W W03-000017 5" is kept as "W W03-000017 5",
      // in the form of a completion line. The next line that is not an intent clears it again.
      if (kind == "I") {
        begun = line.substr(2);
        continue;
      }
      // On a line without these fields, such as "END", the reads fail and key keeps its old value;
      // only A, W and D lines use it.
      fields >> key >> version;
      if (kind == "A" || kind == "W") r.records[key] = {id, version};
      if (kind == "D") r.records.erase(key);
      if (kind == "E") r.complaints.push_back("worker " + std::to_string(id) + ": " + line);
      r.changes += kind == "A" || kind == "W" || kind == "D";
      ended = ended || kind == "END";
      begun.clear();
    }
    // With version 4 reported and a write of version 5 begun, records keeps 4 and instead gets 5;
    // a begun delete gives an empty optional. Either state then passes in CheckFile.
    if (!ended && !begun.empty()) {
      std::istringstream fields(begun);
      std::uint32_t version = 0;
      fields >> kind >> key >> version;
      r.instead[key] = kind == "D" ? std::nullopt : std::optional<Stored>(Stored{id, version});
    }
    r.ended.push_back(ended);
  }
  return r;
}

// The structural check, and every reported record there as last written, and no
// other.
void CheckFile(const std::filesystem::path& dir, const Reports& reports) {
  // The machine has to run on dir before Reset can find VOKFB there by its bare name.
  headless::Start(testsupport::MachineOn(dir));
  dos::File f;
  ASSERT_TRUE(f.Reset("VOKFB", db::kBlockSize));
  const db::CheckReport check = db::CheckDatabase(f);
  for (std::size_t i = 0; i < check.findings.size() && i < 20; ++i) {
    ADD_FAILURE() << "check: " << check.findings[i];
  }
  for (const std::string& line : db::CheckJournal("VOKFB")) ADD_FAILURE() << line;
  std::vector<db::DumpedRecord> dumped;
  std::vector<std::string> findings;
  db::DumpRecords(f, stress::kStressType, dumped, findings);
  f.Close();
  std::map<std::string, std::vector<std::uint8_t>> found;
  for (const db::DumpedRecord& d : dumped) found[d.key] = d.bytes;
  // The state of a key as the file holds it, as reported, and as a killed worker's
  // unfinished change would leave it.
  auto state = [](const std::map<std::string, std::vector<std::uint8_t>>& in,
                  const std::string& key) {
    const auto it = in.find(key);
    return it == in.end() ? std::optional<std::vector<std::uint8_t>>() : it->second;
  };
  // The whole record is rebuilt from key, owner and version, so the comparison covers filler and
  // check sum too.
  auto expected = [](const std::string& key, const std::optional<Stored>& stored) {
    return stored ? std::optional(stress::Record(key, stored->owner, stored->version))
                  : std::optional<std::vector<std::uint8_t>>();
  };
  // Keys from both sides are needed: the reported ones show missing records, the found ones show
  // records that should not exist.
  std::set<std::string> keys;
  for (const auto& [key, stored] : reports.records) keys.insert(key);
  for (const auto& [key, bytes] : found) keys.insert(key);
  int wrong = 0;
  for (const std::string& key : keys) {
    const auto it = reports.records.find(key);
    const auto reported =
        expected(key, it == reports.records.end() ? std::nullopt : std::optional(it->second));
    const auto there = state(found, key);
    // Two empty optionals are equal, so an absent record matches a begun delete below.
    if (there == reported) continue;
    const auto other = reports.instead.find(key);
    if (other != reports.instead.end() && there == expected(key, other->second)) continue;
    // Every mismatch is counted, but only the first ten are printed.
    if (wrong++ < 10) {
      ADD_FAILURE() << key
                    << (!there      ? ": missing"
                        : !reported ? ": not stored"
                                    : ": not as last written");
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << reports.records.size() << " records";
}

}  // namespace stress
