#include "screen/messages.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "database/engine.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "tests/screen/machine.h"

namespace {

using screentest::MachineTest;

struct Message {
  std::uint16_t number;
  char kind;
  std::string text;
};

// Writes the message database VOKFM in the current directory through the engine,
// its records under record type `type`.
void WriteMessageDatabase(const std::vector<Message>& messages, std::string_view type = "TSFM") {
  dos::File file;
  ASSERT_TRUE(db::DbCreate(file, "VOKFM"));
  db::RecordTypeDesc desc;
  db::DbOpenType(file, desc, type, 57);
  for (const Message& m : messages) {
    // Key length and four key characters take bytes 0 to 4, the kind byte 5, the text length byte
    // 6, and the text starts at 7. That leaves 57 - 7 = 50 characters for a text.
    std::array<std::uint8_t, 57> record{};
    std::string key = std::to_string(m.number);
    // Right-aligns the number in four columns, so 12 becomes two blanks and 12. It must have at
    // most four digits, or the unsigned subtraction wraps around.
    key.insert(0, 4 - key.size(), ' ');
    record[0] = 4;
    std::copy(key.begin(), key.end(), record.begin() + 1);
    record[5] = static_cast<std::uint8_t>(m.kind);
    record[6] = static_cast<std::uint8_t>(m.text.size());
    std::copy(m.text.begin(), m.text.end(), record.begin() + 7);
    ASSERT_TRUE(db::DbAllocate(file, desc));
    ASSERT_TRUE(db::DbWrite(file, desc, record));
    ASSERT_TRUE(db::DbInsertKey(file, desc, 1, key, desc.positions[0]));
  }
  db::DbCloseType(desc);
  ASSERT_TRUE(db::DbClose(file));
  db::DbShutdown();
}

class MessagesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    db::DbInit();
    LoadMasks({});
  }
  void TearDown() override {
    // The screen goes down before the engine, the order the tests also keep when they shut down
    // midway.
    MachineTest::TearDown();
    db::DbShutdown();
  }
};

TEST_F(MessagesTest, FallbackWithoutDatabase) {
  // Set beforehand, so that the check below shows ShowError clearing it.
  fields::state.SkipInput = true;
  const int beeps = headless::BeepCount();
  messages::ShowError(31);
  // The text is 21 characters long and so fills columns 21 to 41; the number is padded to four
  // places.
  EXPECT_EQ(Cells(25, 21, 41), "*** FEHLER :   31 ***");
  EXPECT_EQ(headless::AttrAt(21, 25), screen::state.MessageAttr);
  EXPECT_EQ(headless::AttrAt(41, 25), screen::state.MessageAttr);
  EXPECT_TRUE(fields::state.InputError);
  EXPECT_TRUE(fields::state.MessageShown);
  EXPECT_FALSE(fields::state.SkipInput);
  EXPECT_EQ(headless::BeepCount(), beeps + 1);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "VOKFM"));  // created, empty
}

TEST_F(MessagesTest, NumbersFromEightThousandAreNotes) {
  struct Case {
    std::uint16_t number;
    std::string shown;
    bool error;
  } cases[] = {{7999, "FEHLER : 7999 ***", true},
               {8000, "FEHLER : 8000 ***", false},
               {12345, "FEHLER : 12345 ***", false}};
  for (const Case& c : cases) {
    fields::state.InputError = false;
    messages::ShowError(c.number);
    // Column 25 skips the leading stars and blank. The first text has 17 characters and ends at
    // 41; five digits widen the text instead of being cut.
    EXPECT_EQ(Cells(25, 25, 24 + static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(fields::state.InputError, c.error) << c.number;
    messages::ClearMessageLine();
  }
}

TEST_F(MessagesTest, TextsFromTheDatabase) {
  const std::string longest(50, 'L');
  WriteMessageDatabase({{12, 'F', "  Eingabe erforderlich  "},
                        {42, 'J', "Bitte warten"},
                        {13, 'F', longest},
                        {8001, 'F', "Fehler mit hoher Nummer"}});
  // Blanks around a stored text are trimmed, and 14, which was not written, falls back. The
  // longest text takes 4 + 50 + 4 = 58 columns, 21 to 78.
  struct Case {
    std::uint16_t number;
    std::string shown;
    bool error;
  } cases[] = {
      {12, "*** Eingabe erforderlich ***", true},
      {42, "*** Bitte warten ***", false},  // kind J: a note
      {13, "*** " + longest + " ***", true},
      {8001, "*** Fehler mit hoher Nummer ***", true},  // held: its kind counts
      {14, "*** FEHLER :   14 ***", true},
  };
  for (const Case& c : cases) {
    fields::state.InputError = false;
    messages::ShowError(c.number);
    EXPECT_EQ(Cells(25, 21, 20 + static_cast<int>(c.shown.size())), c.shown) << c.number;
    EXPECT_EQ(fields::state.InputError, c.error) << c.number;
    messages::ClearMessageLine();
  }
}

TEST_F(MessagesTest, LineRestored) {
  for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{2}}) {  // plain, snow-avoiding
    testsupport::MaskFileContents contents;
    contents.screenType = type;
    // SetUp has already loaded a mask file, so that one is closed first.
    screen::CloseMaskFile();
    LoadMasks(contents);
    screen::PutText(std::string(80, 'x'), 1, 25, 0x1B);
    messages::ShowError(31);
    messages::ClearMessageLine();
    EXPECT_EQ(Cells(25, 1, 80), std::string(80, 'x')) << int{type};
    EXPECT_EQ(headless::AttrAt(21, 25), 0x1B) << int{type};
  }
}

TEST_F(MessagesTest, BadDatabasesGiveTheFallback) {
  WriteMessageDatabase({{12, 'F', "anderer Typ"}}, "XX");
  messages::ShowError(12);
  EXPECT_EQ(Cells(25, 21, 41), "*** FEHLER :   12 ***");

  // Both are shut down before the file is overwritten, so that the next ShowError meets the
  // garbage and not a database that is still open.
  screen::ScreenShutdown();
  db::DbShutdown();
  testsupport::WriteFile(dir_.path() / "VOKFM", std::string(3000, 'G'));
  screen::ScreenReset();
  // Shown twice, since the first failed opening must not change what the second call shows.
  for (int i = 0; i < 2; ++i) {
    messages::ShowError(13);
    EXPECT_EQ(Cells(25, 21, 41), "*** FEHLER :   13 ***");
    messages::ClearMessageLine();
  }
}

TEST_F(MessagesTest, ReopenedAfterShutdownAndReset) {
  WriteMessageDatabase({{12, 'F', "Pflichtfeld"}});
  messages::ShowError(12);
  EXPECT_EQ(Cells(25, 25, 35), "Pflichtfeld");
  messages::ClearMessageLine();
  screen::ScreenShutdown();
  db::DbShutdown();
  screen::ScreenReset();
  // The stored text, not the fallback, shows that VOKFM was opened again.
  messages::ShowError(12);
  EXPECT_EQ(Cells(25, 25, 35), "Pflichtfeld");
}

}  // namespace
