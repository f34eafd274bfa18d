// The message-database builder: refused lines, a database built and listed back,
// and its messages as the field editor's message line shows them.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/headless.h"
#include "screen/fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"
#include "tools/vokmsg/messages_text.h"
#include "tools/vokmsg/vokmsg.h"

namespace {

// Laid out as the list command prints it, numbers right-aligned in four columns and ascending,
// because the round trip compares the text after the first line byte for byte. The literal is
// broken after \xbc since a hex escape swallows each hex digit that follows, and the "c" of "cken"
// is one.
const char* const kSource =
    "# Meldungen des Installationsprogramms\n"
    "   1 F \"Taste nochmals dr\xc3\xbc"
    "cken zum Abbrechen\"\n"
    "  12 F \"Bitte etwas eingeben\"\n"
    "  31 F \"Maskendatei fehlt:\"\n"
    "8001 J \"  Hinweis mit \"Anf\xc3\xbchrung\" \"\n"
    "9999 F \"\"\n";

// Each case holds one fault, and the parser has to return false with exactly one error for it, so
// a fault that sets off follow-up errors fails here as well.
TEST(VokmsgText, RefusedLines) {
  struct Case {
    const char* line;
    // A fragment looked up anywhere in the error; only the last case also pins the line number in
    // front.
    const char* error;
  } cases[] = {
      {"10000 F \"x\"", "\"10000\" is no message number"},
      {"-1 F \"x\"", "\"-1\" is no message number"},
      {"12a F \"x\"", "\"12a\" is no message number"},
      {"12 FF \"x\"", "the kind is J (a note) or F (an error), not \"FF\""},
      {"12 \"x\"", "the kind is J (a note) or F (an error)"},
      {"12 0x00 \"x\"", "the kind is J (a note) or F (an error), not \"0x00\""},
      {"12 j \"x\"", "the kind is J (a note) or F (an error), not \"j\""},
      {"12 F x", "expected NUMBER KIND \"TEXT\""},
      {"12 F \"x\" y", "nothing may follow"},
      {"12 F \"123456789012345678901234567890123456789012345678901\"", "51 characters, at most 50"},
      {"12 F \"\xe2\x82\xac\"", "code page 437 does not have"},
      {"12 F \"a\"\n12 J \"b\"", "line 2: message 12 is given twice"},
  };
  for (const Case& c : cases) {
    // New vectors for each case: a leftover message 12 could turn up as a duplicate, and leftover
    // errors would spoil the count.
    std::vector<vokmsg::Message> messages;
    std::vector<std::string> errors;
    EXPECT_FALSE(vokmsg::ParseMessages(c.line, messages, errors)) << c.line;
    // Stops the test when the count differs, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u) << c.line;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
  // Exactly 50 characters (umlauts count one each) fit.
  std::vector<vokmsg::Message> messages;
  std::vector<std::string> errors;
  // 48 plus two umlauts make 50 characters but 52 bytes of UTF-8, so a limit counted in bytes
  // would refuse this line. Number 0 is accepted too.
  const std::string fifty = "\"" + std::string(48, 'x') + "\xc3\xa4\xc3\xb6\"";
  EXPECT_TRUE(vokmsg::ParseMessages("0 F " + fifty, messages, errors));
}

// A database built elsewhere may hold other kinds: they are listed and reported.
TEST(VokmsgText, AKindOtherThanJOrFIsAFinding) {
  vokmsg::Message decoded;
  std::string finding;
  // The record is still decoded although the result is false: the listing below needs its number,
  // kind and text.
  EXPECT_FALSE(vokmsg::DecodeRecord(vokmsg::EncodeRecord({12, 'X', "x"}), decoded, finding));
  EXPECT_EQ(finding, "message 12: kind is neither J nor F; the field editor takes it as an error");
  EXPECT_EQ(vokmsg::WriteMessages({decoded}), "  12 X \"x\"\n");
}

class VokmsgTest : public ::testing::Test {
 protected:
  // Empties both streams first, so out_ and err_ hold the text of the latest run only.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return vokmsg::Run(args, out_, err_);
  }
  std::string Path(const char* name) const { return (dir_.path() / name).string(); }
  testsupport::TempDir dir_;
  std::ostringstream out_, err_;
};

// Goes round twice, source to database to listing and that listing to a second database, to show
// that nothing is lost in either direction.
TEST_F(VokmsgTest, BuildAndListBack) {
  testsupport::WriteFile(Path("messages.txt"), std::string(kSource));
  ASSERT_EQ(Run({"build", Path("messages.txt"), Path("VOKFM")}), vokmsg::kExitOk) << err_.str();
  ASSERT_EQ(Run({"list", Path("VOKFM")}), vokmsg::kExitOk) << err_.str();
  // The listing is the source without its comment, in key order.
  const std::string source(kSource);
  EXPECT_EQ(out_.str(), source.substr(source.find('\n') + 1));
  // ... and builds the same database again.
  ASSERT_EQ(Run({"list", Path("VOKFM"), Path("again.txt")}), vokmsg::kExitOk);
  // The source is now the tool's own listing, so the list format has to be valid input for build.
  ASSERT_EQ(Run({"build", Path("again.txt"), Path("VOKFM2")}), vokmsg::kExitOk) << err_.str();
  ASSERT_EQ(Run({"list", Path("VOKFM2")}), vokmsg::kExitOk);
  EXPECT_EQ(out_.str(), source.substr(source.find('\n') + 1));
}

TEST_F(VokmsgTest, TheMessageLineShowsTheBuiltTexts) {
  testsupport::WriteFile(Path("messages.txt"), std::string(kSource));
  ASSERT_EQ(Run({"build", Path("messages.txt"), Path("VOKFM")}), vokmsg::kExitOk) << err_.str();
  // The headless machine is set up on the directory that has just received VOKFM, so the build
  // must come before it and the screen's start after it.
  headless::Start(testsupport::MachineOn(dir_.path()));
  screen::StartUp();
  struct Case {
    std::uint16_t number;
    // Number 42 is not in kSource, so the line shows the number itself and still counts as an
    // error.
    const char* shown;  // from column 21 of line 25
    bool error;
  } cases[] = {
      {31, "*** Maskendatei fehlt: ***", true},
      {1,
       "*** Taste nochmals dr\xc3\xbc"
       "cken zum Abbrechen ***",
       true},
      {8001, "*** Hinweis mit \"Anf\xc3\xbchrung\" ***", false},  // a note, trimmed
      {42, "*** FEHLER :   42 ***", true},
  };
  for (const Case& c : cases) {
    // Reset before each call: the note 8001 follows two errors, and its expected false would
    // otherwise meet their leftover true.
    fields::state.InputError = false;
    messages::ShowError(c.number);
    // Offset 20 is column 21. The length is in bytes, as both texts are UTF-8, and what follows
    // the message on the row is not compared.
    EXPECT_EQ(headless::ScreenRow(25).substr(20, std::string(c.shown).size()), c.shown);
    EXPECT_EQ(fields::state.InputError, c.error) << c.number;
    messages::ClearMessageLine();
  }
  screen::ScreenShutdown();
}

TEST_F(VokmsgTest, CommandLine) {
  testsupport::WriteFile(Path("bad.txt"), std::string("# x\n  12 F \"a\"\n  12 F \"b\"\n"));
  // 700 bytes of "x" stand for a file that can be read but is no database: a finding, unlike a
  // missing file, which is a usage error.
  testsupport::WriteFile(Path("NOTADB"), std::string(700, 'x'));
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* err;
  } cases[] = {
      {{"--help"}, vokmsg::kExitOk, ""},
      {{"--version"}, vokmsg::kExitOk, ""},
      {{}, vokmsg::kExitUsage, "vokmsg: no command given (build or list)\nTry 'vokmsg --help'"},
      {{"build", Path("bad.txt")}, vokmsg::kExitUsage, "vokmsg: build takes SOURCE and DATABASE"},
      {{"list", "--all", Path("VOKFM")}, vokmsg::kExitUsage, "vokmsg: unknown option --all"},
      {{"build", Path("bad.txt"), Path("VOKFM")},
       vokmsg::kExitFindings,
       "bad.txt, line 3: message 12 is given twice"},
      {{"build", Path("missing.txt"), Path("VOKFM")},
       vokmsg::kExitUsage,
       "missing.txt: No such file or directory"},
      {{"list", Path("missing")}, vokmsg::kExitUsage, "missing: No such file or directory"},
      {{"build", Path("bad.txt"), Path("no/such/dir/VOKFM")}, vokmsg::kExitFindings, "line 3"},
      {{"list", Path("NOTADB")}, vokmsg::kExitFindings, "NOTADB: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.exit) << err_.str();
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
  }
  // A refused build must not leave a database behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(Path("VOKFM")));
}

}  // namespace
