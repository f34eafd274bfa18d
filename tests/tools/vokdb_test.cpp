// The inspection tool on a real file: check, info and dump, a damaged file, a change
// left unfinished in the journal, and its exit codes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "database/journal.h"
#include "database/node.h"
#include "tests/database/fixture.h"
#include "tests/database/workstation.h"
#include "tests/support/machine.h"
#include "tools/vokdb/vokdb.h"

namespace db_test {
namespace {

// Builds a small database file, runs the inspection tool's commands on it inside the test process
// and compares exit codes and text. SetUp adds records through the database layer, then closes the
// file and shuts the layer down, so the tool reads a finished file; a test that writes more
// records has to end in the same order. Run keeps the output of one command at a time, so it must
// be examined or copied before the next call. Damage is made by editing raw bytes in blocks of
// 512, or by killing a second process in the middle of a change.
class VokdbTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A type the kit does not know: only its structure is checked.
    db::RecordTypeDesc kt;
    db::DbOpenType(file_, kt, "XT", 30);
    // The key 1200 occurs twice, so even the sound file has a duplicate key and info must count 4
    // records, not 3 keys. 0800 is added third, so the order of adding differs from the order of
    // the keys.
    for (const char* key : {"1000", "1200", "0800", "1200"})
      ASSERT_TRUE(Add(kt, MakeRecord(key, 30)));
    db::DbCloseType(kt);
    ASSERT_TRUE(db::DbClose(file_));
    db::DbShutdown();
  }
  // Both streams are emptied first, so a text found afterwards comes from this command and not
  // from an earlier one.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return vokdb::Run(args, out_, err_);
  }
  std::string Path() const { return HostFile().string(); }
  std::ostringstream out_, err_;
};

TEST_F(VokdbTest, ConsistentFile) {
  EXPECT_EQ(Run({"check", Path()}), vokdb::kExitOk) << out_.str();
  EXPECT_EQ(Run({"info", Path()}), vokdb::kExitOk);
  // Numbers from 65533 up belong to the engine's own trees; XT has the number just below them.
  EXPECT_NE(out_.str().find("XT        number 65532, 4 records of 30 bytes"), std::string::npos)
      << out_.str();
  EXPECT_EQ(Run({"dump", Path(), "XT"}), vokdb::kExitOk) << err_.str();
  const std::string dump = out_.str();
  const auto first = dump.find("key \"0800\"");
  const auto second = dump.find("key \"1000\"");
  ASSERT_NE(first, std::string::npos);
  // 0800 was added after 1000 but has to come first: the dump goes by key, not by the order of
  // adding.
  EXPECT_LT(first, second);
  // The record starts with its key as a length byte and text: 04, then 30 38 30 30 for "0800".
  EXPECT_NE(dump.find("  0000  04 30 38 30 30"), std::string::npos) << dump;
}

// The named fields that the dump shows for the record whose header line holds
// `header`: name -> value, up to the first hex line.
std::map<std::string, std::string> DumpedFields(const std::string& dump,
                                                const std::string& header) {
  std::map<std::string, std::string> fields;
  // A header that is not found gives npos, which std::min turns into the end of the dump. The
  // stream is then empty and so is the map, where substr with npos would throw.
  std::istringstream in(dump.substr(std::min(dump.find(header), dump.size())));
  std::string line;
  std::getline(in, line);
  // rfind with position 0 tests whether the line starts with the text. The hex line at offset 0000
  // ends the named fields, so bytes of the hex part are never taken for a field.
  while (std::getline(in, line) && line.rfind("  0000 ", 0) != 0) {
    // Two spaces separate name and value, so a single space may stand inside a name. In a line of
    // two spaces, "account name", two spaces and "Kasse", the search starts at column 2 and finds
    // the gap at 14; the name is the 12 characters from column 2.
    const std::size_t gap = line.find("  ", 2);
    if (gap == std::string::npos) break;
    const std::size_t value = line.find_first_not_of(' ', gap);
    fields[line.substr(2, gap - 2)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

TEST_F(VokdbTest, DumpNamesTheFieldsOfThePackagesRecordTypes) {
  // SetUp left the file closed and the database layer shut down, while the calls below work on
  // file_ again.
  Recreate();
  struct Case {
    const char* type;
    std::size_t length;
    std::string key;
    std::size_t offset;  // of one more field, set as its bytes
    std::vector<std::uint8_t> bytes;
    const char* field;
    const char* value;
  };
  // The number is encoded once in its 6-byte form and shared by the three cases with a real field.
  const std::vector<std::uint8_t> real19_5 = [] {
    std::vector<std::uint8_t> r(6);
    db::PutReal(r, 0, 19.5);
    return r;
  }();
  // Offsets count from the start of the record, whose first bytes are the key's length and text.
  // In ST the key V01 takes bytes 0 to 3, so the text field can begin at 4. In UP the real at 9
  // takes 6 bytes and ends exactly at the record length of 15. The byte 0x84 in the ST text is a
  // DOS character that the dump must show as the two UTF-8 bytes C3 A4.
  const std::vector<Case> cases = {
      {"KT", 268, "93  1000", 22, {5, 'K', 'a', 's', 's', 'e'}, "account name", "\"Kasse\""},
      {"BI", 50, "B    120", 38, real19_5, "value A", "19.5"},
      {"VB", 79, "AB      ", 67, real19_5, "value 4", "19.5"},
      {"UP", 15, "51", 9, real19_5, "VAT value B", "19.5"},
      {"ST", 37, "V01", 4, {4, 'M', 0x84, 'h', 'e'}, "text", "\"M\xC3\xA4he\""},
      {"SS", 62, " ", 61, {93}, "year", "93"},
      {"TSFM", 57, "  42", 5, {'J'}, "kind", "J"},
  };
  for (const Case& c : cases) {
    db::RecordTypeDesc desc;
    db::DbOpenType(file_, desc, c.type, c.length);
    // Zero bytes everywhere else leave the remaining fields empty, so the key and the one extra
    // field are what identifies the record.
    std::vector<std::uint8_t> rec(c.length, 0);
    rec[0] = static_cast<std::uint8_t>(c.key.size());
    std::copy(c.key.begin(), c.key.end(), rec.begin() + 1);
    std::copy(c.bytes.begin(), c.bytes.end(), rec.begin() + static_cast<long>(c.offset));
    ASSERT_TRUE(Add(desc, rec)) << c.type;
    db::DbCloseType(desc);
  }
  db::RecordTypeDesc other;
  db::DbOpenType(file_, other, "XX", 12);
  ASSERT_TRUE(Add(other, MakeRecord("x", 12)));
  db::DbCloseType(other);
  ASSERT_TRUE(db::DbClose(file_));
  db::DbShutdown();

  ASSERT_EQ(Run({"dump", Path()}), vokdb::kExitOk) << err_.str();
  const std::string dump = out_.str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // For KT the header is the name, six spaces of padding, one more space and then key "93
    // 1000". Without the padding the search would miss it.
    std::string header = c.type;
    header.resize(8, ' ');  // type names are stored padded
    header += " key \"" + c.key + "\"";
    ASSERT_NE(dump.find(header), std::string::npos) << dump;
    const auto fields = DumpedFields(dump, header);
    EXPECT_EQ(fields.count(c.field) ? fields.at(c.field) : "<none>", c.value) << dump;
    // KT labels its key "key 1"; the other types in the table have a plain "key".
    const std::string keyField = std::string(c.type) == "KT" ? "key 1" : "key";
    EXPECT_EQ(fields.count(keyField) ? fields.at(keyField) : "<none>", "\"" + c.key + "\"");
  }
  EXPECT_TRUE(DumpedFields(dump, "XX key").empty()) << "an unknown type is shown as hex only";
  EXPECT_NE(dump.find("  0000  01 78"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  0000  08 39 33 20 20 31 30 30 30"), std::string::npos)
      << "named fields come with the hex";
}

// The key directory's entry of free-space tree 2: type 65533 high byte first, key number
// low byte first.
const std::string kFreeSpace2("\xFF\xFD\x02\x00", 4);

// Sets the root of the key directory's last tree of a record type (the key directory is
// one leaf in these files) to the block that `root` gives for the file's block count.
void KeyDirectoryRoot(std::string& bytes, const std::function<std::int64_t(std::int64_t)>& root) {
  // The key directory is block 2, bytes 1024 to 1535 of the file. The function works on a copy and
  // puts it back at the end, so a failed assertion on the way leaves the bytes unchanged.
  db::Block block{};
  std::copy_n(bytes.begin() + 2 * 512, 512, block.begin());
  ASSERT_FALSE(db::IsInner(block));
  // Entries count from 1, so the last one has the number of the count and 0 means that none is
  // left.
  int entry = db::EntryCount(block);
  const auto type = [&block](int i) {
    const std::string key = db::EntryKey(block, i);
    // The bytes FF FD give 256 * 255 + 253 = 65533. The casts keep a byte above 127 from being
    // read as negative.
    return 256 * static_cast<unsigned char>(key[0]) + static_cast<unsigned char>(key[1]);
  };
  while (entry > 0 && type(entry) >= 65533) --entry;  // the engine's own trees come last
  ASSERT_GT(entry, 0) << "a record type's tree";
  // Blocks count from 0, so a file of 10 blocks ends with block 9 and a root equal to the block
  // count lies just past the end.
  db::SetEntryValue(block, entry, db::AddressOf(root(std::int64_t(bytes.size() / 512))));
  std::copy(block.begin(), block.end(), bytes.begin() + 2 * 512);
}

TEST_F(VokdbTest, DamagedFileGivesFindings) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    const char* finding;
  };
  const Case cases[] = {
      {"two entries' keys out of order",
       [](std::string& bytes) {
         // The key tree's root is block 6; "0800" becomes "9800", above the keys after it.
         const std::size_t root = 6 * 512;
         ASSERT_EQ(bytes[root + 6], 'B');
         // The word at offset 19 of the node holds the place of the first entry's key within the
         // block, low byte first: bytes 20 01 (hex) would mean 32 + 256 = 288.
         const std::size_t firstKey =
             root + std::uint8_t(bytes[root + 19]) + 256 * std::uint8_t(bytes[root + 20]);
         bytes[firstKey] = '9';
       },
       "block 6 entry 2: key out of order"},
      {"two adjacent entries with the same key",
       [](std::string& bytes) {
         // The first entry's key becomes the second's: keys in a node are strictly ascending.
         const std::size_t root = 6 * 512;
         ASSERT_EQ(bytes[root + 6], 'B');
         const auto at = [&](int entry) {
           // Each entry has a two-byte word in this table: entry 1 at offset 19, entry 2 at 21.
           const std::size_t word = root + 19 + 2 * std::size_t(entry - 1);
           return root + std::uint8_t(bytes[word]) + 256 * std::uint8_t(bytes[word + 1]);
         };
         const std::size_t length = std::uint8_t(bytes[at(1) - 1]);
         // The byte before a key's text is its length. The copy below moves text alone, so both
         // lengths must agree for the keys to become equal and for the copy to stay within the
         // first key.
         ASSERT_EQ(length, std::uint8_t(bytes[at(2) - 1]));
         std::copy_n(bytes.begin() + std::ptrdiff_t(at(2)), length,
                     bytes.begin() + std::ptrdiff_t(at(1)));
       },
       "block 6 entry 2: key out of order"},
      {"a tree root on the key directory itself",
       [](std::string& bytes) { KeyDirectoryRoot(bytes, [](std::int64_t) { return 2; }); },
       ": root 2.000 is not a tree block"},
      {"a tree root one block past the end of the file",
       [](std::string& bytes) {
         KeyDirectoryRoot(bytes, [](std::int64_t blocks) { return blocks; });
       },
       " is not a tree block"},
      {"the file cut to its three fixed blocks: the directories are still read",
       [](std::string& bytes) { bytes.resize(3 * 512); }, " is not a tree block"},
      {"the free-space index without its tree 2",
       [](std::string& bytes) {
         db::Block block{};
         std::copy_n(bytes.begin() + 2 * 512, 512, block.begin());
         db::Node node;
         // Decoding the node, removing one entry and encoding it again keeps the block well
         // formed, so the missing tree is what the check has to notice, not a broken node.
         ASSERT_TRUE(db::DecodeNode(block, node));
         std::erase_if(node.entries, [](const db::NodeEntry& e) { return e.key == kFreeSpace2; });
         db::EncodeNode(node, block);
         std::copy(block.begin(), block.end(), bytes.begin() + 2 * 512);
       },
       "key directory: free-space tree 2 missing"},
      {"a zero length word ahead of the slots of a data block",
       [](std::string& bytes) {
         // The engine's slot walk steps over it; the slot list ends there.
         const std::size_t block = 7 * 512;
         ASSERT_EQ(bytes[block + 6], 'D');
         // The two zero bytes push the rest of the block along, and the erase removes the two
         // bytes that were pushed past its end. The following blocks keep their places and the
         // file keeps its size.
         bytes.insert(block + 9, 2, '\0');
         bytes.erase(block + 512, 2);
       },
       "slot 7.002 lies past the end of the slot list"},
  };
  const std::string sound = Bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits a fresh copy of the sound file, so damage does not add up from case to case.
    std::string bytes = sound;
    c.edit(bytes);
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the tool runs. Opening it truncates the old file, which the case of three blocks depends on.
    std::ofstream(HostFile(), std::ios::binary) << bytes;
    EXPECT_EQ(Run({"check", Path()}), vokdb::kExitFindings);
    EXPECT_NE(out_.str().find(c.finding), std::string::npos) << out_.str();
  }
}

// A program killed while it wrote a change back leaves the journal beside the file:
// the check says so until the next open, or a repair, has undone the change. A dry run
// of the repair changes neither file; the repair backs up both before it undoes it.
TEST_F(VokdbTest, UnfinishedChangeIsAFinding) {
  const headless::Settings settings = testsupport::MachineOn(dir_.path());
  const std::string sound = Bytes();
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "undone by vokdb repair" : "undone by the next open");
    // The first pass ends with a rolled back file, but the second starts from the known bytes and
    // does not rely on that.
    testsupport::WriteFile(HostFile(), sound);
    // The change runs in a process of its own, so SIGKILL ends that one and the test goes on. The
    // return values 1 (not opened) and 2 (change completed) cannot be confused with the expected
    // 128 + 9 = 137.
    Workstation victim(settings, [](Workstation&) {
      dos::File f;
      db::RecordTypeDesc kt;
      if (!db::DbOpen(f, "VOKFB")) return 1;
      db::DbOpenType(f, kt, "KT", 30);
      int written = 0;
      headless::SetFileChangeObserver([&written](const headless::FileChange& change) {
        // Changes to other files, such as the journal, do not count towards the two.
        if (change.file == "VOKFB" && ++written == 2) raise(SIGKILL);  // one block written
      });
      const auto rec = MakeRecord("2000", 30);
      db::DbBeginUnit();
      // The chain stops at the first call that fails, and kt.positions[0] is read only after
      // DbAllocate has run.
      db::DbAllocate(f, kt) && db::DbInsertKey(f, kt, 1, "2000", kt.positions[0]) &&
          db::DbWrite(f, kt, rec);
      db::DbEndUnit();
      return 2;
    });
    ASSERT_EQ(victim.Wait(30000), 128 + SIGKILL);
    const std::string killed = Bytes();
    const std::string journal = ReadHostFile(HostFile("VOKFB.JNL"));
    // If the file were still equal to the sound one, undoing the change would prove nothing.
    EXPECT_NE(killed, sound);
    EXPECT_EQ(Run({"check", Path()}), vokdb::kExitFindings);
    EXPECT_NE(out_.str().find("VOKFB.JNL: an unfinished change by "), std::string::npos)
        << out_.str();
    if (repair) {
      // While the journal's owner runs, vokdb waits for nothing and changes nothing.
      std::vector<std::uint8_t> running(journal.begin(), journal.end());
      // The owner is stored as a length byte at 80 and text from 81, in a field that reaches to
      // byte 207. The field is cleared before the new text goes in, so no end of a longer old text
      // remains.
      const std::string owner = LiveOwner(journal.substr(81, std::uint8_t(journal[80])));
      std::fill(running.begin() + 80, running.begin() + 208, std::uint8_t{0});
      running[80] = std::uint8_t(owner.size());
      std::copy(owner.begin(), owner.end(), running.begin() + 81);
      // The journal is sealed after its owner was changed, so the tool meets a sealed journal with
      // a different owner.
      db::SealJournal(running, false, "VOKFB");
      testsupport::WriteFile(HostFile("VOKFB.JNL"), std::string(running.begin(), running.end()));
      for (const char* command : {"check", "repair"}) {
        EXPECT_EQ(Run({command, Path()}), vokdb::kExitFindings) << command;
        // The two commands may report on different streams, so both are searched as one text.
        EXPECT_NE((out_.str() + err_.str()).find("a change by " + owner + " that is being written"),
                  std::string::npos)
            << out_.str() << err_.str();
      }
      EXPECT_EQ(Bytes(), killed);
      // The journal of the killed process goes back in place; its owner no longer runs, so the
      // repair may now act.
      testsupport::WriteFile(HostFile("VOKFB.JNL"), journal);
      EXPECT_EQ(Run({"repair", Path(), "--dry-run"}), vokdb::kExitOk) << err_.str();
      EXPECT_NE(out_.str().find("the unfinished change in C:\\VOKFB.JNL undone\n"
                                "dry run: 1 change listed, nothing changed"),
                std::string::npos)
          << out_.str();
      EXPECT_EQ(Bytes(), killed) << "a dry run changes nothing";
      EXPECT_EQ(ReadHostFile(HostFile("VOKFB.JNL")), journal);
      EXPECT_EQ(Run({"repair", Path()}), vokdb::kExitOk) << err_.str();
      EXPECT_NE(out_.str().find("repaired: 1 change, the file as it was in"), std::string::npos)
          << out_.str();
      // The backups must hold the state after the kill, with the half-written change, and not the
      // repaired one.
      EXPECT_EQ(ReadHostFile(HostFile("VOKFB.BAK")), killed) << "backed up before the rollback";
      EXPECT_EQ(ReadHostFile(HostFile("VOKFB.JNL.BAK")), journal);
    } else {
      // In the other pass no tool is involved: opening the database is enough to undo the change,
      // and the file is closed again before its bytes are compared.
      headless::Start(settings);
      db::DbInit();
      ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
      ASSERT_TRUE(db::DbClose(file_));
      db::DbShutdown();
    }
    // Both ways must lead back to the same bytes as before the change, not just to a file that
    // passes the check.
    EXPECT_EQ(Bytes(), sound);
    EXPECT_EQ(Run({"check", Path()}), vokdb::kExitOk) << out_.str();
  }
}

// A file by the journal's name that is not the database's journal: the repair leaves it
// and the database as they are, and never follows a link in the journal's place.
TEST_F(VokdbTest, RepairLeavesAJournalThatIsNotTheDatabasesAlone) {
  const std::string database = Bytes();
  const std::string notes = "notes of the day\r\n";
  testsupport::WriteFile(HostFile("books.dat"), database);
  testsupport::WriteFile(HostFile("books.jnl"), notes);
  testsupport::WriteFile(HostFile("books2.dat"), database);
  testsupport::WriteFile(HostFile("notes.txt"), notes);
  // The relative target is looked up from the link's own folder, so it is the notes.txt written
  // above.
  fs::create_symlink("notes.txt", HostFile("BOOKS2.JNL"));
  // A FIFO by the journal's name is named, never waited for (the alarm ends a hang).
  testsupport::WriteFile(HostFile("books3.dat"), database);
  // Opening a FIFO for reading normally blocks until a writer comes, so the tool has to find out
  // the file's kind without such an open.
  ASSERT_EQ(mkfifo(HostFile("BOOKS3.JNL").c_str(), 0666), 0);
  alarm(30);
  for (const char* name : {"books.dat", "books2.dat", "books3.dat"}) {
    SCOPED_TRACE(name);
    for (const char* command : {"check", "repair"}) {
      EXPECT_EQ(Run({command, HostFile(name).string()}), vokdb::kExitFindings);
      EXPECT_NE((out_.str() + err_.str()).find("no program uses the database while it is there"),
                std::string::npos)
          << out_.str() << err_.str();
    }
    EXPECT_EQ(ReadHostFile(HostFile(name)), database);
  }
  // Without this the pending alarm would end the whole test program during a later test.
  alarm(0);
  EXPECT_NE((out_.str() + err_.str()).find("BOOKS3.JNL: a FIFO, not a plain file"),
            std::string::npos)
      << "the last run, repair of books3.dat: " << out_.str() << err_.str();
  EXPECT_EQ(ReadHostFile(HostFile("books.jnl")), notes);
  EXPECT_EQ(ReadHostFile(HostFile("notes.txt")), notes);
  // The link must still be a link: neither replaced by a file nor written through, as notes.txt
  // shows.
  EXPECT_TRUE(fs::is_symlink(HostFile("BOOKS2.JNL")));
}

TEST_F(VokdbTest, Usage) {
  // The expected text is searched for within the error output. An empty one is found in any
  // output, so for --help and --version the exit code is what counts. A file that cannot be read
  // ends with the usage code, not with the one for findings.
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* err;
  } cases[] = {
      {{"--help"}, vokdb::kExitOk, ""},
      {{"--version"}, vokdb::kExitOk, ""},
      {{},
       vokdb::kExitUsage,
       "vokdb: no command given (check, info, dump, repair or export)\nTry 'vokdb --help'"},
      {{"check"}, vokdb::kExitUsage, "vokdb: check takes FILE"},
      {{"frobnicate", "x"}, vokdb::kExitUsage, "vokdb: unknown command frobnicate"},
      {{"check", "--deep", "x"}, vokdb::kExitUsage, "vokdb: unknown option --deep"},
      {{"check", "/nonexistent/file"},
       vokdb::kExitUsage,
       "vokdb: cannot read /nonexistent/file: No such file or directory"},
      {{"info", "a", "b"}, vokdb::kExitUsage, "vokdb: info takes FILE"},
      {{"repair"}, vokdb::kExitUsage, "vokdb: repair takes FILE and the options"},
      {{"export", "--json"}, vokdb::kExitUsage, "vokdb: export takes FILE and"},
      {{"repair", "/nonexistent/file"},
       vokdb::kExitUsage,
       "vokdb: cannot read /nonexistent/file: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Without arguments there is no args[0] to name in the failure message.
    EXPECT_EQ(Run(c.args), c.exit) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
  }
}

}  // namespace
}  // namespace db_test
