// Space allocation and release: the free-space index, released slots, the free-block
// stack, and the protocol line for a refused free-space entry.
#include "database/check.h"
#include "fixture.h"

namespace db_test {
namespace {

using db::AddressOf;

class SpaceTest : public DatabaseTest {
 protected:
  // The free-space index key tree 1 as (free bytes, address) pairs in key order.
  std::vector<std::pair<int, db::Address>> ListedBlocks() {
    std::vector<std::pair<int, db::Address>> listed;
    db::RecordTypeDesc& space = db::Engine().freeSpace;
    db::ResetCursor(*db::GetCursor(file_, space, 1));
    std::string key;
    while (db::DbFindNext(file_, space, 1, key)) {
      listed.emplace_back(db::FreeKeyValue(key), space.positions[0]);
    }
    return listed;
  }
  // Opens a type of the given record length and adds one record with a new key.
  db::Address AddRecord(int length, const std::string& key) {
    db::RecordTypeDesc desc;
    db::DbOpenType(file_, desc, Numbered("L", length), std::uint16_t(length));
    EXPECT_TRUE(Add(desc, MakeRecord(key, std::size_t(length)))) << length;
    const db::Address a = desc.positions[0];
    db::DbCloseType(desc);
    return a;
  }
  std::string Protocol() { return ReadHostFile(HostFile("DDTPROTO.VOK")); }
};

// A free-space key is a size high byte first, written and read by one pair of accessors;
// the asymmetric sizes tell a swapped pair of bytes, the wrong lengths give 0.
TEST(FreeKeyTest, ReadAsWritten) {
  struct Case {
    std::string key;
    int size;
  } cases[] = {
      {std::string("\x01\xF7", 2), 503},    {std::string("\x00\x15", 2), 21},
      {std::string("\x12\x34", 2), 0x1234}, {std::string("\x12", 1), 0},
      {std::string("\x00\x15\x00", 3), 0},  {std::string(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::FreeKeyValue(c.key), c.size) << db::FindingKeyText(c.key);
    if (c.key.size() == db::kFreeKeyLength) {
      EXPECT_EQ(db::FreeKey(c.size), c.key);
    }
  }
}

// A block left with 21 free bytes is listed with its next slot; with 20 it is not.
TEST_F(SpaceTest, TwentyFreeBytesAreNotListed) {
  const db::Address a = AddRecord(503 - 21 - 4, "A");  // footprint 482
  EXPECT_EQ(Free(ReadBlockBytes(db::BlockOf(a))), 21);
  EXPECT_EQ(ListedBlocks(),
            (std::vector<std::pair<int, db::Address>>{{21, AddressOf(db::BlockOf(a), 1)}}));
  Recreate();
  const db::Address b = AddRecord(503 - 20 - 4, "B");
  EXPECT_EQ(Free(ReadBlockBytes(db::BlockOf(b))), 20);
  EXPECT_TRUE(ListedBlocks().empty());
}

// The second block with the same free bytes is refused by the index: one "******"
// line per run, one "########" line per refusal.
TEST_F(SpaceTest, SameFreeBytesTwiceGoToTheProtocol) {
  AddRecord(400, "A");  // footprint 404 in a new block: 99 free
  EXPECT_FALSE(fs::exists(HostFile("DDTPROTO.VOK")));
  const auto listed = ListedBlocks();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, 99);
  // Two more blocks left with 99 free bytes, claimed directly.
  const db::Address fresh = db::AllocateSpace(file_, 512);
  ASSERT_TRUE(db::ClaimSlot(file_, fresh, 404, 65000, false));
  const std::string line = "######## VERSUCH DOPPELSCHL\x9ASSEL IN FREISATZKETTE ZU SCHREIBEN\r\n";
  EXPECT_EQ(Protocol(), "****** \r\n" + line);
  const db::Address third = db::AllocateSpace(file_, 512);
  ASSERT_TRUE(db::ClaimSlot(file_, third, 404, 65000, false));
  EXPECT_EQ(Protocol(), "****** \r\n" + line + line);
  EXPECT_EQ(ListedBlocks().size(), 1u);
}

// A record whose footprint equals a released slot's takes exactly that slot; the
// block's free bytes stay.
TEST_F(SpaceTest, ReleasedSlotIsReused) {
  db::RecordTypeDesc desc;
  db::DbOpenType(file_, desc, "KT", 40);
  ASSERT_TRUE(Add(desc, MakeRecord("A", 40)));
  const db::Address a = desc.positions[0];
  ASSERT_TRUE(Add(desc, MakeRecord("B", 40)));
  const int freeBefore = Free(ReadBlockBytes(db::BlockOf(a)));
  desc.positions[0] = a;
  ASSERT_TRUE(db::DbDeleteKey(file_, desc, 1, "A"));
  ASSERT_TRUE(db::DbDelete(file_, desc));
  ASSERT_TRUE(Add(desc, MakeRecord("C", 40, 5)));
  EXPECT_EQ(desc.positions[0], a);
  EXPECT_EQ(Free(ReadBlockBytes(db::BlockOf(a))), freeBefore);
  ASSERT_TRUE(db::DbFind(file_, desc, 1, "C"));
  EXPECT_EQ(Read(desc), MakeRecord("C", 40, 5));
}

// A 96-byte record (footprint 100) when the fullest listed block has 60 free bytes:
// 50 record bytes go there, the rest is a piece of footprint 50.
TEST_F(SpaceTest, RecordSplitOverAPartlyFilledBlock) {
  const db::Address filler = AddRecord(503 - 60 - 4, "F");
  db::RecordTypeDesc desc;
  db::DbOpenType(file_, desc, "KT", 96);
  ASSERT_TRUE(Add(desc, MakeRecord("A", 96)));
  EXPECT_EQ(db::BlockOf(desc.positions[0]), db::BlockOf(filler));
  db::Block b = ReadBlockBytes(db::BlockOf(desc.positions[0]));
  db::Slot slot;
  ASSERT_TRUE(db::SlotOffset(b, desc.positions[0], slot));
  EXPECT_EQ(slot.length, -58);
  EXPECT_EQ(Free(b), 0);
  b = ReadBlockBytes(db::BlockOf(desc.positions[1]));
  ASSERT_TRUE(db::SlotOffset(b, desc.positions[1], slot));
  EXPECT_EQ(slot.length, 48);
  ASSERT_TRUE(db::DbFind(file_, desc, 1, "A"));
  EXPECT_EQ(Read(desc), MakeRecord("A", 96));
}

TEST_F(SpaceTest, ProtectedAddressesAreNotReleased) {
  const std::string before = Bytes();
  for (db::Address a : {AddressOf(3), AddressOf(4, 2), AddressOf(0)}) {
    db::Block b = ReadBlockBytes(db::BlockOf(a));
    EXPECT_TRUE(db::FreeSlot(file_, b, a));
  }
  EXPECT_EQ(Bytes().substr(512, 512), before.substr(512, 512));  // block 1 unchanged
  EXPECT_EQ(ReadBlockBytes(3)[6], 'B');
}

TEST_F(SpaceTest, NewBlockAtTheEndUntilWritten) {
  EXPECT_EQ(db::NewBlock(file_), AddressOf(6));
  EXPECT_EQ(db::NewBlock(file_), AddressOf(6));
}

// Releasing the 83rd block when block 1 holds 82 numbers: the released block becomes
// a copy of the full list, block 1 an empty list linked to it; and back again.
TEST_F(SpaceTest, FreeBlockStackContinues) {
  std::vector<db::Address> blocks;
  for (int i = 0; i < 83; ++i) {
    db::Block node;
    db::FormatEmptyNode(node, 'B');
    const db::Address a = AddressOf(Blocks());
    ASSERT_TRUE(db::WriteBlock(file_, a, node));
    blocks.push_back(a);
  }
  for (int i = 0; i < 82; ++i) {
    db::Block b = ReadBlockBytes(db::BlockOf(blocks[std::size_t(i)]));
    ASSERT_TRUE(db::FreeSlot(file_, b, blocks[std::size_t(i)]));
  }
  const db::Block full = ReadBlockBytes(1);
  EXPECT_EQ(Free(full), 497 - 82 * 6);
  db::Block last = ReadBlockBytes(db::BlockOf(blocks[82]));
  ASSERT_TRUE(db::FreeSlot(file_, last, blocks[82]));
  const db::Block head = ReadBlockBytes(1);
  EXPECT_EQ(Free(head), 497);
  EXPECT_EQ(db::GetAddress(head, 9), blocks[82]);
  const db::Block copy = ReadBlockBytes(db::BlockOf(blocks[82]));
  EXPECT_EQ(std::vector<std::uint8_t>(copy.begin() + 6, copy.end()),
            std::vector<std::uint8_t>(full.begin() + 6, full.end()));
  // Handing blocks out: first the continuation block itself, then the 82 in reverse.
  db::Engine().wholeBlockMode = true;
  EXPECT_EQ(db::NewBlock(file_), blocks[82]);
  for (int i = 81; i >= 0; --i) {
    const db::Address a = db::NewBlock(file_);
    ASSERT_EQ(a, blocks[std::size_t(i)]) << i;
    db::Block node;
    db::FormatEmptyNode(node, 'B');
    ASSERT_TRUE(db::WriteBlock(file_, a, node));
  }
  EXPECT_EQ(db::NewBlock(file_), AddressOf(Blocks()));
  db::Engine().wholeBlockMode = false;
}

}  // namespace
}  // namespace db_test
