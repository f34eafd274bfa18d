// The transcript of the screens a user saw: an entry each time the program waits,
// pauses, runs a program or ends, written only when the screen, the cursor or the
// tone count differs from the last entry.
#include "platform/internal/transcript.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/internal/machine.h"
#include "platform/internal/session.h"

namespace transcript {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct TranscriptState {
  std::string file;
  int entries = 0;
  std::vector<std::uint8_t> lastScreen;
  int lastColumn = 0, lastRow = 0, lastBeeps = -1;
  bool failed = false;  // reported once
};

TranscriptState& State() {
  static TranscriptState state;
  return state;
}

void AppendHex(std::string& out, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xF]);
}

}  // namespace

std::string_view EventName(Event event) {
  switch (event) {
    case Event::kKey:
      return "key";
    case Event::kLine:
      return "line";
    case Event::kDelay:
      return "delay";
    case Event::kExec:
      return "exec";
    case Event::kEnd:
      return "end";
  }
  return "?";
}

// `screen` must hold 80 x 25 cells of two bytes, character first, then attribute. Row 1, column 2
// is cell 82, so its character is at 164 and its attribute at 165. Trailing blanks stay in the
// text rows.
std::string Entry(int number, Event event, int column, int row, int beeps,
                  std::span<const std::uint8_t> screen) {
  std::string out = "--- screen " + std::to_string(number) + ": " + std::string(EventName(event)) +
                    "; cursor " + std::to_string(column) + "," + std::to_string(row) + "; beeps " +
                    std::to_string(beeps) + " ---\n";
  for (int r = 0; r < kRows; ++r) {
    std::string cells;
    for (int c = 0; c < kColumns; ++c)
      cells.push_back(static_cast<char>(screen[(r * kColumns + c) * 2]));
    out += cp437::ToUtf8(cells) + "\n";
  }
  out += "--- attributes ---\n";
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) AppendHex(out, screen[(r * kColumns + c) * 2 + 1]);
    out += "\n";
  }
  return out;
}

// Numbering starts again at 1, but the file is not emptied: new entries follow what it holds. An
// empty name turns recording off.
void Reset(const std::string& file) {
  State() = TranscriptState{};
  State().file = file;
}

void Record(Event event) {
  TranscriptState& state = State();
  if (state.file.empty()) return;
  const auto screen = video_memory::Screen();
  const int column = console::WhereX(), row = console::WhereY();
  const int beeps = session::Get().beeps;
  // The entry count is tested first because lastScreen is empty until the first entry, and
  // std::equal would read past its end. The event is not compared: a delay after a key wait on an
  // unchanged screen adds nothing.
  if (state.entries > 0 && std::equal(screen.begin(), screen.end(), state.lastScreen.begin()) &&
      column == state.lastColumn && row == state.lastRow && beeps == state.lastBeeps) {
    return;
  }
  // The number and the last-seen values advance before the write, so an entry that cannot be
  // written still uses up its number and is not tried again for the same screen.
  const std::string entry = Entry(++state.entries, event, column, row, beeps, screen);
  state.lastScreen.assign(screen.begin(), screen.end());
  state.lastColumn = column;
  state.lastRow = row;
  state.lastBeeps = beeps;
  // Opened and closed for each entry, so earlier entries are already handed to the system if the
  // process dies later.
  std::FILE* out = std::fopen(state.file.c_str(), "ab");
  const bool written =
      out != nullptr && std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
  // fclose comes before the test of `written`, so an opened file is closed even after a short
  // write; its result counts because buffered data may fail only then.
  if ((out == nullptr || std::fclose(out) != 0 || !written) && !state.failed) {
    std::fprintf(stderr, "VOK_SCREEN_LOG: cannot write %s\n", state.file.c_str());
    state.failed = true;
  }
}

}  // namespace transcript
