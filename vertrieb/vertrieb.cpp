// vertrieb: shows the text file "Vertrieb" (the distributor's address) in a framed
// box centred on a patterned screen, waits for a key and clears the screen.
//
// The program writes straight into video memory, into the monochrome and the colour
// area alike, so that the box is visible on either kind of adapter.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/video.h"

namespace vertrieb {

constexpr int kShownLines = 21;              // lines that fit into the box
constexpr int kReadLines = kShownLines + 1;  // one more, to see a file that is too long
constexpr int kWidestLine = 76;              // longest line that fits into the box
constexpr std::uint8_t kFrameAttr = 0x0B;
constexpr std::uint8_t kTextAttr = 0x70;
constexpr std::uint8_t kBackgroundAttr = 9;
constexpr std::uint8_t kKeyLineAttr = 112;
constexpr char kPattern = '\xB1';  // the fill, a medium shade
constexpr char kFrame = '\xB2';    // the frame, a dark shade

struct State {
  std::array<std::string, kReadLines> lines;
  int LineCount = 0;
  int MaxWidth = 0;
};
State state;

// Writes text into both video areas from column/row on, character then attribute per
// cell; attribute 0 keeps the attributes on screen. No clipping: the callers keep
// inside the screen.
void WriteVideo(std::string_view text, int column, int row, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int offset = (row - 1) * 160 + (column - 1 + static_cast<int>(i)) * 2;
    for (const std::uint16_t area : {video::kMonoArea, video::kColourArea}) {
      const auto cell = static_cast<std::uint16_t>(area + offset);
      video::Poke(cell, static_cast<std::uint8_t>(text[i]));
      if (attribute != 0) video::Poke(static_cast<std::uint16_t>(cell + 1), attribute);
    }
  }
}

void FillScreen() {
  const std::string row(80, kPattern);
  for (int y = 1; y <= 24; ++y) WriteVideo(row, 1, y, kBackgroundAttr);
}

// Reads at most one line more than the box shows. False when a line cannot be read.
bool ReadLines(dos::TextFile& file) {
  while (state.LineCount < kReadLines && !file.Eof()) {
    std::string& line = state.lines[static_cast<std::size_t>(state.LineCount)];
    if (!file.ReadLine(line, 255)) return dos::IoResult() == 0;
    ++state.LineCount;
    if (static_cast<int>(line.size()) > state.MaxWidth) {
      state.MaxWidth = static_cast<int>(line.size());
    }
  }
  return true;
}

// The frame, a blank ring inside it and the text, each line padded to the box width.
void DrawBox() {
  const int x0 = (80 - state.MaxWidth) / 2 - 1;
  const int y0 = (25 - state.LineCount) / 2 - 1;
  const int outer = state.MaxWidth + 4;
  const int inner = state.MaxWidth + 2;
  WriteVideo(std::string(static_cast<std::size_t>(outer), kFrame), x0, y0, kFrameAttr);
  WriteVideo(std::string(static_cast<std::size_t>(outer), kFrame), x0, y0 + state.LineCount + 3,
             kFrameAttr);
  for (int y = y0; y <= y0 + state.LineCount + 3; ++y) {
    WriteVideo(std::string(1, kFrame), x0, y, kFrameAttr);
    WriteVideo(std::string(1, kFrame), x0 + state.MaxWidth + 3, y, kFrameAttr);
  }
  WriteVideo(std::string(static_cast<std::size_t>(inner), ' '), x0 + 1, y0 + 1, kTextAttr);
  WriteVideo(std::string(static_cast<std::size_t>(inner), ' '), x0 + 1, y0 + state.LineCount + 2,
             kTextAttr);
  for (int y = y0 + 1; y <= y0 + state.LineCount + 2; ++y) {
    WriteVideo(" ", x0 + 1, y, kTextAttr);
    WriteVideo(" ", x0 + state.MaxWidth + 2, y, kTextAttr);
  }
  for (int i = 0; i < state.LineCount; ++i) {
    std::string shown = state.lines[static_cast<std::size_t>(i)];
    shown.resize(static_cast<std::size_t>(state.MaxWidth), ' ');
    WriteVideo(shown, x0 + 2, y0 + i + 2, kTextAttr);
  }
}

void Run() {
  dos::TextFile file;
  if (!file.Reset("Vertrieb")) {
    dos::IoResult();
    return;
  }
  console::ClrScr();
  FillScreen();
  const bool readOk = ReadLines(file);
  file.Close();
  dos::IoResult();
  // A file the box cannot hold leaves the pattern on the screen and ends at once.
  if (!readOk || state.LineCount > kShownLines || state.MaxWidth > kWidestLine) return;
  DrawBox();
  WriteVideo(
      " Bitte Taste dr\x81"
      "cken ",
      1, 25, kKeyLineAttr);
  // Reading the key is what waits for it here; the screen is cleared once it came.
  keyboard::ReadKey();
  runtime::StopIfSignalled();
  console::ClrScr();
}

}  // namespace vertrieb

constexpr std::string_view kHelp =
    "Usage: vertrieb\n"
    "\n"
    "Shows the distributor's text file VERTRIEB of the current DOS directory in a framed\n"
    "box and waits for a key. Started by the package's start batch file (vok-run 'C:\\VOKFB')\n"
    "before and after the accounting program. The same settings as vok-install:\n"
    "VOK_DRIVES, VOK_KEYS, VOK_SCREEN_LOG, VOK_MONO=1. Exit status 0; 2, 3, 4 and 6 those of\n"
    "the stand-in; 128 + n a signal.\n";

int main(int argc, char** argv) {
  runtime::TakeCommandLine("vertrieb", argc, argv, kHelp);
  // The viewer also runs from the distribution, where the installer's configuration
  // files mark the directory.
  constexpr std::array<std::string_view, 2> kDistributionMarks = {"INSTALL.VFB", "UPDATE.VFB"};
  runtime::Start("vertrieb", kDistributionMarks);
  vertrieb::Run();
  runtime::Halt(0);
}
