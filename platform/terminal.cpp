// The terminal display: the real video area drawn into the user's terminal through
// ncursesw, and keys decoded from the terminal into BIOS keys.
#include "platform/internal/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/internal/drives.h"
#include "platform/internal/keyscript.h"
#include "platform/internal/machine.h"

namespace terminal {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr auto kFrame = std::chrono::milliseconds(16);  // about 60 frames a second
// The keys that put the next and the previous diskette of a set into its drive:
// Ctrl-\ and Ctrl-] (codes 1C and 1D hex), which every terminal sends and no program
// of the package uses.
constexpr wint_t kSwapKey = 0x1C;
constexpr wint_t kSwapBackKey = 0x1D;

enum class Palette { kNone, kEight, kSixteen };

struct TerminalState {
  bool active = false;
  bool suspended = false;
  Palette palette = Palette::kNone;
  std::array<std::uint8_t, 4000> drawn{};
  bool drawnValid = false;  // false: every cell is drawn again
  bool tooSmall = false;
  std::string hint;   // the line below the screen as drawn
  std::string title;  // the terminal's title as we set it ("" = never set)
  std::chrono::steady_clock::time_point lastFrame;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// The terminal colour of each PC colour 0..7 (black, blue, green, cyan, red,
// magenta, brown, light grey); 8..15 are their bright forms.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

// A monochrome adapter shows few attributes: invisible, reverse, bright, underline.
std::uint8_t MonochromeAsColour(std::uint8_t attribute, bool& underline) {
  underline = (attribute & 0x07) == 0x01;
  if ((attribute & 0x77) == 0x00) return 0x00;
  if ((attribute & 0x77) == 0x70) return (attribute & 0x80) ? 0xF0 : 0x70;
  return (attribute & 0x08) ? 0x0F : 0x07;
}

void InitPalette() {
  TerminalState& state = State();
  state.palette = Palette::kNone;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 257) {
    for (int bg = 0; bg < 16; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  static_cast<short>(kCursesColour[bg & 7] + (bg & 8)));
      }
    }
    state.palette = Palette::kSixteen;
  } else if (COLOR_PAIRS >= 65) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
      }
    }
    state.palette = Palette::kEight;
  }
}

// The terminal cell of a PC cell: glyph, colour pair and attributes. The blink bit
// gives a bright background, as on an adapter set to 16 background colours.
cchar_t Cell(std::uint8_t character, std::uint8_t attribute) {
  bool underline = false;
  if (video_memory::Monochrome()) attribute = MonochromeAsColour(attribute, underline);
  const int fg = attribute & 0x0F, bg = attribute >> 4;
  attr_t attrs = underline ? A_UNDERLINE : A_NORMAL;
  short pair = 0;
  switch (State().palette) {
    case Palette::kSixteen:
      pair = static_cast<short>(1 + bg * 16 + fg);
      break;
    case Palette::kEight:
      pair = static_cast<short>(1 + (bg & 7) * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case Palette::kNone:
      if (bg != 0) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  const wchar_t glyph[2] = {static_cast<wchar_t>(cp437::ToUnicode(character)), L'\0'};
  cchar_t cell{};
  setcchar(&cell, glyph, attrs, pair, nullptr);
  return cell;
}

void DrawTooSmall(int rows, int columns) {
  erase();
  const std::string lines[] = {
      "Das Terminal ist zu klein: 80 x 25 Zeichen werden gebraucht.",
      "The terminal is too small: the program needs 80 x 25 characters.",
      "(jetzt/now " + std::to_string(columns) + " x " + std::to_string(rows) + ")",
  };
  for (int i = 0; i < 3 && i < rows; ++i) mvaddnstr(i, 0, lines[i].c_str(), columns);
  curs_set(0);
  refresh();
}

// Which diskette is in the drive and the keys that change it; "" without a set.
std::string HintText() {
  const char drive = drives::DisketteDrive();
  if (drive == '\0') return {};
  return "Diskette " + drives::DisketteLabel(drive) + " in " + std::string(1, drive) +
         ":   Strg+\\ n\xC3\xA4"
         "chste Diskette, Strg+] vorige";
}

// The terminal's title says the same, so that a terminal of exactly 25 rows, which
// has no line below the screen, shows it too. The title before ours is kept on the
// terminal's title stack and comes back at the end.
void SetTitle(const std::string& hint) {
  TerminalState& state = State();
  if (hint == state.title || (hint.empty() && state.title.empty())) return;
  if (state.title.empty()) std::fputs("\x1B[22;2t", stdout);
  const std::string shown = hint.empty() ? std::string("VOK") : "VOK: " + hint;
  std::fprintf(stdout, "\x1B]2;%s\x07", shown.c_str());
  std::fflush(stdout);
  state.title = hint.empty() ? " " : hint;
}

void RestoreTitle() {
  TerminalState& state = State();
  if (state.title.empty()) return;
  std::fputs("\x1B[23;2t", stdout);
  std::fflush(stdout);
  state.title.clear();
}

void DrawHint(int rows) {
  TerminalState& state = State();
  SetTitle(HintText());
  const std::string hint = rows > kRows ? HintText() : std::string();
  if (hint == state.hint && state.drawnValid) return;
  move(kRows, 0);
  clrtoeol();
  if (!hint.empty()) {
    attrset(A_DIM);
    mvaddnstr(kRows, 0, hint.c_str(), kColumns);
    attrset(A_NORMAL);
  }
  state.hint = hint;
}

void DrawCells() {
  TerminalState& state = State();
  const auto screen = video_memory::Screen();
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * kColumns + column) * 2;
      if (state.drawnValid && state.drawn[at] == screen[at] &&
          state.drawn[at + 1] == screen[at + 1]) {
        continue;
      }
      const cchar_t cell = Cell(screen[at], screen[at + 1]);
      mvadd_wch(row, column, &cell);
      state.drawn[at] = screen[at];
      state.drawn[at + 1] = screen[at + 1];
    }
  }
}

void DrawFrame() {
  TerminalState& state = State();
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  state.lastFrame = std::chrono::steady_clock::now();
  if (rows < kRows || columns < kColumns) {
    state.tooSmall = true;
    state.drawnValid = false;
    DrawTooSmall(rows, columns);
    return;
  }
  if (state.tooSmall || !state.drawnValid) erase();
  state.tooSmall = false;
  DrawHint(rows);
  DrawCells();
  state.drawnValid = true;
  curs_set(1);
  move(console::WhereY() - 1, console::WhereX() - 1);
  refresh();
}

// ---- Keys ---------------------------------------------------------------------------

std::optional<keyboard::BiosKey> NamedKey(const std::string& name) {
  return keyscript::Named(name);
}

std::optional<keyboard::BiosKey> FunctionKey(int n) {
  // Terminals number the modified function keys on: 13-24 Shift, 25-36 Ctrl,
  // 37-48 Ctrl+Shift, 49-60 Alt.
  static constexpr const char* kPrefixes[] = {"", "S-", "C-", "C-", "A-"};
  if (n < 1 || n > 60) return std::nullopt;
  return NamedKey(std::string(kPrefixes[(n - 1) / 12]) + "F" + std::to_string((n - 1) % 12 + 1));
}

// The curses key codes and the names of their PC keys.
constexpr std::pair<int, const char*> kCursesKeys[] = {
    {KEY_UP, "Up"},       {KEY_DOWN, "Down"},  {KEY_LEFT, "Left"},    {KEY_RIGHT, "Right"},
    {KEY_HOME, "Home"},   {KEY_END, "End"},    {KEY_PPAGE, "PgUp"},   {KEY_NPAGE, "PgDn"},
    {KEY_IC, "Ins"},      {KEY_DC, "Del"},     {KEY_BTAB, "S-Tab"},   {KEY_BACKSPACE, "BS"},
    {KEY_ENTER, "Enter"}, {KEY_A1, "Home"},    {KEY_A3, "PgUp"},      {KEY_C1, "End"},
    {KEY_C3, "PgDn"},     {KEY_SLEFT, "Left"}, {KEY_SRIGHT, "Right"}, {KEY_SHOME, "Home"},
    {KEY_SEND, "End"},    {KEY_SDC, "Del"},    {KEY_SIC, "Ins"},      {KEY_BREAK, "C-Break"},
};

// Keys that terminfo names without a curses code: the Ctrl forms of cursor keys.
constexpr std::pair<const char*, const char*> kExtendedKeys[] = {
    {"kUP5", "C-Up"},    {"kDN5", "C-Down"}, {"kLFT5", "C-Left"}, {"kRIT5", "C-Right"},
    {"kHOM5", "C-Home"}, {"kEND5", "C-End"}, {"kPRV5", "C-PgUp"}, {"kNXT5", "C-PgDn"},
    {"kIC5", "C-Ins"},   {"kDC5", "C-Del"},
};

std::optional<keyboard::BiosKey> DecodeCode(wint_t code) {
  if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(60))) {
    return FunctionKey(static_cast<int>(code) - KEY_F0);
  }
  for (const auto& [curses, name] : kCursesKeys) {
    if (static_cast<wint_t>(curses) == code) return NamedKey(name);
  }
  if (const char* name = keyname(static_cast<int>(code))) {
    for (const auto& [terminfo, pcName] : kExtendedKeys) {
      if (std::strcmp(name, terminfo) == 0) return NamedKey(pcName);
    }
  }
  return std::nullopt;
}

// Esc followed at once by a character is how terminals send Alt with a key.
std::optional<keyboard::BiosKey> DecodeEscape() {
  wint_t next = 0;
  wtimeout(stdscr, 0);
  const int kind = wget_wch(stdscr, &next);
  if (kind == OK && next < 0x80 && std::isalpha(static_cast<int>(next))) {
    return NamedKey(std::string("A-") + static_cast<char>(next));
  }
  if (kind != ERR) unget_wch(static_cast<wchar_t>(next));
  return NamedKey("Esc");
}

std::optional<keyboard::BiosKey> DecodeCharacter(wint_t c) {
  switch (c) {
    case 27:
      return DecodeEscape();
    case 127:
    case 8:
      return NamedKey("BS");
    case '\r':
    case '\n':
      return NamedKey("Enter");
    default:
      break;
  }
  const std::uint8_t byte = c < 0x20 ? static_cast<std::uint8_t>(c) : cp437::FromUnicode(c);
  return keyscript::Typed(byte);
}

void SwapDiskette(bool back) {
  const char drive = drives::DisketteDrive();
  if (drive == '\0' || !dos::SwapDiskette(drive, back)) {
    beep();
    return;
  }
  State().hint.clear();
  DrawFrame();
}

// Ctrl-C is the break: the terminal turns it into SIGINT at once, wherever the program
// is (in the middle of the copy too, where no key is read), so that it never arrives as
// a key. Ctrl-\ (the diskette swap) and Ctrl-Z stay keys.
void TakeBreakAsSignal() {
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  modes.c_lflag |= ISIG;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

}  // namespace

host::Result<> Open() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    return host::Fail(std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")");
  }
  raw();
  TakeBreakAsSignal();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  InitPalette();
  TerminalState& state = State();
  state.active = true;
  state.suspended = false;
  state.drawnValid = false;
  DrawFrame();
  return {};
}

bool Active() {
  return State().active;
}

void Draw(bool now) {
  TerminalState& state = State();
  if (!state.active || state.suspended) return;
  if (!now && std::chrono::steady_clock::now() - state.lastFrame < kFrame) return;
  DrawFrame();
}

std::optional<keyboard::BiosKey> ReadKey(int timeoutMs) {
  TerminalState& state = State();
  if (!state.active || state.suspended) return std::nullopt;
  wtimeout(stdscr, timeoutMs);
  wint_t c = 0;
  const int kind = wget_wch(stdscr, &c);
  if (kind == ERR) return std::nullopt;
  if (kind == KEY_CODE_YES && c == static_cast<wint_t>(KEY_RESIZE)) {
    state.drawnValid = false;
    DrawFrame();
    return std::nullopt;
  }
  if (state.tooSmall) return std::nullopt;  // the user cannot see what the key would do
  if (kind == OK && (c == kSwapKey || c == kSwapBackKey)) {
    SwapDiskette(c == kSwapBackKey);
    return std::nullopt;
  }
  return kind == KEY_CODE_YES ? DecodeCode(c) : DecodeCharacter(c);
}

void Bell() {
  if (State().active && !State().suspended) beep();
}

void Suspend() {
  TerminalState& state = State();
  if (!state.active || state.suspended) return;
  def_prog_mode();
  endwin();
  std::fflush(stdout);
  state.suspended = true;
}

void Resume() {
  TerminalState& state = State();
  if (!state.active || !state.suspended) return;
  reset_prog_mode();
  state.suspended = false;
  state.drawnValid = false;
  clearok(curscr, TRUE);
  DrawFrame();
}

void Close(bool printScreen) {
  TerminalState& state = State();
  if (!state.active) return;
  state.active = false;
  if (!state.suspended) endwin();
  RestoreTitle();
  state.suspended = false;
  if (!printScreen) return;
  const auto screen = video_memory::Screen();
  std::string rows[kRows];
  int last = -1;
  for (int row = 0; row < kRows; ++row) {
    std::string cells;
    for (int column = 0; column < kColumns; ++column) {
      const std::uint8_t c = screen[static_cast<std::size_t>(row * kColumns + column) * 2];
      cells.push_back(c == 0 ? ' ' : static_cast<char>(c));
    }
    cells.erase(cells.find_last_not_of(' ') + 1);
    rows[row] = cp437::ToUtf8(cells);
    if (!cells.empty()) last = row;
  }
  for (int row = 0; row <= last; ++row) std::printf("%s\n", rows[row].c_str());
  std::fflush(stdout);
}

}  // namespace terminal
