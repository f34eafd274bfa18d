// The pieces that the structural check and the bounded scan share when they read a
// tree node or a data block's slot: each gate reports what it finds in the checker's
// words through `report`, so that both say a fault alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "database/block.h"
#include "database/engine.h"
#include "database/node.h"
#include "platform/dos.h"

namespace db {

using WalkReport = std::function<void(std::string finding)>;

// Whether the node's entries can be read: a valid node whose entries follow one another
// without gaps and end inside the block. `end` receives where its entries end.
bool NodeEntriesReadable(std::int64_t block, const Block& buf, const WalkReport& report,
                         std::size_t& end);

// Reports each entry whose key is not above the key before it.
void ReportKeyOrder(std::int64_t block, const Block& buf, const WalkReport& report);

// Whether no zero length word comes before the slot: one ends the slot list, since the
// engine claims its next slot there.
bool BeforeListEnd(const Block& buf, Slot slot);

// The slot at a in a data block of the file (of `fileBlocks` blocks), read into buf;
// false, with a finding on `what`, when there is none.
bool LoadSlotAt(dos::File& f, std::int64_t fileBlocks, Address a, Block& buf, Slot& slot,
                const std::string& what, const WalkReport& report);

}  // namespace db
