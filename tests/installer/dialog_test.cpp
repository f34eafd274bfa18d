// The dialog's pieces in process: the directory check, the space screen and the
// other-drive question, the progress line, a split file whose second part is tried
// again, and the batch files.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "installer/record.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "tests/e2e/program_run.h"

namespace installer {
// States show as their numbers in failure messages.
void PrintTo(DialogState s, std::ostream* os) {
  *os << static_cast<int>(s);
}
}  // namespace installer

namespace {

namespace fs = std::filesystem;
using installer::DialogState;
using installer::state;

// Drives A (a diskette set of two), C and the host root above them.
struct Machine {
  // Host paths. The other three lie below root, so a case can name a place on either drive
  // relative to it, as in "C/VOKFB" or "A1/VOKFB".
  std::string root, a1, a2, c;
};

// Builds the host directories, starts the headless machine on them and replaces both global state
// objects, so that nothing set by an earlier case carries over. The dialog fields are defined
// after the resets, because a later reset of fields::state would drop whatever had been put there.
// Tests set their own values in state only after this call.
Machine Start(const std::string& name, char currentDrive = 'C', const std::string& dir = "\\") {
  Machine m;
  m.root = e2e::MakeTempDir(name);
  m.a1 = e2e::MakeTempDir(name + "/A1");
  m.a2 = e2e::MakeTempDir(name + "/A2");
  m.c = e2e::MakeTempDir(name + "/C");
  // An existing directory on C: the start directory of one CheckTarget case and the parent of the
  // target in others.
  e2e::MakeTempDir(name + "/C/DATEN");
  headless::Settings settings;
  // Drive A gets two host directories, one for each diskette, with a1 in the drive at first. Drive
  // C has just one.
  settings.drives = {{'A', {m.a1, m.a2}}, {'C', {m.c}}};
  settings.currentDrive = currentDrive;
  settings.currentDirectory = dir;
  headless::Start(settings);
  headless::ThrowOnHalt();
  screen::StartUp();
  // TooLittleSpaceOffersAnotherDrive expects this same value on the screen, so the two change
  // together.
  screen::state.HighlightAttr = 0x1E;
  state = installer::State{};
  fields::state = fields::FieldsState{};
  installer::DefineDialogFields();
  // The progress test shows this prefix: its copy line reads "A:VOKFB.EXE".
  state.SourceDrive = state.SourcePath = "A:";
  return m;
}

// The text at column/row of the screen (no wide characters left of the column).
void ExpectRow(int row, int column, const std::string& text) {
  // Screen columns count from 1 and string positions from 0, so column 12 starts at index 11. Only
  // as many bytes as the expected text has are compared; what stands to the right of it goes
  // unnoticed unless the caller adds the blanks to the text.
  EXPECT_EQ(headless::ScreenRow(row).substr(static_cast<std::size_t>(column - 1), text.size()),
            text)
      << "row " << row;
}

// Gives each typed target to CheckTarget on a fresh machine and judges it twice: by the state the
// dialog is left in, and by what exists afterwards in the host directories.
TEST(CheckTarget, TestsCreatesAndProbesTheDirectory) {
  // Unnamed fields: started in C:\, the target accepted, nothing made beforehand, nothing
  // made or missing afterwards.
  struct Case {
    // The cases name their fields with designated initializers, which must follow the order of
    // declaration; a new field has to fit that order in the cases that use it.
    const char* why = "";
    std::string typed{};
    char currentDrive = 'C';
    std::string currentDirectory = "\\";
    DialogState dialogState = DialogState::Start;
    std::vector<std::string> existing{};    // host directories made beforehand
    std::vector<std::string> created{};     // host paths below the root afterwards
    std::vector<std::string> notCreated{};  // host paths that must not exist
  };
  // The VOKTEMP entries make sure that nothing of that name is left behind, neither in an accepted
  // directory nor in the level above a refused one.
  const std::vector<Case> cases = {
      {.why = "a new directory in the root",
       .typed = "C:\\VOKFB",
       .created = {"C/VOKFB"},
       .notCreated = {"C/VOKFB/VOKTEMP"}},
      {.why = "both levels are made",
       .typed = "C:\\DATEN2\\VOKFB2",
       .created = {"C/DATEN2/VOKFB2"}},
      {.why = "an existing directory", .typed = "C:\\DATEN\\VOKFB", .existing = {"C/DATEN/VOKFB"}},
      {.why = "no drive, on the distribution's drive: refused before anything is made there",
       .typed = "VOKFB",
       .currentDrive = 'A',
       .dialogState = DialogState::CannotCreateDirectory,
       .notCreated = {"A1/VOKFB"}},
      {.why = "a \":\" after the drive names another drive: nothing is made on either",
       .typed = "C:\\A:Y\\VOKFB",
       .dialogState = DialogState::CannotCreateDirectory,
       .notCreated = {"C/A", "A1/Y"}},
      {.why = "no drive, though below the current directory: entered first, then probed relative "
              "to itself, so the walk makes one in the root",
       .typed = "VOKFB3",
       .currentDirectory = "\\DATEN",
       .dialogState = DialogState::CannotCreateDirectory,
       .existing = {"C/DATEN/VOKFB3"},
       .created = {"C/VOKFB3"}},
      {.why = "a missing drive", .typed = "D:\\VOKFB", .dialogState = DialogState::DriveMissing},
      {.why = "a wrong name: nothing is made",
       .typed = "C:\\FIBU\\X",
       .dialogState = DialogState::BadDirectoryName,
       .notCreated = {"C/FIBU"}},
      {.why = "a trailing backslash",
       .typed = "C:\\VOKFB\\",
       .dialogState = DialogState::BadDirectoryName,
       .notCreated = {"C/VOKFB"}},
      {.why = "a file on the way",
       .typed = "C:\\DATEI\\VOKFB",
       .dialogState = DialogState::CannotCreateDirectory,
       .notCreated = {"C/DATEI/VOKFB"}},
      {.why = "a file of the name itself: the level above must not pass the probe",
       .typed = "C:\\VOKFBF",
       .dialogState = DialogState::CannotCreateDirectory,
       .notCreated = {"C/VOKTEMP"}},
      {.why = "\"..\" stays inside the drive",
       .typed = "C:\\..\\..\\VOKFB",
       .dialogState = DialogState::CannotCreateDirectory,
       .notCreated = {"VOKFB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The cases share one directory name but must not see each other's results: the first makes
    // C/VOKFB, and the one with the trailing backslash requires that C/VOKFB does not exist.
    const Machine m = Start("check", c.currentDrive, c.currentDirectory);
    for (const auto& path : c.existing) fs::create_directories(m.root + "/" + path);
    // Both files are there in each case, though only "a file on the way" and "a file of the name
    // itself" type their names.
    e2e::WriteHostFile(m.c + "/DATEI", "file");
    e2e::WriteHostFile(m.c + "/VOKFBF", "file");
    installer::CheckTarget(c.typed);
    EXPECT_EQ(state.DialogState, c.dialogState);
    // DialogState::Start stands for an accepted target here, so the flag must be set in just those
    // cases. A refusal that left it set would fail.
    EXPECT_EQ(state.TargetChecked, c.dialogState == DialogState::Start);
    // A created path has to be a directory, while for the paths below even a file of that name is
    // a failure.
    for (const auto& path : c.created) EXPECT_TRUE(fs::is_directory(m.root + "/" + path)) << path;
    for (const auto& path : c.notCreated) EXPECT_FALSE(fs::exists(m.root + "/" + path)) << path;
    // Trying D: must not leave the machine on another drive than the one it started from.
    if (c.dialogState == DialogState::DriveMissing) {
      EXPECT_EQ(dos::CurrentDrive(), c.currentDrive);
    }
  }
}

// The blanks around the typed path must not become part of the directory name: DATEN exists
// already, VOKFB is made below it, and the current directory is the path without the blanks.
TEST(CheckTarget, LeavesTheNewDirectoryCurrent) {
  Start("current");
  installer::CheckTarget("  C:\\DATEN\\VOKFB  ");
  EXPECT_EQ(state.DialogState, DialogState::Start);
  EXPECT_EQ(dos::GetDir(), "C:\\DATEN\\VOKFB");
}

// First the message with its field, then the two steps of the answer: leaving the field on the
// message asks about another drive, and leaving it again evaluates the letter.
TEST(Dialog, TooLittleSpaceOffersAnotherDrive) {
  Start("space");
  state.DialogState = DialogState::NotEnoughSpace;
  // The comma on the screen is the decimal sign: 1.5 shows as "1,500 MB", and the "2,000 MB"
  // needed are two megabytes, not two thousand.
  state.FreeMegabytes = 1.5;
  installer::ShowStateScreen();
  ExpectRow(12, 5,
            " Die Installation ben\xC3\xB6tigt 2,000 MB freien Speicherplatz auf der Platte!");
  ExpectRow(13, 5, " Auf dem angegebenen Laufwerk sind nur noch 1,500 MB frei.");
  ExpectRow(15, 5, " Weiter mit ENTER. ");
  // AttrAt takes the column first and then the row, the other way round from ExpectRow: this is
  // column 5 of row 12.
  EXPECT_EQ(headless::AttrAt(5, 12), 0x1E);
  // The answer field begins right behind its prompt. " Weiter mit ENTER. " has 19 characters from
  // column 5 on, so the field stands in column 24. A changed prompt moves the column.
  const auto& answer = fields::state.table[2];
  EXPECT_EQ(std::vector<int>({answer.row, answer.column, answer.length, answer.fieldType}),
            std::vector<int>({15, 24, 2, 2}));

  // Only J leads back to Start with the form still open. Y is no yes in this German dialog and
  // ends the form just as N does.
  struct Case {
    char answer;
    DialogState dialogState;
    bool formDone;
  };
  for (const auto& c :
       {Case{'J', DialogState::Start, false}, Case{'N', DialogState::OtherDrive, true},
        Case{'Y', DialogState::OtherDrive, true}}) {
    SCOPED_TRACE(c.answer);
    // A record of its own for each case, so that Y is not judged by the kNoSpace that N has left.
    installer::record::Begin("install");
    state.DialogState = DialogState::NotEnoughSpace;
    state.TargetChecked = true;
    fields::state.FormDone = false;
    fields::state.CurrentField = 2;
    // The blank shows that the first exit needs no letter: it moves on to the question whatever
    // stands in the field.
    state.Answer = ' ';
    installer::FieldExit();
    EXPECT_EQ(state.DialogState, DialogState::OtherDrive);
    ExpectRow(12, 5, " Wollen Sie die Finanzbuchhaltung auf einem anderen ");
    ExpectRow(13, 5, " Plattenlaufwerk installieren? (J/N): ");
    // The field has moved with the longer prompt: 38 characters from column 5 on put it in column
    // 43.
    EXPECT_EQ(fields::state.table[2].column, 43);
    // Set again, so that the second exit concerns the answer field wherever the first one sent the
    // input.
    fields::state.CurrentField = 2;
    state.Answer = c.answer;
    installer::FieldExit();
    EXPECT_EQ(state.DialogState, c.dialogState);
    EXPECT_EQ(fields::state.FormDone, c.formDone);
    EXPECT_EQ(state.TargetChecked, c.formDone) << "J checks the new directory afresh";
    // Declining another drive ends the run with the status of too little space.
    EXPECT_EQ(installer::record::Outcome(), c.formDone ? installer::record::Result::kNoSpace : installer::record::Result::kLeft);
    if (!c.formDone) {
      EXPECT_EQ(fields::state.NextField, 1);
    }
  }
}

// The file has 1234 bytes of value 1, so its size and its byte sum are both 1234. Of a total of
// 10000 that is 12.34 %; a bar character stands for 5 %, which gives two. Of a total of 617 it is
// 200 %, which would be 40 characters, but the bar ends at 20 while the number goes on.
TEST(Copy, ShowsTheProgressOfTheWholeDistribution) {
  struct Case {
    const char* why;
    double totalSize;
    // The percentage is right-aligned in six places: "  12,3" and " 200,0".
    std::string bar;
  };
  const std::string shade = "\xE2\x96\x92";
  const std::vector<Case> cases = {
      {"12.34 %: two bar characters, then the percentage", 10000, e2e::Repeat(shade, 2) + "  12,3"},
      {"an understated size: the bar stops at 20", 617, e2e::Repeat(shade, 20) + " 200,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Machine m = Start("progress");
    e2e::WriteHostFile(m.a1 + "/VOKFB.EXE", std::string(1234, '\x01'));
    e2e::MakeTempDir("progress/C/VOKFB");
    state.TargetDirectory = "C:\\VOKFB";
    // The file tables are filled from index 1. After a complete copy CurrentFile is one past the
    // last entry, here 2.
    state.FileCount = 1;
    state.FileTable[1] = "VOKFB.EXE";
    state.FileChecksum[1] = 1234;
    state.TotalSize = c.totalSize;
    installer::CopyAll();
    EXPECT_EQ(state.CurrentFile, 2);
    ExpectRow(14, 12, "0...............100%");
    ExpectRow(15, 12, c.bar + " % kopiert");
    EXPECT_EQ(headless::AttrAt(12, 15), 3);
    // The path is filled with blanks to 43 columns, 11 of which "A:VOKFB.EXE" takes up, so remains
    // of a longer path there would fail.
    ExpectRow(17, 12, "Kopiert A:VOKFB.EXE" + std::string(43 - 11, ' '));
    // The line names the final place of the file, although the copy itself is written to the
    // VOKNEU folder below the target, where the other copy tests read it.
    ExpectRow(18, 12, "nach C:\\VOKFB\\VOKFB.EXE" + std::string(43 - 18, ' '));
  }
}

// The byte sum counts every byte as 0 to 255 and wraps at 32 bits, whatever the
// length of the file and of its last block.
TEST(Copy, TheByteSumCoversEveryByte) {
  struct Case {
    const char* why;
    std::string bytes;
    std::int32_t offBy;  // added to the true sum in the configuration
    bool copied;
  };
  // The length is odd and no multiple of 8192, so the last block is a partial one. The bytes are
  // bits 13 to 20 of a product with the index: varied, but the same in each run.
  std::string mixed(100'003, '\0');
  for (std::size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = static_cast<char>(i * 2654435761u >> 13);
  // 9,000,000 bytes of 255 add up to 2,295,000,000, which is above 2^31 and becomes -1,999,967,296
  // as a signed 32-bit number.
  const std::vector<Case> cases = {
      {"empty", "", 0, true},
      {"shorter than a word", std::string(7, '\xFF'), 0, true},
      {"three blocks and a few bytes, every byte 255", std::string(8192 * 3 + 5, '\xFF'), 0, true},
      {"mixed bytes", mixed, 0, true},
      {"past 2^31: the sum wraps", std::string(9'000'000, '\xFF'), 0, true},
      {"a sum off by one", mixed, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Machine m = Start("bytesum");
    e2e::WriteHostFile(m.a1 + "/VOKFB.EXE", c.bytes);
    e2e::MakeTempDir("bytesum/C/VOKFB");
    std::uint32_t sum = 0;
    // Without the cast a byte of 255 would count as -1 where char is signed. The sum is unsigned
    // because its overflow is defined, unlike that of a signed one.
    for (const char b : c.bytes) sum += static_cast<unsigned char>(b);
    state.TargetDirectory = "C:\\VOKFB";
    state.FileCount = 1;
    state.FileTable[1] = "VOKFB.EXE";
    state.FileChecksum[1] = static_cast<std::int32_t>(sum + static_cast<std::uint32_t>(c.offBy));
    // For the empty file this is 0, so that case also runs the progress display with a total of
    // zero.
    state.TotalSize = static_cast<double>(c.bytes.size());
    installer::CopyAll();
    EXPECT_EQ(state.LastCopyOk, c.copied);
    // Holds for the wrong sum too: LastCopyOk reports it, while the staged bytes stay as they were
    // read. Comparing inside EXPECT_TRUE keeps a failure from printing millions of bytes.
    EXPECT_TRUE(e2e::ReadHostFile(m.c + "/VOKFB/VOKNEU/VOKFB.EXE") == c.bytes)
        << "copied as it was into the staging folder";
  }
}

TEST(Copy, ASplitFileWhoseSecondPartFailedCanBeTriedAgain) {
  const Machine m = Start("split");
  e2e::MakeTempDir("split/C/VOKFB");
  e2e::WriteHostFile(m.a1 + "/VOKFB.HLP", "first part,");
  e2e::WriteHostFile(m.a2 + "/VOKFB.HLP", "damaged");
  state.TargetDirectory = "C:\\VOKFB";
  state.FileCount = 3;
  // A split file takes three entries: the name with a closing "/" for the first part, the change
  // to diskette 2, and the plain name for the last part. The checksum belongs to the last entry
  // and covers both parts together, 11 and 12 bytes.
  state.FileTable[1] = "VOKFB.HLP/";
  state.FileTable[2] = ": 2";
  state.FileTable[3] = "VOKFB.HLP";
  std::int32_t sum = 0;
  for (unsigned char b : std::string("first part, second part")) sum += b;
  state.FileChecksum[3] = sum;
  state.TotalSize = 23;
  // Diskette 2 goes in before the prompt is confirmed, so the second part is read from a2.
  headless::PushKeys("<Swap A><Enter>");
  installer::CopyAll();
  EXPECT_EQ(state.DialogState, DialogState::CopyError)
      << "the damaged second part fails its byte sum";
  // The position stays on the failed entry, where the retry picks up.
  EXPECT_EQ(state.CurrentFile, 3);

  e2e::WriteHostFile(m.a2 + "/VOKFB.HLP", " second part");
  state.LastCopyOk = true;
  // The retry resumes at entry 3. Diskette 2 is still in the drive, so starting over at entry 1
  // would read the second part in place of the first, and the joined text below would not come
  // out.
  state.DialogState = DialogState::RetryCopy;
  installer::CopyAll();
  EXPECT_TRUE(state.LastCopyOk);
  EXPECT_EQ(state.CurrentFile, 4);
  EXPECT_EQ(e2e::ReadHostFile(m.c + "/VOKFB/VOKNEU/VOKFB.HLP"), "first part, second part");
}

// The wrong diskette still in the drive: the second part's try copies the first part
// again, longer than the right second part. The retry writes the part again from its
// start, so nothing of the failed try stays behind it.
TEST(Copy, ARetriedSecondPartLeavesNothingOfTheFailedTry) {
  const Machine m = Start("split-retry");
  e2e::MakeTempDir("split-retry/C/VOKFB");
  // The first part has 23 bytes and the second 7. The failed try joins the first part to itself,
  // 46 bytes; writing 7 bytes over its second half without cutting the file would leave 16 old
  // bytes behind the right 30.
  const std::string first = "first part, a long one,", second = " second";
  e2e::WriteHostFile(m.a1 + "/VOK.EXE", first);
  e2e::WriteHostFile(m.a2 + "/VOK.EXE", second);
  state.TargetDirectory = "C:\\VOKFB";
  state.FileCount = 3;
  state.FileTable[1] = "VOK.EXE/";
  state.FileTable[2] = ": 2";
  state.FileTable[3] = "VOK.EXE";
  std::int32_t sum = 0;
  for (unsigned char b : first + second) sum += b;
  state.FileChecksum[3] = sum;
  state.TotalSize = state.fileSizes[3] = static_cast<double>((first + second).size());
  headless::PushKeys("<Enter>");  // the prompt for diskette 2, still with diskette 1 in
  installer::CopyAll();
  ASSERT_EQ(state.DialogState, DialogState::CopyError);
  // The size is wrong as well, 46 bytes and not 30, but the byte sum is the cause reported.
  EXPECT_EQ(state.copyCause, installer::CopyCause::kByteSum);
  EXPECT_EQ(state.CurrentFile, 3);

  // The retry reads whatever diskette is in; without the swap it would copy the first part once
  // more, hence the ASSERT.
  ASSERT_TRUE(dos::SwapDiskette('A'));
  state.LastCopyOk = true;
  state.DialogState = DialogState::RetryCopy;
  installer::CopyAll();
  EXPECT_TRUE(state.LastCopyOk);
  EXPECT_EQ(state.CurrentFile, 4);
  EXPECT_EQ(e2e::ReadHostFile(m.c + "/VOKFB/VOKNEU/VOK.EXE"), first + second);
}

// A copied file ends with exactly the size its configuration line gives (none: any
// size): bytes that add nothing to the byte sum show only there.
TEST(Copy, ACopiedFileHasTheSizeItsLineGives) {
  struct Case {
    const char* why;
    std::string bytes;
    double listed;  // 0: the line gives no size
    bool copied;
  };
  // The NUL case needs its length of 9 spelled out, since a plain literal would end at the first
  // NUL. With 6.5, a comparison that rounded the listed size up to 7 would wrongly accept the
  // file.
  const std::vector<Case> cases = {
      {"the size given", "program", 7, true},
      {"no size given", "program", 0, true},
      {"NUL bytes at the end: the same byte sum, a larger file", std::string("program\0\0", 9), 7,
       false},
      {"a size that is no whole number of bytes", "program", 6.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Machine m = Start("size");
    e2e::WriteHostFile(m.a1 + "/VOKFB.EXE", c.bytes);
    e2e::MakeTempDir("size/C/VOKFB");
    std::int32_t sum = 0;
    for (unsigned char b : c.bytes) sum += b;
    state.TargetDirectory = "C:\\VOKFB";
    state.FileCount = 1;
    state.FileTable[1] = "VOKFB.EXE";
    state.FileChecksum[1] = sum;
    state.TotalSize = state.fileSizes[1] = c.listed;
    installer::CopyAll();
    EXPECT_EQ(state.LastCopyOk, c.copied);
    // The byte sum is right in each case, so a refusal can only come from the size.
    EXPECT_EQ(state.copyCause,
              c.copied ? installer::CopyCause::kNone : installer::CopyCause::kSize);
  }
}

// What follows VOKFB in the last part of the target is carried over to the other names: VOKFB2
// gives VOKKR2 and VOKED2, VOKFBNEU gives VOKKRNEU and VOKEDNEU.
TEST(BatchFiles, AreNamedAfterTheTargetAndLeadThereAndBack) {
  struct Case {
    const char* why;
    std::string target, startDirectory;
    bool startedFromSource;
    std::string folder;  // host folder of the batch files below drive C
    std::string start, kr, ed, command;
    std::vector<std::string> lead, back;
  };
  const std::vector<Case> cases = {
      {"a target with a digit",
       "C:\\VOKFB2",
       "C:\\DATEN",
       false,
       "DATEN",
       "VOKFB2.BAT",
       "VOKKR2.BAT",
       "VOKED2.BAT",
       "VOKFB2",
       {"C:", "CD \\VOKFB2"},
       {"C:", "CD \\DATEN"}},
      {"a target without a drive letter",
       "\\VOKFB",
       "C:\\",
       false,
       "",
       "VOKFB.BAT",
       "VOKKR.BAT",
       "VOKED.BAT",
       "VOKFB",
       {"CD \\VOKFB"},
       {"C:", "CD \\"}},
      {"started from the distribution: the batch files go to C:\\",
       "C:\\DATEN\\VOKFBNEU",
       "A:\\",
       true,
       "",
       "VOKFBNEU.BAT",
       "VOKKRNEU.BAT",
       "VOKEDNEU.BAT",
       "VOKFBNEU",
       {"C:", "CD \\DATEN\\VOKFBNEU"},
       {"C:", "CD \\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Machine m = Start("batch");
    state.TargetDirectory = c.target;
    state.StartDirectory = c.startDirectory;
    state.StartedFromSource = c.startedFromSource;
    installer::WriteBatchFiles();
    EXPECT_EQ(installer::StartCommand(), c.command);
    const std::string folder = m.c + "/" + c.folder + (c.folder.empty() ? "" : "/");
    // Compares the whole file, with CR LF after each line including the last, so a missing,
    // additional or misplaced line fails.
    auto expect = [&](const std::string& name, const std::vector<std::string>& commands) {
      std::string text;
      for (const auto& line : c.lead) text += line + "\r\n";
      for (const auto& line : commands) text += line + "\r\n";
      for (const auto& line : c.back) text += line + "\r\n";
      EXPECT_EQ(e2e::ReadHostFile(folder + name), text) << name;
    };
    expect(c.start, {"Vertrieb", "VOKFB", "Vertrieb"});
    expect(c.kr, {"VOKKR"});
    expect(c.ed, {"VOKEDIT %1"});
    // The order of the two renames matters: the current *.BLD files must give up their names
    // before the other set can take them. COLOR.BAT does the reverse. These two names carry no
    // suffix from the target.
    expect("MONO.BAT", {"ren *.BLD *.COL", "ren *.MON *.BLD"});
    expect("COLOR.BAT", {"ren *.BLD *.MON", "ren *.COL *.BLD"});
  }
}

}  // namespace
