// Text files line by line, record files by record number, the printer device.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <functional>
#include <span>
#include <vector>

#include "platform/dos.h"
#include "tests/platform/fixture.h"

namespace platform_test {
namespace {

using FilesTest = MachineTest;

// Collects the lines until ReadLine returns false. A file that cannot be opened yields one marker
// line, which matches none of the expected lists, so the comparison in the calling test fails and
// shows why.
std::vector<std::string> ReadLines(const std::string& name, std::size_t maxLength) {
  dos::TextFile file;
  std::vector<std::string> lines;
  if (!file.Reset(name)) return {"<not opened>"};
  std::string line;
  while (file.ReadLine(line, maxLength)) lines.push_back(line);
  // ReadLine returns false both at the end and on an error. Eof and a result of 0 together show
  // that the loop stopped at the end.
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(dos::IoResult(), 0);
  EXPECT_TRUE(file.Close());
  return lines;
}

TEST_F(FilesTest, ReadLineSplitsAndCutsLines) {
  // maxLength is the most bytes a returned line may have; why is printed when the case fails.
  struct Case {
    std::string content;
    std::size_t maxLength;
    std::vector<std::string> lines;
    const char* why;
  };
  // 45 bytes more than the limit of 255. They must vanish and not come back as a line of their own
  // before "next".
  const std::string longLine(300, 'x');
  // A line end closes a line and does not open another: "\r\n" gives one empty line, an empty file
  // gives none. The Ctrl-Z literal is split in two because "\x1Acd" would be read as one long hex
  // escape.
  const Case cases[] = {
      {"eins\r\nzwei\r\n", 255, {"eins", "zwei"}, "CR LF"},
      {"eins\nzwei", 255, {"eins", "zwei"}, "LF, last line without line end"},
      {"eins\rzwei\r", 255, {"eins", "zwei"}, "lone CR"},
      {"a\r\n\r\nb\r\n", 255, {"a", "", "b"}, "empty line between"},
      {"\r\n", 255, {""}, "one empty line"},
      {"", 255, {}, "empty file"},
      {"ab\x1A"
       "cd\r\n",
       255,
       {"ab"},
       "Ctrl-Z ends the file"},
      {"\x1A", 255, {}, "Ctrl-Z at once"},
      {longLine + "\r\nnext\r\n",
       255,
       {std::string(255, 'x'), "next"},
       "rest of a long line skipped"},
      {"abcdef\nxy\n", 3, {"abc", "xy"}, "short string"},
      {"\x84\x94\x81\r\n", 255, {"\x84\x94\x81"}, "code page 437 bytes kept"},
  };
  for (const Case& test : cases) {
    // Each case overwrites the same file. It is made as T.TXT and opened as t.txt, so every case
    // also needs a lookup that ignores case.
    WriteHostFile(c() / "T.TXT", test.content);
    EXPECT_EQ(ReadLines("t.txt", test.maxLength), test.lines) << test.why;
  }
}

TEST_F(FilesTest, LinesAcrossTheReadBuffer) {
  std::string content;
  // Even numbers end in a lone CR, odd ones in CR LF, 9,890 bytes in all. When a buffer ends
  // between CR and LF, the LF must still belong to the CR before it; taken as a second line end it
  // would add an empty line and the count would pass 2000.
  for (int i = 0; i < 2000; ++i) content += std::to_string(i) + (i % 2 ? "\r\n" : "\r");
  WriteHostFile(c() / "BIG.TXT", content);
  const auto lines = ReadLines("BIG.TXT", 255);
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines[1999], "1999");
}

TEST_F(FilesTest, WriteLineEndsWithCrLfAndModesAreChecked) {
  dos::TextFile file;
  // Rewrite opens for output only, so the ReadLine below must fail with its own error code and
  // leave the file usable for Close.
  ASSERT_TRUE(file.Rewrite("OUT.BAT"));
  ASSERT_TRUE(file.WriteLine("CD \\VOKFB"));
  std::string line;
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpenForInput);
  ASSERT_TRUE(file.Close());
  // Append finds the file in spite of the other case and goes on after the CR LF. Write adds no
  // line end, which is why the expected text stops right after the second VOKFB.
  ASSERT_TRUE(file.Append("out.bat"));
  ASSERT_TRUE(file.Write("VOKFB"));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadHostFile(c() / "OUT.BAT"), "CD \\VOKFB\r\nVOKFB");
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpen);
  // The opposite direction: after Reset the file is input only and Write is refused.
  ASSERT_TRUE(file.Reset("OUT.BAT"));
  EXPECT_FALSE(file.Write("x"));
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpenForOutput);
}

TEST_F(FilesTest, RecordsByNumber) {
  dos::File file;
  // The record size is 512, so the record numbers, FileSize and FilePos below count records and
  // not bytes.
  ASSERT_TRUE(file.Rewrite("VOKFB.", 512));
  std::array<std::uint8_t, 512> block{};
  block.fill(0xAB);
  // The file is still empty. Writing record 3 makes it 3 + 1 = 4 records long and leaves the
  // position behind the record written, also 4.
  ASSERT_TRUE(file.WriteRecordAt(3, block));
  EXPECT_EQ(file.FileSize(), 4) << "writing past the end grows the file";
  EXPECT_EQ(file.FilePos(), 4);
  std::array<std::uint8_t, 512> read{};
  ASSERT_TRUE(file.ReadRecordAt(3, read));
  EXPECT_EQ(read, block);
  // Record 4 would begin exactly where the file ends. The read returns false but sets no error, so
  // a caller must look at the return value and not only at IoResult.
  EXPECT_FALSE(file.ReadRecordAt(4, read)) << "no record 4";
  EXPECT_EQ(dos::IoResult(), 0) << "a short read is no error";
  EXPECT_FALSE(file.Seek(-1));
  EXPECT_EQ(dos::IoResult(), dos::kDiskReadError);
  ASSERT_TRUE(file.Close());

  // 1000 bytes hold 7 whole records of 128 (896 bytes); the 104 left over are not counted. The
  // buffer has room for all 64 records asked for, 64 * 128 = 8192.
  WriteHostFile(c() / "ODD.DAT", std::string(1000, 'z'));
  ASSERT_TRUE(file.Reset("odd.dat", 128, true));
  std::vector<std::uint8_t> buffer(8192);
  EXPECT_EQ(file.BlockRead(buffer, 64), 7u) << "whole records of a short file";
  EXPECT_EQ(dos::IoResult(), 0);
  EXPECT_EQ(file.FilePos(), 7);
  EXPECT_EQ(file.BlockWrite(buffer, 1), 0u) << "opened read-only";
  EXPECT_EQ(dos::IoResult(), dos::kAccessDenied);
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpen);
  // A closed file has no size; -1 keeps that apart from an empty file's 0.
  EXPECT_EQ(file.FileSize(), -1);
}

TEST_F(FilesTest, BlockCopyKeepsEveryByte) {
  std::string content;
  // Since 7 is odd, i * 7 runs through all 256 byte values, among them CR, LF and 0x1A, which a
  // text file would treat as line ends or the end of the file.
  for (int i = 0; i < 20000; ++i) content.push_back(static_cast<char>(i * 7));
  WriteHostFile(disk1() / "PROG.EXE", content);
  dos::File in, out;
  ASSERT_TRUE(in.Reset("A:\\PROG.EXE", 1));
  ASSERT_TRUE(out.Rewrite("C:\\PROG.EXE", 1));
  std::vector<std::uint8_t> buffer(8192);
  // With a record size of 1 the counts are bytes: 8192, 8192, 3616, then 0, which ends the loop.
  // The short block must be written with n and not with the buffer's size.
  for (std::size_t n; (n = in.BlockRead(buffer, buffer.size())) > 0;) {
    ASSERT_EQ(out.BlockWrite(buffer, n), n);
  }
  ASSERT_TRUE(in.Close());
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadHostFile(c() / "PROG.EXE"), content);
}

// Block reads of a file opened for reading come from pieces read ahead, and block
// writes are gathered; blocks as large as a piece go to the host directly, also after
// and before small ones. Neither may lose, reorder or hide a byte, nor a failure.
TEST_F(FilesTest, SequentialBlocksGoToTheHostInLargePieces) {
  std::string content;
  for (int i = 0; i < 1'000'007; ++i) content.push_back(static_cast<char>(i * 131 >> 3));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  // The second list mixes sizes so that small blocks begin at uneven places after large ones. Its
  // reads return 262,147, 8192, 300,000, 262,147, 8192 and a last short block of 159,329, together
  // 1,000,007.
  const std::vector<std::vector<std::size_t>> blockSizes = {{8192}, {262'147, 8192, 300'000}};
  for (const std::vector<std::size_t>& sizes : blockSizes) {
    SCOPED_TRACE(sizes.size() == 1 ? "small blocks" : "large and small blocks");
    WriteHostFile(c() / "IN.DAT", content);
    dos::File in;
    ASSERT_TRUE(in.Reset("IN.DAT", 1, true));
    // As large as the largest block size above; BlockRead must never be asked for more than fits
    // here.
    std::vector<std::uint8_t> buffer(300'000);
    std::string read;
    for (std::size_t k = 0, n; (n = in.BlockRead(buffer, sizes[k % sizes.size()])) > 0; ++k) {
      read.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(dos::IoResult(), 0);
    EXPECT_TRUE(read == content) << "read in order, the short last block included";
    // The file is changed on the host while it is still open for reading. Its old first byte was
    // 0, so an 'n' at position 0 can only come from reading the host again after the seek.
    WriteHostFile(c() / "IN.DAT", std::string(8192, 'n'));
    ASSERT_TRUE(in.Seek(0));
    ASSERT_EQ(in.BlockRead(buffer, 8192), 8192u);
    EXPECT_EQ(buffer[0], 'n') << "a seek forgets what was read ahead";
    ASSERT_TRUE(in.Close());

    dos::File out;
    ASSERT_TRUE(out.Rewrite("OUT.DAT", 1));
    for (std::size_t k = 0, done = 0; done < content.size(); ++k) {
      // The last block is cut to what is left; a full one would read past the end of content.
      const std::size_t n = std::min(sizes[k % sizes.size()], content.size() - done);
      ASSERT_EQ(out.BlockWrite({bytes + done, n}, n), n);
      done += n;
      ASSERT_EQ(out.FileSize(), static_cast<std::int64_t>(done)) << "counts what is gathered";
    }
    std::array<std::uint8_t, 1> first{};
    // Read from the file that is still open for writing, before Close: blocks that are only
    // gathered so far must not get in the way of a read.
    ASSERT_TRUE(out.ReadRecordAt(0, first));
    EXPECT_EQ(first[0], bytes[0]);
    ASSERT_TRUE(out.Close());
    // EXPECT_TRUE on the comparison keeps a million bytes out of the message when it fails.
    EXPECT_TRUE(ReadHostFile(c() / "OUT.DAT") == content);
  }
}

TEST_F(FilesTest, AGatheredWriteThatFailsIsReported) {
  // The host refuses to let the file grow past 100,000 bytes, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
  // error, which the file can then report.
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards without special
  // rights.
  small.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  dos::File out;
  // No ASSERT stands between here and the restoring calls: it would leave the function at once,
  // with the limit and the ignored signal still in force for later tests. The result is kept and
  // checked at the end.
  const bool created = out.Rewrite("FULL.DAT", 1);
  std::vector<std::uint8_t> block(8192, 0x5A);
  int failures = 0;
  // Twelve blocks (98,304 bytes) fit and the thirteenth would reach 106,496. As writes are
  // gathered, the failure may show up in a later block or only in Close, so the loop stops at the
  // first one and Close is tried if there was none.
  for (int i = 0; created && i < 40 && failures == 0; ++i) {
    if (out.BlockWrite(block, block.size()) != block.size()) {
      ++failures;
      EXPECT_EQ(dos::IoResult(), dos::kDiskWriteError);
    }
  }
  if (failures == 0 && !out.Close()) {
    ++failures;
    EXPECT_EQ(dos::IoResult(), dos::kDiskWriteError);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);
  ASSERT_TRUE(created);
  EXPECT_EQ(failures, 1) << "327,680 bytes never all reach a file that holds 100,000";
}

TEST_F(FilesTest, PrinterDeviceAppendsToThePrinterFile) {
  dos::TextFile printer;
  ASSERT_TRUE(printer.Rewrite("LPT1"));
  ASSERT_TRUE(printer.WriteLine("Seite 1"));
  ASSERT_TRUE(printer.Close());
  dos::File raw;
  // Rewrite would empty an ordinary file. For the device, in either case of its name, it must keep
  // what was printed before.
  ASSERT_TRUE(raw.Rewrite("lpt1", 1));
  const std::uint8_t escape[] = {0x1B, '6'};
  EXPECT_EQ(raw.BlockWrite(escape, 2), 2u);
  ASSERT_TRUE(raw.Close());
  // Both jobs stand one after the other, the raw bytes unchanged. The literal is split because
  // "\x1B6" would be a single hex escape.
  EXPECT_EQ(ReadHostFile(root_.path() / "printer.out"),
            "Seite 1\r\n\x1B"
            "6");
  EXPECT_FALSE(fs::exists(c() / "LPT1"));
}

// A FIFO or a device in the place of a file fails every open at once and is named; an
// open that waited for a FIFO's other end would hang the program (the alarm ends the
// test instead).
TEST_F(FilesTest, OnlyPlainFilesOpenAndNothingWaits) {
  ASSERT_EQ(mkfifo((c() / "KT.3").c_str(), 0666), 0);
  fs::create_directories(c() / "ORDNER");
  fs::create_symlink("/dev/zero", c() / "ZERO");
  // met is the start of the expected refusal text; open runs the call under test only when the
  // loop reaches it.
  struct Case {
    const char* why;
    std::function<bool()> open;
    const char* met;
  };
  // The lambdas below hold references to these two, so they must live as long as the cases.
  dos::File file;
  dos::TextFile text;
  const Case cases[] = {
      {"a record file read", [&] { return file.Reset("KT.3", 1, true); }, "KT.3: a FIFO"},
      {"a record file read and written", [&] { return file.Reset("kt.3", 1); }, "KT.3: a FIFO"},
      {"a record file made anew", [&] { return file.Rewrite("KT.3", 1); }, "KT.3: a FIFO"},
      {"a text file read", [&] { return text.Reset("KT.3"); }, "KT.3: a FIFO"},
      {"a text file appended to", [&] { return text.Append("KT.3"); }, "KT.3: a FIFO"},
      {"a text file made anew", [&] { return text.Rewrite("KT.3"); }, "KT.3: a FIFO"},
      {"a directory", [&] { return file.Reset("ORDNER", 1, true); }, "ORDNER: a directory"},
  };
  // One alarm covers the whole loop. Unhandled, SIGALRM ends the process, so a waiting open cannot
  // block the test run for longer than 20 seconds.
  alarm(20);
  for (const Case& test : cases) {
    EXPECT_FALSE(test.open()) << test.why;
    EXPECT_EQ(dos::IoResult(), dos::kAccessDenied) << test.why;
    EXPECT_TRUE(dos::OpenRefusal().starts_with(test.met)) << test.why << ": " << dos::OpenRefusal();
  }
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(c() / "KT.3")) << "left as it was";
  EXPECT_FALSE(file.Reset("ZERO", 1, true)) << "a link out of the drive, to a device";
  EXPECT_EQ(dos::IoResult(), dos::kAccessDenied);
  WriteHostFile(c() / "PLAIN.TXT", "x");
  ASSERT_TRUE(file.Reset("PLAIN.TXT", 1, true));
  EXPECT_EQ(dos::OpenRefusal(), "") << "a plain file clears the note";
  ASSERT_TRUE(file.Close());
}

// A file is written as a new file: a link of its name is replaced, wherever it points
// (inside the drive, outside it, nowhere), and a file with a second name gets a name of
// its own; what they pointed to keeps its bytes. An existing link is never opened for
// writing.
TEST_F(FilesTest, NothingIsWrittenThroughALink) {
  WriteHostFile(c() / "VOKFB", "the books");
  WriteHostFile(outside() / "OTHER.TXT", "a file outside the drive");
  // A relative target is looked up from the link's own directory, so this one stays inside the
  // drive, while the next, absolute one leaves it.
  fs::create_symlink("VOKFB", c() / "INSTALL.SHA");
  fs::create_symlink(outside() / "OTHER.TXT", c() / "INSTALL.LOG");
  fs::create_symlink("NOWHERE", c() / "DANGLING");
  fs::create_hard_link(c() / "VOKFB", c() / "SECOND");
  struct Case {
    const char* why;
    const char* name;
    bool text;
  };
  const Case made[] = {
      {"a link to the books", "INSTALL.SHA", false},
      {"a link out of the drive", "INSTALL.LOG", true},
      {"a dangling link", "DANGLING", false},
      {"a second name of the books", "SECOND", true},
  };
  for (const Case& test : made) {
    if (test.text) {
      dos::TextFile file;
      ASSERT_TRUE(file.Rewrite(test.name)) << test.why;
      ASSERT_TRUE(file.Write("new"));
      ASSERT_TRUE(file.Close());
    } else {
      dos::File file;
      ASSERT_TRUE(file.Rewrite(test.name, 1)) << test.why;
      ASSERT_EQ(file.BlockWrite(std::span(reinterpret_cast<const std::uint8_t*>("new"), 3), 3), 3u);
      ASSERT_TRUE(file.Close());
    }
    EXPECT_FALSE(fs::is_symlink(c() / test.name)) << test.why;
    EXPECT_EQ(ReadHostFile(c() / test.name), "new") << test.why;
  }
  EXPECT_EQ(ReadHostFile(c() / "VOKFB"), "the books");
  // SECOND and VOKFB shared one file with a link count of 2. A count of 1 shows that SECOND became
  // a new file and was not rewritten in place.
  EXPECT_EQ(fs::hard_link_count(c() / "VOKFB"), 1u);
  EXPECT_EQ(ReadHostFile(outside() / "OTHER.TXT"), "a file outside the drive");
  EXPECT_FALSE(fs::exists(c() / "NOWHERE"));

  // A new link is needed, since the loop above has turned the earlier ones into plain files.
  fs::create_symlink("VOKFB", c() / "LINK");
  dos::File file;
  dos::TextFile text;
  // Without the third argument Reset opens for reading and writing, which is enough for a refusal
  // even if nothing is ever written.
  EXPECT_FALSE(file.Reset("LINK", 1)) << "opened for writing";
  EXPECT_EQ(dos::IoResult(), dos::kAccessDenied);
  EXPECT_FALSE(text.Append("LINK"));
  EXPECT_EQ(dos::IoResult(), dos::kAccessDenied);
  EXPECT_TRUE(dos::OpenRefusal().starts_with("LINK: a symbolic link")) << dos::OpenRefusal();
  ASSERT_TRUE(file.Reset("LINK", 1, true)) << "reading follows a link inside the drive";
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadHostFile(c() / "VOKFB"), "the books");
}

}  // namespace
}  // namespace platform_test
