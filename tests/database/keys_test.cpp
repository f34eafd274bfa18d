// Key trees: node layout, splits, search positions, duplicate chains, deletion with
// successor, merge and rotation.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "database/check.h"
#include "fixture.h"

namespace db_test {
namespace {

using db::AddressOf;

// 15-character keys: a leaf holds exactly 20 of them (20 * 24 bytes of 493).
std::string Key15(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "key-%03d-abcdefg", i);
  return text;
}

class KeysTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    db::DbOpenType(file_, desc_, "KT", 40);
  }
  // Enters key -> a made-up address without a record behind it.
  bool Insert(const std::string& key, db::Address a) {
    return db::DbInsertKey(file_, desc_, 1, key, a);
  }
  std::int64_t Root() { return db::BlockOf(desc_.cursors.front().root); }
  db::RecordTypeDesc desc_;
};

TEST_F(KeysTest, FirstEntryOfAnEmptyTree) {
  ASSERT_TRUE(Insert("ABC", AddressOf(17, 3)));
  const db::Block b = ReadBlockBytes(Root());
  EXPECT_EQ(b[6], 'B');
  EXPECT_EQ(Count(b), 1);
  EXPECT_EQ(b[19] | (b[20] << 8), 22);  // position word: offset 21 + 1
  EXPECT_EQ(b[21], 3);
  EXPECT_EQ(std::string(b.begin() + 22, b.begin() + 25), "ABC");
  EXPECT_EQ(db::GetAddress(b, 25), AddressOf(17, 3));
  EXPECT_EQ(Free(b), 484 - 3);
}

// 20 full entries and a 21st after entry 10: the median is entry 11, the root keeps
// its block as an inner node over two new blocks.
TEST_F(KeysTest, LeafSplitAndRootSplit) {
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(Insert(Key15(2 * i), AddressOf(100 + i)));
  const std::int64_t root = Root();
  EXPECT_EQ(Count(ReadBlockBytes(root)), 20);
  ASSERT_TRUE(Insert(Key15(21), AddressOf(999)));  // between entries 10 and 11
  EXPECT_EQ(Root(), root);
  const db::Block top = ReadBlockBytes(root);
  ASSERT_EQ(top[6], 'K');
  ASSERT_EQ(Count(top), 1);
  EXPECT_EQ(db::EntryKey(top, 1), Key15(22));
  EXPECT_EQ(db::EntryValue(top, 1), AddressOf(111));
  EXPECT_EQ(Free(top), 512 - 21 - (1 + 15 + 12));
  const db::Block left = ReadBlockBytes(db::BlockOf(db::LeftmostChild(top)));
  const db::Block right = ReadBlockBytes(db::BlockOf(db::EntryChild(top, 1)));
  ASSERT_EQ(Count(left), 11);
  ASSERT_EQ(Count(right), 9);
  EXPECT_EQ(db::EntryKey(left, 11), Key15(21));
  EXPECT_EQ(db::EntryKey(right, 1), Key15(24));
  EXPECT_EQ(Free(left), 512 - 19 - 11 * 24);
  // Every key is still found, the one that went up included.
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(db::DbFind(file_, desc_, 1, Key15(2 * i))) << i;
    EXPECT_EQ(desc_.positions[0], AddressOf(100 + i));
  }
}

// Where the 21st key lands decides the median: by count, the new key kept out of it.
TEST_F(KeysTest, TheMedianOfASplitFollowsWhereTheNewKeyLands) {
  struct Case {
    int after;  // the new key goes between entries `after` and `after` + 1 of 20
    int left, right;
  };
  const Case cases[] = {
      {.after = 0, .left = 10, .right = 10},   // first: an old entry goes up, ten a side
      {.after = 9, .left = 10, .right = 10},   // just below the middle
      {.after = 10, .left = 11, .right = 9},   // at the middle: the new key stays left
      {.after = 11, .left = 12, .right = 8},   // just above: the entry after it goes up
      {.after = 15, .left = 10, .right = 10},  // above the middle
      {.after = 20, .left = 10, .right = 10},  // last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    db::RecordTypeDesc desc;
    db::DbOpenType(file_, desc, "M" + std::to_string(c.after), 40);
    for (int i = 1; i <= 20; ++i)
      ASSERT_TRUE(db::DbInsertKey(file_, desc, 1, Key15(2 * i), AddressOf(100 + i)));
    ASSERT_TRUE(db::DbInsertKey(file_, desc, 1, Key15(2 * c.after + 1), AddressOf(999)));
    const db::Block top = ReadBlockBytes(db::BlockOf(desc.cursors.front().root));
    ASSERT_EQ(top[6], 'K');
    EXPECT_EQ(Count(ReadBlockBytes(db::BlockOf(db::LeftmostChild(top)))), c.left);
    EXPECT_EQ(Count(ReadBlockBytes(db::BlockOf(db::EntryChild(top, 1)))), c.right);
    db::DbCloseType(desc);
  }
}

// 17 keys of 20 characters fill a leaf to its last byte (19 + 17 * 29 = 512): it holds
// them without a split, and the 18th splits it.
TEST_F(KeysTest, ALeafFilledToItsLastByteDoesNotSplit) {
  const auto key = [](int i) { return Key15(i) + "hijkl"; };
  for (int i = 1; i <= 17; ++i) ASSERT_TRUE(Insert(key(i), AddressOf(100 + i)));
  const db::Block full = ReadBlockBytes(Root());
  EXPECT_EQ(full[6], 'B');
  EXPECT_EQ(Count(full), 17);
  EXPECT_EQ(Free(full), 0);
  ASSERT_TRUE(Insert(key(18), AddressOf(118)));
  EXPECT_EQ(ReadBlockBytes(Root())[6], 'K');
}

TEST_F(KeysTest, SearchPositionsAtTheEnds) {
  for (int i = 1; i <= 30; ++i) ASSERT_TRUE(Insert(Key15(2 * i), AddressOf(100 + i)));
  const db::KeyCursor& x = desc_.cursors.front();
  EXPECT_FALSE(db::DbFind(file_, desc_, 1, "a"));  // below every key? '-' < 'a'
  EXPECT_FALSE(db::DbFind(file_, desc_, 1, "A"));
  EXPECT_EQ(x.entryIndex, 0);
  EXPECT_FALSE(db::DbFind(file_, desc_, 1, "zzz"));
  const db::Block last = ReadBlockBytes(db::BlockOf(x.current));
  EXPECT_EQ(last[6], 'B');
  EXPECT_EQ(x.entryIndex, Count(last));
  // In key order from the start, and the end gives an empty key.
  std::string key;
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(db::DbFindNext(file_, desc_, 1, key)) << i;
    EXPECT_EQ(key, Key15(2 * i));
  }
  EXPECT_FALSE(db::DbFindNext(file_, desc_, 1, key));
  EXPECT_EQ(key, "");
}

// A, B, C under one key: the entry points to chain (C, -slot2), (B, A).
TEST_F(KeysTest, DuplicateChainNewestFirst) {
  const db::Address a = AddressOf(50, 1), b = AddressOf(51, 2), c = AddressOf(52, 3);
  ASSERT_TRUE(Insert("K", a));
  ASSERT_TRUE(Insert("K", b));
  ASSERT_TRUE(Insert("K", c));
  ASSERT_TRUE(Insert("L", AddressOf(60)));
  const db::Block node = ReadBlockBytes(Root());
  const db::Address head = db::EntryValue(node, 1);
  ASSERT_LT(head.thousandths, 0);
  db::Address first, second, first2, second2;
  ASSERT_TRUE(db::ReadChainSlot(file_, db::Negated(head), first, second));
  EXPECT_EQ(first, c);
  ASSERT_LT(second.thousandths, 0);
  ASSERT_TRUE(db::ReadChainSlot(file_, db::Negated(second), first2, second2));
  EXPECT_EQ(first2, b);
  EXPECT_EQ(second2, a);

  ASSERT_TRUE(db::DbFind(file_, desc_, 1, "K"));
  EXPECT_EQ(desc_.positions[0], c);
  std::string key = "K";
  for (db::Address expected : {b, a}) {
    ASSERT_TRUE(db::DbFindNext(file_, desc_, 1, key));
    EXPECT_EQ(key, "K");
    EXPECT_EQ(desc_.positions[0], expected);
  }
  ASSERT_TRUE(db::DbFindNext(file_, desc_, 1, key));
  EXPECT_EQ(key, "L");

  // Deleting B leaves one slot (C, A); deleting C leaves the entry pointing to A.
  desc_.positions[0] = b;
  ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, "K"));
  const db::Address head2 = db::EntryValue(ReadBlockBytes(Root()), 1);
  ASSERT_TRUE(db::ReadChainSlot(file_, db::Negated(head2), first, second));
  EXPECT_EQ(first, c);
  EXPECT_EQ(second, a);
  desc_.positions[0] = c;
  ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, "K"));
  EXPECT_EQ(db::EntryValue(ReadBlockBytes(Root()), 1), a);
  // A record that is not under the key is not removed.
  desc_.positions[0] = b;
  EXPECT_FALSE(db::DbDeleteKey(file_, desc_, 1, "K"));
  EXPECT_FALSE(db::DbDeleteKey(file_, desc_, 1, "nokey"));
}

// Chains of one to five records under one key each, one record taken out per key: the
// newest (the first slot's first), a middle one (a later slot's first, unlinked from the
// slot before) or the oldest (the last slot's second). Before, every record is found by
// key and address; after, the one taken out is not and the others step in order.
TEST_F(KeysTest, EveryRecordOfAChainIsFoundAndTakenOutAlone) {
  std::vector<std::pair<std::string, std::vector<db::Address>>> left;  // key, newest first
  for (int n = 1; n <= 5; ++n) {
    for (int gone = 0; gone < n; ++gone) {
      const std::string key = "K" + std::to_string(n) + std::to_string(gone);
      std::vector<db::Address> records;
      for (int i = 0; i < n; ++i) {
        records.insert(records.begin(), AddressOf(100 + 10 * n + i, gone + 1));
        ASSERT_TRUE(Insert(key, records.front()));
      }
      for (const db::Address r : records) {
        std::string found = key;
        desc_.positions[0] = r;
        EXPECT_TRUE(db::DbFindDuplicate(file_, desc_, 1, found)) << key;
      }
      desc_.positions[0] = records[static_cast<std::size_t>(gone)];
      ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, key)) << key;
      std::string missing = key;
      EXPECT_FALSE(db::DbFindDuplicate(file_, desc_, 1, missing)) << key;
      records.erase(records.begin() + gone);
      left.emplace_back(key, records);
    }
  }
  for (const auto& [key, records] : left) {
    SCOPED_TRACE(key);
    std::vector<db::Address> stepped;
    std::string at = key;
    if (db::DbFind(file_, desc_, 1, key)) stepped.push_back(desc_.positions[0]);
    while (stepped.size() < records.size() && db::DbFindNext(file_, desc_, 1, at) && at == key) {
      stepped.push_back(desc_.positions[0]);
    }
    EXPECT_EQ(stepped, records);
  }
  for (const std::string& line : db::CheckDatabase(file_).findings) {
    // The made-up addresses have no records behind them; the tree itself must be sound.
    if (line.find(" record ") == std::string::npos) ADD_FAILURE() << line;
  }
}

TEST_F(KeysTest, FindDuplicateBlanksAKeyWithoutTheRecord) {
  ASSERT_TRUE(Insert("K", AddressOf(50, 1)));
  ASSERT_TRUE(Insert("K", AddressOf(51, 1)));
  std::string key = "K";
  desc_.positions[0] = AddressOf(50, 1);
  EXPECT_TRUE(db::DbFindDuplicate(file_, desc_, 1, key));
  EXPECT_EQ(key, "K");
  desc_.positions[0] = AddressOf(70);
  EXPECT_FALSE(db::DbFindDuplicate(file_, desc_, 1, key));
  EXPECT_EQ(key, " ");
  EXPECT_EQ(desc_.positions[0], AddressOf(70));
}

// Deleting the root's only separator: its successor takes its place, the leaf it
// came from is rebalanced, the halves merge and the root is a leaf again.
TEST_F(KeysTest, DeleteInnerEntryMergesBack) {
  for (int i = 1; i <= 21; ++i) ASSERT_TRUE(Insert(Key15(i), AddressOf(100 + i)));
  const std::int64_t root = Root();
  const db::Block top = ReadBlockBytes(root);
  ASSERT_EQ(top[6], 'K');
  const std::string separator = db::EntryKey(top, 1);
  const std::int64_t leftBlock = db::BlockOf(db::LeftmostChild(top));
  const std::int64_t rightBlock = db::BlockOf(db::EntryChild(top, 1));
  ASSERT_TRUE(db::DbFind(file_, desc_, 1, separator));
  ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, separator));
  const db::Block leaf = ReadBlockBytes(root);
  EXPECT_EQ(leaf[6], 'B');
  EXPECT_EQ(Count(leaf), 20);
  // Both halves went onto the free-block stack, the right one first.
  const db::Block head = ReadBlockBytes(1);
  EXPECT_EQ(Free(head), 497 - 12);
  EXPECT_EQ(db::GetAddress(head, 15), AddressOf(rightBlock));
  EXPECT_EQ(db::GetAddress(head, 21), AddressOf(leftBlock));
  EXPECT_EQ(ReadBlockBytes(leftBlock)[6], 'I');
  EXPECT_FALSE(db::DbFind(file_, desc_, 1, separator));
}

// A non-root leaf left with 257 free bytes is rebalanced (here: merged into its
// sibling, the root becoming a leaf); with 256 it is left as it is.
TEST_F(KeysTest, RebalanceThreshold) {
  struct Case {
    std::vector<int> rightLengths;  // key lengths left in the right leaf
    bool merged;
  } cases[] = {
      {{50, 50, 50, 50}, true},   // 4 * 59 bytes: 512 - 19 - 236 = 257 free
      {{50, 50, 50, 51}, false},  // 237 bytes: 256 free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merged);
    Recreate();
    db::DbOpenType(file_, desc_, "KT", 40);
    ASSERT_TRUE(Insert("a", AddressOf(10)));
    const db::Address root = desc_.cursors.front().root;
    db::Node left{'B', {}, {{"a", AddressOf(10), {}}}};
    db::Node right{'B', {}, {{"c", AddressOf(11), {}}}};
    for (std::size_t i = 0; i < c.rightLengths.size(); ++i) {
      right.entries.push_back({std::string(std::size_t(c.rightLengths[i]), char('d' + i)),
                               AddressOf(12 + std::int64_t(i)),
                               {}});
    }
    const db::Address leftBlock = AddressOf(Blocks()), rightBlock = AddressOf(Blocks() + 1);
    db::Node top{'K', leftBlock, {{"b", AddressOf(20), rightBlock}}};
    db::Block buf;
    db::EncodeNode(left, buf);
    ASSERT_TRUE(db::WriteBlock(file_, leftBlock, buf));
    db::EncodeNode(right, buf);
    ASSERT_TRUE(db::WriteBlock(file_, rightBlock, buf));
    db::EncodeNode(top, buf);
    ASSERT_TRUE(db::WriteBlock(file_, root, buf));
    desc_.positions[0] = AddressOf(11);
    ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, "c"));
    const db::Block after = ReadBlockBytes(db::BlockOf(root));
    EXPECT_EQ(after[6], c.merged ? 'B' : 'K');
    if (!c.merged) {
      EXPECT_EQ(Free(ReadBlockBytes(db::BlockOf(rightBlock))), 256);
    }
  }
}

// Deleting an inner entry whose successor leaf is empty (as very long keys can leave
// one): the successor comes from the lowest node above that leaf that has entries.
TEST_F(KeysTest, SuccessorAboveAnEmptyLeaf) {
  ASSERT_TRUE(Insert("a", AddressOf(10)));
  const db::Address root = desc_.cursors.front().root;
  const std::int64_t first = Blocks();
  auto block = [first](int i) { return AddressOf(first + i); };
  // root: A "m" B;  A: A1 "c" A2;  B: E(empty) "p" F
  const std::vector<std::pair<db::Address, db::Node>> nodes = {
      {root, {'K', block(0), {{"m", AddressOf(11), block(1)}}}},
      {block(0), {'K', block(2), {{"c", AddressOf(12), block(3)}}}},
      {block(1), {'K', block(4), {{"p", AddressOf(13), block(5)}}}},
      {block(2), {'B', {}, {{"a", AddressOf(10), {}}}}},
      {block(3), {'B', {}, {{"d", AddressOf(14), {}}}}},
      {block(4), {'B', {}, {}}},
      {block(5), {'B', {}, {{"q", AddressOf(15), {}}}}},
  };
  for (const auto& [at, node] : nodes) {
    db::Block buf;
    db::EncodeNode(node, buf);
    ASSERT_TRUE(db::WriteBlock(file_, at, buf));
  }
  desc_.positions[0] = AddressOf(11);
  ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, "m"));
  const db::CheckReport report = db::CheckDatabase(file_);
  for (const std::string& line : report.findings) {
    // The made-up addresses have no records behind them; the tree itself must be sound.
    if (line.find(" record ") == std::string::npos) ADD_FAILURE() << line;
  }
  std::string key;
  std::string order;
  while (db::DbFindNext(file_, desc_, 1, key)) order += key;
  EXPECT_EQ(order, "acdpq");
}

// Two keys of 255 characters do not fit in one leaf; the split by bytes leaves one of
// the new leaves empty. When the root's one entry then goes, the root is an inner
// node without entries and hands its place to its only child: a leaf again.
TEST_F(KeysTest, AnEmptiedInnerRootTakesOverItsOnlyChild) {
  const std::string a(255, 'a'), b(255, 'b');
  ASSERT_TRUE(Insert(b, AddressOf(20)));
  ASSERT_TRUE(Insert(a, AddressOf(21)));
  const std::int64_t root = Root();
  const db::Block top = ReadBlockBytes(root);
  ASSERT_EQ(top[6], 'K');
  ASSERT_EQ(Count(top), 1);
  const std::int64_t left = db::BlockOf(db::LeftmostChild(top));
  const std::int64_t right = db::BlockOf(db::EntryChild(top, 1));
  ASSERT_EQ(Count(ReadBlockBytes(right)), 0) << "the split left the right leaf empty";
  desc_.positions[0] = db::EntryValue(top, 1);
  ASSERT_TRUE(db::DbDeleteKey(file_, desc_, 1, db::EntryKey(top, 1)));
  const db::Block after = ReadBlockBytes(root);
  EXPECT_EQ(after[6], 'B');
  ASSERT_EQ(Count(after), 1);
  EXPECT_EQ(db::EntryKey(after, 1), a);
  EXPECT_EQ(ReadBlockBytes(left)[6], 'I');
  EXPECT_EQ(ReadBlockBytes(right)[6], 'I');
  ASSERT_TRUE(db::DbFind(file_, desc_, 1, a));
  EXPECT_EQ(desc_.positions[0], AddressOf(21));
  for (const std::string& line : db::CheckDatabase(file_).findings) {
    // The made-up addresses have no records behind them; the tree itself must be sound.
    if (line.find(" record ") == std::string::npos) ADD_FAILURE() << line;
  }
}

// A long key after a node of short keys: a split by count would leave a half too big,
// so the split is made where the bytes divide.
TEST_F(KeysTest, SplitsKeepLongKeysInBounds) {
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(Insert(std::string(1, char('A' + i)), AddressOf(10 + i)));
  for (int i = 0; i < 6; ++i) {
    const std::string longKey = std::string(1, char('A' + i)) + std::string(250, char('a' + i));
    ASSERT_TRUE(Insert(longKey, AddressOf(200 + i))) << i;
  }
  for (int i = 0; i < 6; ++i) {
    const std::string longKey = std::string(1, char('A' + i)) + std::string(250, char('a' + i));
    ASSERT_TRUE(db::DbFind(file_, desc_, 1, longKey)) << i;
    EXPECT_EQ(desc_.positions[0], AddressOf(200 + i));
  }
}

}  // namespace
}  // namespace db_test
