// Arbitrary bytes as the journal beside a small valid database: opening the database
// (which rolls back what the journal holds), the journal check and the structural
// check must not crash, hang or write outside the file. A journal that does not belong
// to the database ends the program by design, and then both files must be as they
// were (checked here). Patched template journals are resealed (first byte: bit 1) with
// the check sums of header and entries that fit, so that the patches reach the binding
// and the rollback, and (bit 2) bound to the database as it is, as a forger with the
// file at hand could do.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "database/check.h"
#include "database/engine.h"
#include "database/journal.h"
#include "database/mend.h"
#include "platform/headless.h"
#include "platform/runtime.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Directory() {
  static const testsupport::TempDir dir;
  return dir.path();
}

using testsupport::ReadHostFile, testsupport::WriteFile;

struct Template {
  std::string database;  // as it was before the change
  std::string journal;   // of the change, as it stood before the first block was written
};

// A database of some records and the journal of one more record's unit, caught just
// before the unit wrote its first block into the file.
const Template& Templates() {
  static const Template t = [] {
    Template made;
    headless::Start(testsupport::MachineOn(Directory()));
    db::DbInit();
    fs::remove(Directory() / "VOKFB");
    dos::File f;
    db::DbCreate(f, "VOKFB");
    db::RecordTypeDesc kt;
    db::DbOpenType(f, kt, "KT", 30);
    auto add = [&](int i) {
      const std::vector<std::uint8_t> rec(30, std::uint8_t(i));
      const std::string key = std::to_string(1000 + i * 7);
      db::DbBeginUnit();
      db::DbAllocate(f, kt);
      db::DbInsertKey(f, kt, 1, key, kt.positions[0]);
      db::DbWrite(f, kt, rec);
      db::DbEndUnit();
    };
    for (int i = 0; i < 40; ++i) add(i);
    made.database = ReadHostFile(Directory() / "VOKFB");
    headless::SetFileChangeObserver([&made](const headless::FileChange& change) {
      if (made.journal.empty() && change.file == "VOKFB") {
        made.journal = ReadHostFile(Directory() / "VOKFB.JNL");
      }
    });
    add(40);
    headless::SetFileChangeObserver(nullptr);
    db::DbCloseType(kt);
    db::DbClose(f);
    db::DbShutdown();
    return made;
  }();
  return t;
}

// Odd first byte: the template journal with (offset high, offset low, value) patches;
// otherwise the input itself.
std::string JournalBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || (data[0] & 1) == 0) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  std::string bytes = Templates().journal;
  for (std::size_t i = 1; i + 2 < size && !bytes.empty(); i += 3) {
    const std::size_t offset = (std::size_t(data[i]) << 8 | data[i + 1]) % bytes.size();
    bytes[offset] = char(data[i + 2]);
  }
  if ((data[0] & 2) != 0) {
    std::vector<std::uint8_t> sealed(bytes.begin(), bytes.end());
    db::SealJournal(sealed, (data[0] & 4) != 0, "VOKFB");
    bytes.assign(sealed.begin(), sealed.end());
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const Template& t = Templates();
  WriteFile(Directory() / "VOKFB", t.database);
  headless::Start(testsupport::MachineOn(Directory()));
  const std::string journal = JournalBytes(data, size);
  WriteFile(Directory() / "VOKFB.JNL", journal);
  headless::ThrowOnHalt();
  db::CheckJournal("VOKFB");
  db::DbInit();
  // A journal whose owner still runs ends the program at once, as in vokdb, instead of
  // the designed wait for the owner, which no key ends here.
  db::DontWaitForRunningChanges();
  try {
    dos::File f;
    if (db::DbOpen(f, "VOKFB")) db::DbClose(f);
  } catch (const headless::Halted& halted) {
    // Refused: neither file touched.
    if (halted.exitCode == runtime::kRunError &&
        (ReadHostFile(Directory() / "VOKFB") != t.database ||
         ReadHostFile(Directory() / "VOKFB.JNL") != journal)) {
      std::abort();
    }
  }
  db::DbShutdown();
  dos::File f;
  if (f.Reset("VOKFB", 512, true)) db::CheckDatabase(f);
  return 0;
}
