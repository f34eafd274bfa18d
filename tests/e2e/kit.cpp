/*
 * Builds throwaway installation diskettes as host directories, runs the installer on them and
 * searches the screens it drew. The Kit methods that add files put the bytes on a diskette
 * directory and append a matching entry to the shared config text. Write then stores that text on
 * diskette 1, so it has to come after the last added file. The free functions below work on
 * finished runs, live terminals or sample diskette sets.
 */
#include "tests/e2e/kit.h"

#include <filesystem>
#include <sstream>

#include "tests/support/mask_file.h"
#include "tools/vokmsg/vokmsg.h"

namespace e2e {

namespace fs = std::filesystem;

Kit::Kit(const std::string& name) {
  root = MakeTempDir(name);
  disk1 = MakeTempDir(name + "/A1");
  disk2 = MakeTempDir(name + "/A2");
  c = MakeTempDir(name + "/C");
}

// A trailing dot marks a DOS name without extension: "VOKFM." becomes the host file "VOKFM", while
// the config entry keeps the dot.
std::string Kit::HostName(std::string dosName) {
  if (!dosName.empty() && dosName.back() == '.') dosName.pop_back();
  return dosName;
}

// Reading bytes as unsigned makes 0x80 and above add 128 to 255; a signed char would subtract.
long Kit::Sum(const std::string& bytes) {
  long sum = 0;
  for (unsigned char b : bytes) sum += b;
  return sum;
}

// A negative sum means "compute it"; any other value is recorded as given, so an entry can
// disagree with its bytes. "AB" yields "(2) <131>", from 65 + 66.
void Kit::File(const std::string& name, const std::string& bytes, int disk, long sum) {
  WriteHostFile((disk == 1 ? disk1 : disk2) + "/" + HostName(name), bytes);
  config += name + " (" + std::to_string(bytes.size()) + ") <" +
            std::to_string(sum < 0 ? Sum(bytes) : sum) + ">\r\n";
}

// Parts of 3 and 5 bytes are listed as 3 for the first piece, then 8 for the whole, with the
// checksum taken over the joined bytes.
void Kit::SplitFile(const std::string& name, const std::string& first, const std::string& rest) {
  WriteHostFile(disk1 + "/" + name, first);
  WriteHostFile(disk2 + "/" + name, rest);
  config += name + "/ (" + std::to_string(first.size()) + ")\r\n: 2\r\n";
  config += name + " (" + std::to_string(first.size() + rest.size()) + ") <" +
            std::to_string(Sum(first + rest)) + ">\r\n";
}

void Kit::Programs() {
  File("VOK.EXE", "#!/bin/sh\necho unpacked > DECOMP.TXT\n");
  File("VOKFB.VER", VersionRecord("000"));
}

// Byte 64 holds the text length and the text starts at 65; code "000" gives length 13. A code
// longer than 53 characters would grow the record past 128 bytes.
std::string Kit::VersionRecord(const std::string& code) {
  std::string record(128, '\0');
  const std::string version = "FIBU 3.10 " + code;
  record[64] = static_cast<char>(version.size());
  record.replace(65, version.size(), version);
  return record;
}

// ASSERT_EQ leaves only this function when the build fails, so the caller carries on with a kit
// that lacks the "VOKFM." entry.
void Kit::Messages() {
  const std::string source = root + "/messages.txt", built = root + "/VOKFM";
  WriteHostFile(source,
                "1 F \"Unbekannte Taste\"\n"
                "42 F \"Fehler in der Datenbank beim Laden\"\n");
  std::ostringstream out, err;
  ASSERT_EQ(vokmsg::Run({"build", source, built}, out, err), vokmsg::kExitOk) << err.str();
  File("VOKFM.", ReadHostFile(built));
}

void Kit::Charts(const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) File(name, bytes);
}

void Kit::Write(const std::string& configName) {
  WriteHostFile(disk1 + "/" + configName, config);
  testsupport::MaskFileContents mask;
  mask.keys = testsupport::StandardKeys();
  testsupport::Mask m;
  m.rows = std::vector<std::string>(25);
  m.rows[0] = "INSTALLATIONSMASKE";
  m.rows[5] = "Quelle:";
  m.messageAttr = kHighlight;
  mask.masks.push_back(m);
  testsupport::WriteMaskFile(disk1 + "/INSTALL.BLD", mask);
}

bool Kit::ExistsOnC(const std::string& path) const {
  return fs::exists(c + "/" + path);
}

Kit SimpleKit(const std::string& name) {
  Kit kit(name);
  kit.File("VOKFB.EXE", "the accounting program");
  kit.File("VERTRIEB.", "Muster Vertrieb\r\n");
  kit.Programs();
  kit.Write();
  return kit;
}

// The tmpfs is mounted over C inside a private namespace and vanishes with it, so the final copy
// to `after` is the only view of the result. C's existing files are saved first and copied back,
// and they count against the size limit. A failed setup step exits with 125; otherwise the
// program's own status is returned.
RunResult RunOnSmallDisk(const Kit& kit, const std::string& keys, const std::string& after,
                         int kilobytes, const std::string& program) {
  const std::string save = MakeTempDir("save"), script = kit.root + "/small-disk.sh";
  WriteHostFile(script,
                "#!/bin/sh\n"
                "exec unshare -rm /bin/sh -c '\n"
                "  cp -a \"$1/.\" \"$2/\" && mount -t tmpfs -o size=" +
                    std::to_string(kilobytes) +
                    "k vok \"$1\" &&\n"
                    "    cp -a \"$2/.\" \"$1/\" && cd \"$1\" || exit 125\n"
                    "  \"$3\"; status=$?\n"
                    "  cp -a \"$1/.\" \"$4/\"; exit $status' sh '" +
                    kit.c + "' '" + save + "' '" + program + "' '" + after + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return RunProgram(
      script,
      {.drives = kit.Drives(), .keys = keys, .workingDirectory = kit.root, .environment = {}});
}

// Skips UTF-8 continuation bytes, so "für" is 4 bytes but 3 cells. This holds for characters one
// cell wide.
int CellCount(const std::string& utf8) {
  int cells = 0;
  for (unsigned char b : utf8) cells += (b & 0xC0) != 0x80;
  return cells;
}

void ExpectAt(const Screen& s, int column, int row, const std::string& text, std::uint8_t attr) {
  const int cells = CellCount(text);
  EXPECT_EQ(s.Text(column, row, cells), text) << "at " << column << "," << row;
  for (int i = 0; i < cells; ++i) {
    EXPECT_EQ(s.Attr(column + i, row), attr) << "attribute at " << column + i << "," << row;
  }
}

// Looks only at rows 12 to 18 and returns the first matching index at or after `from`, or -1.
int Find(const RunResult& run, const std::string& marker, std::size_t from) {
  for (std::size_t i = from; i < run.screens.size(); ++i) {
    for (int row = 12; row <= 18; ++row) {
      if (run.screens[i].Row(row).find(marker) != std::string::npos) return static_cast<int>(i);
    }
  }
  return -1;
}

// The reference points into `run`, which must outlive it. Without a match the test is marked
// failed and a static empty screen keeps the caller going.
const Screen& ScreenWith(const RunResult& run, const std::string& marker) {
  static const Screen none;
  const int i = Find(run, marker);
  if (i < 0) {
    ADD_FAILURE() << "no screen shows \"" << marker << "\"\n" << run.transcript;
    return none;
  }
  return run.screens[static_cast<std::size_t>(i)];
}

// List order decides when a screen shows several markers: the first listed wins. Unmatched screens
// are skipped and repeats collapse, so 5, none, 5, 9 gives 5, 9.
States Questions(const RunResult& run) {
  const std::vector<std::pair<std::string, std::string>> markers = {
      {"2", "Finanzbuchhaltungsdatenbank"},
      {"5", "(Konten,"},
      {"6", "SKR03"},
      {"7", "SKR04"},
      {"13", "IKR"},
      {"14", "Struktur"},
      {"9", "Jahr"},
      {"8", "Beim Kopieren"},
      {"10", "Drucker"},
      {"11", "einwandfrei"},
      {"15", "keine Datenbank"},
      {"12", "abgebrochen"},
      {"16", "existiert nicht"},
      {"17", "angelegt werden"},
      {"18", "VOKFB anfangen"},
      {"3", "freien Speicherplatz"},
  };
  States seen;
  for (const auto& s : run.screens) {
    std::string state = "-";
    for (const auto& [name, marker] : markers) {
      for (int row = 12; row <= 18 && state == "-"; ++row) {
        if (s.Row(row).find(marker) != std::string::npos) state = name;
      }
    }
    if (state != "-" && (seen.empty() || seen.back() != state)) seen.push_back(state);
  }
  return seen;
}

// Each wait precedes its keys so that they reach the intended question; the diskette 2 prompt is
// left unanswered.
void AnswerUpToDisketteTwo(Tmux& pane) {
  pane.WaitForText("INSTALLATIONSMASKE");
  pane.Send("Enter");
  pane.WaitForText("(Konten,");
  pane.Send("N Enter");
  pane.WaitForText("Jahr");
  pane.Send("9 2 Enter");
  pane.WaitForText("Legen Sie bitte die Diskette 2");
}

// Clearing the target first keeps stale files out of the copy; links are copied as links.
void CopyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Numbering must run from DISK1 without gaps, as the first missing number ends the loop. Two disks
// give "A=copy1|copy2", and runs work on copies instead of the set itself.
std::string SampleDrive(const std::string& set, const std::string& name) {
  std::string a = "A=";
  for (int n = 1; fs::exists(set + "/DISK" + std::to_string(n)); ++n) {
    const std::string copy = MakeTempDir(name + "/DISK" + std::to_string(n));
    fs::copy(set + "/DISK" + std::to_string(n), copy, fs::copy_options::recursive);
    a += (n > 1 ? "|" : "") + copy;
  }
  return a;
}

}  // namespace e2e
