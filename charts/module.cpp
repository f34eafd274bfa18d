#include "charts/module.h"

#include <string>

#include "format/settings.h"

namespace charts {
namespace {

struct ChartsState {
  DatabaseHandle shared;
};

ChartsState state;

}  // namespace

DatabaseHandle& SharedDatabase() {
  return state.shared;
}

std::uint8_t OpenModule(DatabaseHandle& h, db::RecordTypeDesc& desc, std::string_view typeName,
                        std::uint16_t recordLength) {
  std::uint8_t status = 1;
  if (h.OpenCount != 0) {
    ++h.OpenCount;
    status = 0;
  } else {
    const std::string& name = settings::state.DatabaseName;
    if (db::DbOpen(h.file, name) || db::DbCreate(h.file, name)) {
      ++h.OpenCount;
      status = 0;
    }
  }
  db::DbOpenType(h.file, desc, typeName, recordLength);
  return status;
}

std::uint8_t CloseModule(DatabaseHandle& h, db::RecordTypeDesc& desc) {
  // Without the guard a close after a failed open would wrap the count around, and
  // every later open would believe the database already open.
  if (h.OpenCount > 0) --h.OpenCount;
  db::DbCloseType(desc);
  if (h.OpenCount == 0 && h.file.IsOpen() && !db::DbClose(h.file)) return 1;
  return 0;
}

std::uint8_t FindRecord(DatabaseHandle& h, db::RecordTypeDesc& desc, std::span<std::uint8_t> rec) {
  if (!h.file.IsOpen()) return 1;
  if (!db::DbFind(h.file, desc, 1, db::RecordKey(rec))) return 1;
  return ReadFoundRecord(h, desc, rec, 1);
}

std::uint8_t ReadFoundRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                             std::span<std::uint8_t> rec, std::uint8_t status) {
  if (!h.file.IsOpen()) return status;
  return db::DbRead(h.file, desc, rec) ? 0 : status;
}

std::uint8_t AddRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                       std::span<const std::uint8_t> rec) {
  if (!h.file.IsOpen()) return 1;
  db::DbBeginUnit();
  std::uint8_t status = 1;
  if (db::DbAllocate(h.file, desc)) {
    if (db::DbInsertKey(h.file, desc, 1, db::RecordKey(rec), desc.positions[0])) {
      status = 0;
    } else {
      // A record that no key reaches would stay in the file for good: give it back.
      db::DbDelete(h.file, desc);
    }
  }
  db::DbEndUnit();
  return status;
}

std::uint8_t WriteRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                         std::span<const std::uint8_t> rec) {
  if (!h.file.IsOpen()) return 1;
  return db::DbWrite(h.file, desc, rec) ? 0 : 1;
}

}  // namespace charts
