// Writes the small demo distribution: two diskettes with the installer's mask file
// INSTALL.BLD, its configuration INSTALL.VFB, the distributor text, a version file,
// a decompression and a printer set-up program (shell scripts on this host), the
// viewer, and one file split over both diskettes.
//
//   make_demo OUTPUT_DIR [VIEWER_PROGRAM]
//
// OUTPUT_DIR/DISK1 and OUTPUT_DIR/DISK2 are the two diskettes. The mask file and the
// configuration lines are written by the distributor tools' writers of their formats.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/maskc/mask_file.h"
#include "tools/vokdist/config_file.h"

namespace {

namespace fs = std::filesystem;

// Key sequences as the field editor reads them: an extended key is 27 and its scan
// code, Esc is 27 27, a plain control key its character.
std::string Extended(std::uint8_t scanCode) {
  return std::string("\x1B") + char(scanCode);
}

// Editing codes 1..6, then exit keys: entry 6 + n gives exit code n.
const std::vector<std::pair<int, std::string>> kKeyTable = {
    {1, Extended(0x4B)},   // Left: cursor left
    {2, Extended(0x4D)},   // Right: cursor right
    {3, Extended(0x53)},   // Del: delete under the cursor
    {4, Extended(0x52)},   // Ins: insert a blank
    {5, Extended(0x42)},   // F8: clear the field
    {6, "\x08"},           // Backspace: delete left of the cursor
    {7, Extended(0x51)},   // PgDn (exit 1): accept the rest of the form
    {8, "\x1B\x1B"},       // Esc (exit 2): leave the form
    {9, Extended(0x48)},   // Up (exit 3): previous field
    {10, Extended(0x49)},  // PgUp (exit 4): first field
    {11, Extended(0x44)},  // F10 (exit 5): leave the form
    {12, Extended(0x50)},  // Down (exit 6): next field
    {13, "\x09"},          // Tab (exit 7): next field
    {17, Extended(0x3B)},  // F1 (exit 11): leave after asking once more
};

struct Mask {
  std::array<std::uint8_t, 4000> cells{};
  Mask() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void Put(const std::string& text, int column, int row, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t cell = static_cast<std::size_t>((row - 1) * 80 + column - 1) + i;
      cells[2 * cell] = static_cast<std::uint8_t>(text[i]);
      cells[2 * cell + 1] = attr;
    }
  }
  void Line(int row, char left, char fill, char right, std::uint8_t attr) {
    Put(std::string(1, left) + std::string(74, fill) + std::string(1, right), 3, row, attr);
  }
};

std::string Centred(const std::string& text) {
  return std::string((74 - text.size()) / 2, ' ') + text;
}

// Mask 1: a frame inside a shaded margin, the title, the two field labels, the
// message area in rows 12 to 18 and the keys below it.
Mask InstallMask() {
  constexpr std::uint8_t frame = 0x0B, title = 0x0F, label = 0x07, field = 0x70;
  Mask m;
  for (int row = 1; row <= 24; ++row) m.Put(std::string(80, '\xB1'), 1, row, frame);
  m.Line(2, '\xC9', '\xCD', '\xBB', frame);
  for (int row = 3; row <= 22; ++row) m.Line(row, '\xBA', ' ', '\xBA', frame);
  m.Line(23, '\xC8', '\xCD', '\xBC', frame);
  for (int row : {5, 11, 19}) m.Line(row, '\xC7', '\xC4', '\xB6', frame);
  m.Put(Centred("VOK Finanzbuchhaltung"), 4, 3, title);
  m.Put(Centred("Installation"), 4, 4, title);
  m.Put("Die Installation erfolgt von Laufwerk", 19, 6, label);
  m.Put("Installationsverzeichnis", 5, 8, title);
  m.Put("(Laufwerk und Pfad, z.B. C:\\VOKFB)", 5, 9, label);
  m.Put("Antwort", 69, 8, title);
  m.Put(std::string(64, ' '), 5, 10, field);
  m.Put(" ", 71, 10, field);
  m.Put("Enter  weiter         \x18     voriges Feld     Bild\x18  erstes Feld", 5, 20, label);
  m.Put("Esc    abbrechen      Entf  Zeichen l\x94schen  F8     Feld l\x94schen", 5, 21, label);
  return m;
}

std::vector<std::uint8_t> MaskFile() {
  maskc::MaskFile file;
  for (const auto& [index, keys] : kKeyTable) {
    maskc::KeySlot& slot = file.keys[static_cast<std::size_t>(index)];
    slot[0] = static_cast<std::uint8_t>(keys.size());
    std::copy(keys.begin(), keys.end(), slot.begin() + 1);
  }
  file.screenType = 0;  // a plain colour display
  maskc::Mask mask;
  mask.messageAttr = 0x0E;
  const Mask m = InstallMask();
  mask.cells.assign(m.cells.begin(), m.cells.end());
  file.masks.push_back(mask);
  return maskc::EncodeMaskFile(file);
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// A DOS name ending in "." has no extension: "VERTRIEB." is the host file VERTRIEB.
bool Write(fs::path path, const std::vector<std::uint8_t>& bytes, bool executable = false) {
  std::string name = path.filename().string();
  if (!name.empty() && name.back() == '.') path.replace_filename(name.substr(0, name.size() - 1));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", path.c_str());
    return false;
  }
  if (executable) {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  return true;
}

// The version record: 128 bytes, a string (length byte, characters) at offset 64 whose
// characters 11 to 13 are "000": the distributor text stays installed.
std::vector<std::uint8_t> VersionFile() {
  std::vector<std::uint8_t> record(128, 0);
  const std::string version = "FIBU 3.10 000 DEMO";
  record[64] = static_cast<std::uint8_t>(version.size());
  std::copy(version.begin(), version.end(), record.begin() + 65);
  return record;
}

const char* const kVertrieb =
    "VOK Finanzbuchhaltung - Demo-Version\r\n"
    "\r\n"
    "Vertrieb und Beratung:\r\n"
    "Muster Software Vertrieb\r\n"
    "Postfach 12 34\r\n"
    "99999 Musterstadt\r\n"
    "Telefon 0999 / 12 34 56\r\n";

const char* const kDecompress =
    "#!/bin/sh\n"
    "# Demo decompression program: the real package unpacks its programs here.\n"
    "echo \"VOK Dekomprimierung: alle Programme sind entpackt.\"\n";

const char* const kPrinterSetup =
    "#!/bin/sh\n"
    "# Demo printer set-up program.\n"
    "echo \"VOK Druckeranpassung: Epson-kompatibler Drucker eingestellt.\"\n"
    "sleep 1\n";

const char* const kProgram =
    "#!/bin/sh\n"
    "echo \"VOK Finanzbuchhaltung (Demo): hier startet das Buchhaltungsprogramm.\"\n";

struct Listed {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool executable = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_demo OUTPUT_DIR [VIEWER_PROGRAM]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path disk1 = out / "DISK1", disk2 = out / "DISK2";
  fs::remove_all(out);
  fs::create_directories(disk1);
  fs::create_directories(disk2);

  std::vector<Listed> first = {
      {"VOKFB.EXE", Bytes(kProgram), true},
      {"VERTRIEB.", Bytes(kVertrieb)},
      {"VOKFB.VER", VersionFile()},
      {"VOK.EXE", Bytes(kDecompress), true},
  };
  if (argc > 2) {
    std::ifstream viewer(argv[2], std::ios::binary);
    first.push_back({"VERTRIEB.EXE",
                     {std::istreambuf_iterator<char>(viewer), std::istreambuf_iterator<char>()},
                     true});
  }
  // The help file is split: its first half on diskette 1, the rest on diskette 2.
  std::vector<std::uint8_t> help;
  for (int i = 1; i <= 200; ++i) {
    const auto line = Bytes("Hilfetext Seite " + std::to_string(i) + "\r\n");
    help.insert(help.end(), line.begin(), line.end());
  }
  const std::vector<std::uint8_t> help1(help.begin(), help.begin() + help.size() / 2);
  const std::vector<std::uint8_t> help2(help.begin() + help.size() / 2, help.end());
  const Listed printer = {"VOKFBPRT.EXE", Bytes(kPrinterSetup), true};

  std::string config;
  bool ok = true;
  for (const auto& f : first) {
    config += vokdist::FileLine(f.name, false, f.bytes.size(), vokdist::ByteSum(f.bytes)) + "\r\n";
    ok = ok && Write(disk1 / f.name, f.bytes, f.executable);
  }
  config += vokdist::FileLine("VOKFB.HLP", true, help1.size(), 0) + "\r\n";
  config += vokdist::DisketteLine(2) + "\r\n";
  config += vokdist::FileLine("VOKFB.HLP", false, help.size(), vokdist::ByteSum(help)) + "\r\n";
  config += vokdist::FileLine(printer.name, false, printer.bytes.size(),
                              vokdist::ByteSum(printer.bytes)) +
            "\r\n";
  ok = ok && Write(disk1 / "VOKFB.HLP", help1) && Write(disk2 / "VOKFB.HLP", help2) &&
       Write(disk2 / printer.name, printer.bytes, true) &&
       Write(disk1 / "INSTALL.VFB", Bytes(config)) && Write(disk1 / "INSTALL.BLD", MaskFile());
  return ok ? 0 : 1;
}
