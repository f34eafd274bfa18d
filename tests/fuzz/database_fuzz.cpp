// Arbitrary bytes opened as a database, or patches to a small or a large package
// database (several hundred blocks): finds, scans, reads, an insert and a delete,
// the structural check and the check of the package's keys must not crash, hang or
// read outside a buffer. A read of a block number out of range ends the program by
// design; that end is caught here.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "charts/record_keys.h"
#include "database/check.h"
#include "database/engine.h"
#include "platform/headless.h"
#include "tests/fuzz/package_template.h"

namespace {

const std::filesystem::path& Directory() {
  static const testsupport::TempDir dir;
  return dir.path();
}

void Exercise(dos::File& f, const std::string& type, std::uint16_t length) {
  db::RecordTypeDesc desc;
  db::DbOpenType(f, desc, type, length);
  std::vector<std::uint8_t> rec(length);
  for (const char* key : {"", "1000", "A", "\xFF\xFF"}) {
    if (db::DbFind(f, desc, 1, key)) db::DbRead(f, desc, rec);
  }
  std::string key;
  for (int i = 0; i < 64 && db::DbFindNext(f, desc, 1, key); ++i) db::DbRead(f, desc, rec);
  key = "A";
  db::DbFindDuplicate(f, desc, 1, key);
  // Changes on a damaged file must not crash either: add a record, then take it out.
  std::fill(rec.begin(), rec.end(), std::uint8_t{0x33});
  if (db::DbAllocate(f, desc) && db::DbInsertKey(f, desc, 1, "1007", desc.positions[0])) {
    db::DbWrite(f, desc, rec);
    if (db::DbFind(f, desc, 1, "1007") && db::DbRead(f, desc, rec) &&
        db::DbDeleteKey(f, desc, 1, "1007")) {
      db::DbDelete(f, desc);
    }
  }
  db::DbCloseType(desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 512) return 0;
  const std::string bytes = fuzztemplate::FileBytes(Directory(), data, size, true);
  testsupport::WriteFile(Directory() / "VOKFB", bytes);
  testsupport::StartMachine(testsupport::MachineOn(Directory()));
  {
    dos::File f;
    if (f.Reset("VOKFB", 512, true)) charts::CheckPackageDatabase(f);
    std::vector<db::DumpedRecord> records;
    std::vector<std::string> findings;
    if (f.IsOpen()) db::DumpRecords(f, "KT", records, findings);
  }
  db::DbInit();
  dos::File f;
  try {
    if (db::DbOpen(f, "VOKFB")) {
      Exercise(f, "KT", 268);
      Exercise(f, "TSFM", 268);
      db::DbClose(f);
    }
  } catch (const headless::Halted&) {
  }
  db::DbShutdown();
  return 0;
}
