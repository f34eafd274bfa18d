// The database file: the outcome of its file operations, a new file's fixed blocks,
// record types and their numbers, opening and creating, records in their pieces.
#include "database/check.h"
#include "fixture.h"

namespace db_test {
namespace {

using db::AddressOf;

TEST_F(DatabaseTest, IoStatusTable) {
  dos::File missing;
  EXPECT_FALSE(missing.Reset("NOFILE.DAT", 512));
  EXPECT_EQ(db::IoStatus(), 1);
  EXPECT_EQ(db::IoStatus(), 0);  // reading cleared it
  struct Case {
    int ioResult;
    std::uint8_t status;
  } cases[] = {{0, 0},   {3, 1},   {4, 243}, {5, 241},  {100, 153}, {101, 240},
               {103, 4}, {104, 2}, {105, 3}, {106, 16}, {150, 255}, {1, 255}};
  for (const Case& c : cases) {
    dos::SetIoResult(c.ioResult);
    EXPECT_EQ(db::IoStatus(), c.status) << c.ioResult;
  }
}

TEST_F(DatabaseTest, SizeInRecordsAsAReal) {
  dos::File file;
  ASSERT_TRUE(file.Rewrite("BLOCKS.DAT", 512));
  std::array<std::uint8_t, 512 * 3> bytes{};
  file.BlockWrite(bytes, 3);
  EXPECT_EQ(db::FileSizeReal(file), 3.0);
  EXPECT_EQ(db::IoStatus(), 0);
  file.Close();
}

TEST_F(DatabaseTest, NewFileHasSixBlocks) {
  ASSERT_TRUE(db::DbClose(file_));
  const std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), 3072u);
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  struct Case {
    int block;
    char type;
    int free;
    int count;
  } cases[] = {
      {0, 'B', 497, 0},                     // type directory, empty
      {1, 'F', 497, 0},                     // free-block stack, link 0
      {2, 'B', 512 - 19 - 3 * (4 + 9), 3},  // key directory: the three internal trees
      {3, 'B', 497, 0},
      {4, 'B', 497, 0},
      {5, 'B', 497, 0},
  };
  for (const Case& c : cases) {
    const db::Block b = ReadBlockBytes(c.block);
    EXPECT_EQ(b[6], c.type) << c.block;
    EXPECT_EQ(Free(b), c.free) << c.block;
    EXPECT_EQ(Count(b), c.count) << c.block;
  }
  const db::Block head = ReadBlockBytes(1);
  EXPECT_EQ(db::GetAddress(head, 9), db::Address{});
  // Key directory: (65533, 1) -> 3, (65533, 2) -> 4, (65534, 1) -> 5, in key order,
  // the first entry at offset 25 behind three position words.
  const db::Block dir = ReadBlockBytes(2);
  const char* keys[] = {"\xFF\xFD\x01\x00", "\xFF\xFD\x02\x00", "\xFF\xFE\x01\x00"};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(db::EntryKey(dir, i), std::string(keys[i - 1], 4)) << i;
    EXPECT_EQ(db::EntryValue(dir, i), AddressOf(2 + i)) << i;
  }
  EXPECT_EQ(dir[19] | (dir[20] << 8), 26);
}

// The key directory's key is written and taken apart by one pair of accessors: the type
// number high byte first, the key number low byte first, both halves telling a swap.
TEST(KeyDirectoryKeyTest, TakenApartAsWritten) {
  struct Case {
    std::string key;
    std::uint16_t type;
    std::uint16_t keyNumber;
  } cases[] = {
      {std::string("\xFF\xFD\x02\x00", 4), 65533, 2},
      {std::string("\x12\x34\x56\x78", 4), 0x1234, 0x7856},
      {std::string("\x00\x01\x00\x01", 4), 1, 256},
      {std::string("\x12\x34\x56", 3), 0x1234, 0},  // cut short: no key number
      {std::string("\x12", 1), 0, 0},
      {std::string(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::KeyDirectoryType(c.key), c.type) << db::FindingKeyText(c.key);
    EXPECT_EQ(db::KeyDirectoryKeyNumber(c.key), c.keyNumber) << db::FindingKeyText(c.key);
    if (c.key.size() == db::kKeyDirectoryKeyLength) {
      EXPECT_EQ(db::KeyDirectoryKey(c.type, c.keyNumber), c.key);
    }
  }
}

// The type directory's key is the name padded with blanks and cut to its length; the
// checker takes an entry for a type only with a key of exactly that length.
TEST(TypeDirectoryKeyTest, PaddedAndCheckedToOneLength) {
  const struct {
    std::string name;
    std::string key;
  } names[] = {{"", "        "},
               {"KONTEN", "KONTEN  "},
               {"ABCDEFGH", "ABCDEFGH"},
               {"ABCDEFGHIJ", "ABCDEFGH"}};
  for (const auto& c : names) {
    EXPECT_EQ(db::PaddedTypeName(c.name), c.key) << c.name;
    EXPECT_EQ(db::TypeEntryFinding(c.key, db::AddressOf(3)), "") << c.name;
  }
  for (const std::string key : {"KONTEN ", "KONTEN   "}) {
    EXPECT_NE(db::TypeEntryFinding(key, db::AddressOf(3)), "") << db::FindingKeyText(key);
  }
}

TEST_F(DatabaseTest, CreateOnExistingFileChangesNothing) {
  ASSERT_TRUE(db::DbClose(file_));
  const std::string before = Bytes();
  dos::File other;
  EXPECT_FALSE(db::DbCreate(other, "VOKFB"));
  EXPECT_EQ(Bytes(), before);
  EXPECT_TRUE(db::DbOpen(file_, "VOKFB"));
  dos::File missing;
  EXPECT_FALSE(db::DbOpen(missing, "NOFILE"));
}

// Opening checks that the file is a database at all; a file that is none stays as it
// was, since DbCreate does not replace an existing file either, except an empty one
// (a creation killed before its end), which holds nobody's books.
TEST_F(DatabaseTest, OpenRefusesAFileThatIsNoDatabase) {
  db::RecordTypeDesc kt;
  db::DbOpenType(file_, kt, "KT", 30);
  ASSERT_TRUE(Add(kt, MakeRecord("A", 30)));
  db::DbCloseType(kt);
  ASSERT_TRUE(db::DbClose(file_));
  const std::string good = Bytes();
  ASSERT_TRUE(db::DbIsDatabase("VOKFB"));
  auto patched = [&good](std::size_t offset, char value) {
    std::string bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  struct Case {
    const char* why;
    std::string bytes;
  };
  const Case cases[] = {
      {"a text", "Sehr geehrte Damen und Herren,\r\n"},
      {"zeros", std::string(3072, '\0')},
      {"empty", ""},
      {"cut inside a block", good.substr(0, good.size() - 100)},
      {"cut after the directories", good.substr(0, 3 * 512)},
      {"the type directory no node", patched(6, 'D')},
      {"the free-list head no free list", patched(512 + 6, 'B')},
      {"a stack that does not end on a whole number", patched(512 + 7, '\x02')},
      {"a key directory entry naming block 1 as a root", patched(2 * 512 + 25 + 1, '\x81')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    {
      std::ofstream out(HostFile(), std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    EXPECT_FALSE(db::DbIsDatabase("VOKFB"));
    EXPECT_FALSE(db::DbOpen(file_, "VOKFB"));
    EXPECT_FALSE(file_.IsOpen());
    EXPECT_EQ(db::DbCreate(file_, "VOKFB"), c.bytes.empty());
    if (!c.bytes.empty()) {
      EXPECT_EQ(Bytes(), c.bytes);
      continue;
    }
    EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
    EXPECT_TRUE(db::DbClose(file_));
  }
  {
    std::ofstream out(HostFile(), std::ios::binary | std::ios::trunc);
    out << good;
  }
  ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
  EXPECT_EQ(db::CheckDatabase(file_).findings, std::vector<std::string>{});
}

TEST_F(DatabaseTest, TypeNamesAndNumbers) {
  db::RecordTypeDesc kt, vb, again;
  db::DbOpenType(file_, kt, "KT", 20);
  EXPECT_EQ(kt.name, "KT      ");
  db::DbOpenType(file_, vb, "ABCDEFGHIJ", 20);
  EXPECT_EQ(vb.name, "ABCDEFGH");
  EXPECT_FALSE(db::DbFind(file_, kt, 1, "x"));
  EXPECT_FALSE(db::DbFind(file_, vb, 1, "x"));
  EXPECT_EQ(kt.typeNumber, 65532);
  EXPECT_EQ(vb.typeNumber, 65531);
  // Reopened, the type finds its number in the type directory.
  db::DbCloseType(kt);
  db::DbOpenType(file_, again, "KT", 20);
  EXPECT_EQ(again.typeNumber, 0);
  EXPECT_FALSE(db::DbFind(file_, again, 1, "x"));
  EXPECT_EQ(again.typeNumber, 65532);
  const db::Block typeDir = ReadBlockBytes(0);
  EXPECT_EQ(db::EntryKey(typeDir, 1), "ABCDEFGH");
  EXPECT_EQ(db::EntryValue(typeDir, 2), AddressOf(65532));
}

// Records of 499, 500 and 4095 bytes and their pieces, read back and released.
TEST_F(DatabaseTest, RecordPieces) {
  struct Case {
    int length;
    std::vector<int> footprints;  // of the pieces, in order (negative = continued)
  } cases[] = {
      {7, {11}},
      {499, {503}},
      {500, {-11, 503}},
      {992, {-503, 503}},
      {993, {-11, -503, 503}},
      {4095, {-155, -503, -503, -503, -503, -503, -503, -503, 503}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Recreate();
    db::RecordTypeDesc desc;
    db::DbOpenType(file_, desc, Numbered("R", c.length), std::uint16_t(c.length));
    const auto rec = MakeRecord("key", std::size_t(c.length), unsigned(++serial));
    ASSERT_TRUE(Add(desc, rec)) << c.length;
    const auto positions = desc.positions;
    for (std::size_t i = 0; i < 9; ++i) {
      if (i >= c.footprints.size()) {
        EXPECT_TRUE(db::IsZero(positions[i])) << c.length << " piece " << i;
        continue;
      }
      db::Block b = ReadBlockBytes(db::BlockOf(positions[i]));
      db::Slot slot;
      ASSERT_TRUE(db::SlotOffset(b, positions[i], slot));
      const int footprint = c.footprints[i];
      EXPECT_EQ(slot.length, footprint > 0 ? footprint - 2 : footprint + 2)
          << c.length << " piece " << i;
      EXPECT_EQ(db::SlotTypeNumber(b, slot), desc.typeNumber);
    }
    ASSERT_TRUE(db::DbFind(file_, desc, 1, "key"));
    EXPECT_EQ(Read(desc), rec) << c.length;
    EXPECT_EQ(desc.positions, positions);
    // Released, every piece is a zero slot of the same footprint.
    ASSERT_TRUE(db::DbDeleteKey(file_, desc, 1, "key"));
    ASSERT_TRUE(db::DbDelete(file_, desc));
    for (std::size_t i = 0; i < c.footprints.size(); ++i) {
      db::Block b = ReadBlockBytes(db::BlockOf(positions[i]));
      db::Slot slot;
      ASSERT_TRUE(db::SlotOffset(b, positions[i], slot));
      EXPECT_EQ(slot.length, std::abs(c.footprints[i]) - 2);
      EXPECT_EQ(db::SlotTypeNumber(b, slot), 0);
    }
    EXPECT_FALSE(db::DbFind(file_, desc, 1, "key"));
    db::DbCloseType(desc);
  }
  EXPECT_EQ(db::Engine().engineLockCount, 0);
}

TEST_F(DatabaseTest, RewriteInPlace) {
  db::RecordTypeDesc desc;
  db::DbOpenType(file_, desc, "KT", 1200);
  ASSERT_TRUE(Add(desc, MakeRecord("A", 1200, 1)));
  ASSERT_TRUE(db::DbFind(file_, desc, 1, "A"));
  Read(desc);
  const auto changed = MakeRecord("A", 1200, 9);
  ASSERT_TRUE(db::DbWrite(file_, desc, changed));
  ASSERT_TRUE(db::DbFind(file_, desc, 1, "A"));
  EXPECT_EQ(Read(desc), changed);
}

// Two database files open at once, as the message database and the package database
// are during an installation: whatever the engine did in one file before, every
// structure of the other is its own. Both files pass the checker afterwards and hold
// exactly their own records.
TEST_F(DatabaseTest, EachOpenFileKeepsItsOwnTreesAndSpace) {
  struct Case {
    const char* why;
    bool createSecond;     // DbCreate the second file, else DbOpen one made before
    bool shareDescriptor;  // one descriptor of type "KT" serves both files in turn
  };
  const Case cases[] = {
      {"a new file created while another is open", true, false},
      {"an existing file opened while another is open", false, false},
      {"one descriptor used for both files", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Recreate();
    dos::Erase("SECOND");
    dos::IoResult();
    dos::File second;
    if (!c.createSecond) {
      ASSERT_TRUE(db::DbCreate(second, "SECOND"));
      ASSERT_TRUE(db::DbClose(second));
    }
    // The first file's trees, chains and free space are used before the second is
    // opened: a record, a duplicate, a deletion that lists a released slot.
    db::RecordTypeDesc first;
    db::DbOpenType(file_, first, "KT", 60);
    for (const char* key : {"A", "B", "B"}) ASSERT_TRUE(Add(first, MakeRecord(key, 60)));
    ASSERT_TRUE(db::DbFind(file_, first, 1, "A"));
    ASSERT_TRUE(db::DbDeleteKey(file_, first, 1, "A"));
    ASSERT_TRUE(db::DbDelete(file_, first));
    ASSERT_TRUE(c.createSecond ? db::DbCreate(second, "SECOND") : db::DbOpen(second, "SECOND"));
    db::RecordTypeDesc other;
    db::RecordTypeDesc& used = c.shareDescriptor ? first : other;
    if (!c.shareDescriptor) db::DbOpenType(second, other, "KT", 60);
    // Turn about in both files, the second file's records ones the first never had.
    for (int i = 0; i < 30; ++i) {
      const std::string key = Numbered("S", i);
      auto addTo = [&](dos::File& f, db::RecordTypeDesc& d, const std::string& k) {
        ASSERT_TRUE(db::DbAllocate(f, d));
        ASSERT_TRUE(db::DbInsertKey(f, d, 1, k, d.positions[0]));
        ASSERT_TRUE(db::DbInsertKey(f, d, 1, "dup", d.positions[0]));
        ASSERT_TRUE(db::DbWrite(f, d, MakeRecord(k, 60, unsigned(i))));
      };
      addTo(second, used, key);
      if (i % 3 == 0) addTo(file_, first, Numbered("F", i));
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(db::DbFind(second, used, 1, "S7"));
    std::vector<std::uint8_t> rec(60);
    EXPECT_TRUE(db::DbRead(second, used, rec));
    EXPECT_EQ(rec, MakeRecord("S7", 60, 7));
    EXPECT_FALSE(db::DbFind(second, used, 1, "B")) << "the first file's key";
    ASSERT_TRUE(db::DbFind(file_, first, 1, "F9"));
    EXPECT_EQ(Read(first), MakeRecord("F9", 60, 9));
    EXPECT_FALSE(db::DbFind(file_, first, 1, "S7")) << "the second file's key";
    db::DbCloseType(first);
    db::DbCloseType(other);
    for (dos::File* f : {&file_, &second}) {
      const db::CheckReport report = db::CheckDatabase(*f);
      std::string lines;
      for (const std::string& finding : report.findings) lines += finding + "\n";
      EXPECT_TRUE(report.Consistent()) << lines;
    }
    ASSERT_TRUE(db::DbClose(second));
  }
}

}  // namespace
}  // namespace db_test
