// The run time's CRT text output and line input on the real video area.
#include "platform/console.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/internal/input.h"
#include "platform/internal/machine.h"
#include "platform/internal/session.h"
#include "platform/runtime.h"

namespace {

// Keeps a cursor and a text attribute and writes character cells straight into video memory. Write
// passes each byte to Put, which acts on control codes, wraps and scrolls; ReadLn echoes typed
// keys along the same path. GotoXY, Write and the clearing calls notify session::ScreenTouched
// once, after their last change, while the internal helpers leave that to their callers. The
// cursor stays within 1..80 and 1..25 between calls, and the cell arithmetic relies on it.
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::size_t kLineMaximum = 127;

struct ConsoleState {
  int column = 1;  // 1-based
  int row = 1;
  std::uint8_t attribute = 7;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// A cell takes two bytes, the character and then its attribute. Column 1 of row 2 is at 160,
// column 80 of row 25 at 3998.
std::size_t CellOffset(int column, int row) {
  return static_cast<std::size_t>((row - 1) * kColumns + (column - 1)) * 2;
}

void PutCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
  const auto screen = video_memory::Screen();
  const std::size_t at = CellOffset(column, row);
  screen[at] = character;
  screen[at + 1] = attribute;
}

void BlankCells(int column, int row, int count) {
  for (int i = 0; i < count; ++i) PutCell(column + i, row, ' ', State().attribute);
}

// Moves rows 2..25 up one row; the bottom row becomes blank in the text attribute.
void ScrollUp() {
  const auto screen = video_memory::Screen();
  const std::size_t rowBytes = kColumns * 2;
  // The ranges overlap, which std::copy permits here because the destination starts before the
  // source.
  std::copy(screen.begin() + rowBytes, screen.end(), screen.begin());
  BlankCells(1, kRows, kColumns);
}

// Changes the row only; a line feed without a carriage return keeps the column.
void LineFeed() {
  ConsoleState& state = State();
  if (state.row < kRows) {
    ++state.row;
  } else {
    ScrollUp();
  }
}

void Put(char c) {
  ConsoleState& state = State();
  switch (c) {
    case '\r':
      state.column = 1;
      return;
    case '\n':
      LineFeed();
      return;
    case '\a':
      console::Tone(800, 200);
      return;
    case '\b':
      // Moves without erasing, and stops at column 1 instead of going back to the row above.
      if (state.column > 1) --state.column;
      return;
    default:
      PutCell(state.column, state.row, static_cast<std::uint8_t>(c), state.attribute);
      // The wrap comes as soon as column 80 is filled, not with the next character. A character
      // put at column 80 of row 25 therefore scrolls at once, and WriteLn of exactly 80 characters
      // from column 1 leaves an empty row after them.
      if (++state.column > kColumns) {
        state.column = 1;
        LineFeed();
      }
  }
}

}  // namespace

namespace console_state {

// Restores cursor 1,1 and attribute 7 but leaves the video memory as it is.
void Reset() {
  State() = ConsoleState{};
}

}  // namespace console_state

namespace console {

void GotoXY(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  State().column = column;
  State().row = row;
  session::ScreenTouched();
}

int WhereX() {
  return State().column;
}
int WhereY() {
  return State().row;
}

void SetTextAttr(std::uint8_t attribute) {
  State().attribute = attribute;
}
std::uint8_t TextAttr() {
  return State().attribute;
}

void ClrScr() {
  for (int row = 1; row <= kRows; ++row) BlankCells(1, row, kColumns);
  State().column = 1;
  State().row = 1;
  session::ScreenTouched();
}

void ClrEol() {
  // At column 80 the count is 1, so the cell under the cursor is blanked too.
  BlankCells(State().column, State().row, kColumns - State().column + 1);
  session::ScreenTouched();
}

void Write(std::string_view text) {
  for (char c : text) Put(c);
  session::ScreenTouched();
  if (session::Get().consoleToOutput) {
    // Line ends as the host writes them; everything else as the PC shows it.
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        std::fputs((cp437::ToUtf8(line) + "\n").c_str(), stdout);
        line.clear();
      } else if (c != '\r') {
        line.push_back(c);
      }
    }
    std::fputs(cp437::ToUtf8(line).c_str(), stdout);
    std::fflush(stdout);
  }
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

std::string ReadLn() {
  std::string line;
  for (;;) {
    const keyboard::BiosKey key = input::Next(transcript::Event::kLine);
    // The stop is tested once Next has returned, and the key that came with it is not added to the
    // line.
    if (key.character == '\r' || runtime::PendingStop() != 0) break;
    if (key.character == '\b') {
      if (!line.empty()) {
        line.pop_back();
        // Backspace only moves the cursor, so a blank overwrites the character and a second
        // backspace returns to its place.
        Write("\b \b");
      }
      continue;
    }
    // Keys without a character and Escape are ignored. Enter and Backspace are handled above, so
    // they still work once the line is full.
    if (key.character == 0 || key.character == 27 || line.size() >= kLineMaximum) continue;
    line.push_back(static_cast<char>(key.character));
    Write(std::string_view(&line.back(), 1));
  }
  Write("\r\n");
  return line;
}

void Delay(int milliseconds) {
  // Comes before the headless test, so the checkpoint is made in both modes and for a zero delay
  // as well.
  session::Checkpoint(transcript::Event::kDelay);
  if (!session::Headless() && milliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void Tone(int /*hertz*/, int milliseconds) {
  ++session::Get().beeps;
  session::RingBell();
  if (!session::Headless() && milliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace console
