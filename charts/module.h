// What the record-access modules of the package database have in common: the
// database handle with its count of outstanding opens, and the operations every
// module performs the same way on its own descriptor and record buffer.
//
// Accounts, BookingCodes, TaxCodes and Parameters share one handle; BalanceStructure
// and VatRates each have their own. All handles open the database named by
// settings::state.DatabaseName in the current directory.
#pragma once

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
// Allocates a new record and enters the record's key into key tree 1 for it.
std::uint8_t AddRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                       std::span<const std::uint8_t> rec);
// Stores the record buffer into the current record.
std::uint8_t WriteRecord(DatabaseHandle& h, db::RecordTypeDesc& desc,
                         std::span<const std::uint8_t> rec);

}  // namespace charts
