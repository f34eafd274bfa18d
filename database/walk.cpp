#include "database/walk.h"

#include "database/internal.h"
#include "database/real48.h"

namespace db {

bool NodeEntriesReadable(std::int64_t block, const Block& buf, const WalkReport& report,
                         std::size_t& end) {
  const std::string where = "block " + std::to_string(block);
  if (!NodeValid(buf)) {
    report(where + ": not a valid node (type, entry count or positions)");
    return false;
  }
  const bool inner = IsInner(buf);
  const int n = EntryCount(buf);
  end = EntriesStart(n);
  for (int i = 1; i <= n; ++i) {
    const std::size_t position = EntryPosition(buf, i);
    if (position - 1 != end) {
      report(where + " entry " + std::to_string(i) + ": not packed after the entry before");
      return false;
    }
    end += EntryFootprint(inner, buf[position - 1]) - 2;
  }
  if (end > kBlockSize) {
    report(where + ": entries run past the block");
    return false;
  }
  return true;
}

void ReportKeyOrder(std::int64_t block, const Block& buf, const WalkReport& report) {
  const int n = EntryCount(buf);
  for (int i = 1; i < n; ++i) {
    if (CompareKeys(EntryKey(buf, i), EntryKey(buf, i + 1)) >= 0) {
      report("block " + std::to_string(block) + " entry " + std::to_string(i + 1) +
             ": key out of order");
    }
  }
}

bool BeforeListEnd(const Block& buf, Slot slot) {
  for (std::size_t position = kSlotsOffset; position < slot.offset;) {
    const auto length = static_cast<std::int16_t>(GetWord(buf, position));
    if (length == 0) return false;
    position += 2 + std::size_t(length < 0 ? -int{length} : int{length});
  }
  return true;
}

bool LoadSlotAt(dos::File& f, std::int64_t fileBlocks, Address a, Block& buf, Slot& slot,
                const std::string& what, const WalkReport& report) {
  if (a.thousandths <= 0 || BlockOf(a) >= fileBlocks) {
    report(what + ": address " + AddressText(a) + " outside the file");
    return false;
  }
  const bool read = f.ReadRecordAt(BlockOf(a), buf);
  if (dos::IoResult() != 0 || !read || BlockType(buf) != kDataBlock) {
    report(what + ": address " + AddressText(a) + " is not in a data block");
    return false;
  }
  if (!SlotOffset(buf, a, slot) || slot.length == 0) {
    report(what + ": no slot " + AddressText(a));
    return false;
  }
  if (!BeforeListEnd(buf, slot)) {
    report(what + ": slot " + AddressText(a) + " lies past the end of the slot list");
    return false;
  }
  return true;
}

}  // namespace db
