// What the record-access modules of the package database have in common: the
// database handle with its count of outstanding opens, the module's state (record
// buffer, previous image, Status, descriptor), and the operations every module
// performs the same way: Clear (to the module's cleared record), Open, Close, Find,
// ReadFound, Add and Write. Each record type's module (accounts.h, balance_structure.h,
// ...) adds only its layout and what differs: its cleared record, MakeKey, how a chart
// line becomes a record (TakeLine) and its stored fields (Describe); the loaders that
// run TakeLine are one table in loaders.cpp.
//
// Accounts, BookingCodes, TaxCodes and Parameters share one handle; BalanceStructure
// and VatRates each have their own. All handles open the database named by
// settings::state.DatabaseName in the current directory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "database/engine.h"
#include "platform/dos.h"

namespace charts {

struct DatabaseHandle {
  dos::File file;
  std::uint16_t OpenCount = 0;
};

// The handle shared by Accounts, BookingCodes, TaxCodes and Parameters.
DatabaseHandle& SharedDatabase();

// Opens the database when no open is outstanding (creating it when it does not
// exist), counts the open, and attaches the record type to a fresh descriptor even
// when the database could not be opened. Returns the module's Status.
std::uint8_t OpenModule(DatabaseHandle& h, db::RecordTypeDesc& desc, std::string_view typeName,
                        std::uint16_t recordLength);
// Gives back the descriptor and closes the database when this was the last open.
// A close without an outstanding open (after a failed open) closes nothing.
std::uint8_t CloseModule(DatabaseHandle& h, db::RecordTypeDesc& desc);

// The engine operations of the modules. Each reports the module's new Status; a
// module whose database is not open fails without asking the engine.
// Finds the record's key in key tree 1 and reads the record when it is there.
std::uint8_t FindRecord(DatabaseHandle& h, db::RecordTypeDesc& desc, std::span<std::uint8_t> rec);
// Reads the current record; `status` is kept when the read fails.
std::uint8_t ReadFoundRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                             std::span<std::uint8_t> rec, std::uint8_t status);
// Allocates a new record and enters the record's key into key tree 1 for it, as one
// unit (db::DbBeginUnit).
std::uint8_t AddRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                       std::span<const std::uint8_t> rec);
// Stores the record buffer into the current record.
// A module's record operation of several of these calls runs them inside one unit:
// the load loop's store of a line, Accounts' write with its second key, Parameters'
// removal and the installer's replacement of the parameter record.
std::uint8_t WriteRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                         std::span<const std::uint8_t> rec);

// The state every record-access module has. A module's own state derives from it and
// adds the fields of the line that its keys are built from.
template <std::uint16_t Length>
struct Module {
  static constexpr std::uint16_t kRecordLength = Length;
  using Record = std::array<std::uint8_t, Length>;

  Module(std::string_view name, DatabaseHandle* handle) : typeName(name), database(handle) {}

  std::string_view typeName;  // the record type, "KT", "BI", ...
  DatabaseHandle* database;   // the shared handle or the module's own
  Record record{};            // the record in its stored layout, key 1 first
  Record previous{};          // taken at the end of Clear and Find
  std::uint8_t Status = 1;    // 0 done or found, 1 failed or not found
  db::RecordTypeDesc desc;    // allocated at every Open, given back at every Close
};

// Sets the record buffer to the module's cleared record (charts::ClearedRecord) and
// takes the previous image.
template <std::uint16_t L>
void Clear(Module<L>& m, const typename Module<L>::Record& cleared) {
  m.record = cleared;
  m.previous = cleared;
}

// The operations every module performs the same way; each leaves its result in
// Status.
template <std::uint16_t L>
void Open(Module<L>& m) {
  m.Status = OpenModule(*m.database, m.desc, m.typeName, L);
}
template <std::uint16_t L>
void Close(Module<L>& m) {
  m.Status = CloseModule(*m.database, m.desc);
}
// Finds the record's key in key tree 1 and reads the record; then takes the previous
// image.
template <std::uint16_t L>
void Find(Module<L>& m) {
  m.Status = FindRecord(*m.database, m.desc, m.record);
  m.previous = m.record;
}
// Reads the current record; Status is kept when the read fails.
template <std::uint16_t L>
void ReadFound(Module<L>& m) {
  m.Status = ReadFoundRecord(*m.database, m.desc, m.record, m.Status);
}
// Allocates a new record and enters the record's key into key tree 1 for it.
template <std::uint16_t L>
void Add(Module<L>& m) {
  m.Status = AddRecord(*m.database, m.desc, m.record);
}
// Stores the record buffer into the current record.
template <std::uint16_t L>
void Write(Module<L>& m) {
  m.Status = WriteRecord(*m.database, m.desc, m.record);
}

}  // namespace charts
