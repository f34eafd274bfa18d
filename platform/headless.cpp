// The headless twin: a machine set up in memory for tests, and its screen read back.
#include "platform/headless.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/internal/input.h"
#include "platform/internal/keyscript.h"
#include "platform/internal/machine.h"
#include "platform/internal/session.h"
#include "platform/runtime.h"

namespace {

// Byte offset of a cell in the text buffer: 80 cells a row, each a character byte followed by its
// attribute byte. Positions count from 1, so column 3 of row 2 gives (80 + 2) * 2 = 164. Callers
// check OnScreen first, since column 0 of row 1 would wrap to a huge unsigned offset.
std::size_t CellOffset(int column, int row) {
  return static_cast<std::size_t>((row - 1) * 80 + (column - 1)) * 2;
}

bool OnScreen(int column, int row) {
  return column >= 1 && column <= 80 && row >= 1 && row <= 25;
}

}  // namespace

namespace headless {

void Start(const Settings& settings) {
  session::Begin(settings, session::Mode::kHeadless);
  if (!settings.currentDirectory.empty()) {
    // The setting holds no drive letter, so the current drive goes in front: "\" on drive C
    // becomes "C:\".
    dos::ChDir(std::string(1, dos::CurrentDrive()) + ":" + settings.currentDirectory);
  }
  dos::SetIoResult(dos::kOk);
  PushKeys(settings.keys);
}

void PushKeys(std::string_view script) {
  const host::Result<std::vector<keyscript::Item>> items = keyscript::Parse(script);
  // The script is parsed whole before anything is queued, so a bad one adds no keys.
  if (!items) {
    std::fprintf(stderr, "key script: %s\n", items.Error().c_str());
    runtime::Halt(runtime::kBadSetting);
  }
  input::Push(*items);
}

std::string ScreenRow(int row) {
  if (row < 1 || row > 25) return {};
  std::string cells;
  // Gathered as code page 437 bytes and converted together; the UTF-8 result can exceed 80 bytes.
  for (int column = 1; column <= 80; ++column)
    cells.push_back(static_cast<char>(CharAt(column, row)));
  return cp437::ToUtf8(cells);
}

std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(ScreenRow(row));
  return rows;
}

// Off the screen the answer is 0, which a cell holding 0 gives too.
std::uint8_t CharAt(int column, int row) {
  return OnScreen(column, row) ? video_memory::Screen()[CellOffset(column, row)] : 0;
}

std::uint8_t AttrAt(int column, int row) {
  return OnScreen(column, row) ? video_memory::Screen()[CellOffset(column, row) + 1] : 0;
}

int BeepCount() {
  return session::Get().beeps;
}

const std::vector<std::string>& ExecutedPrograms() {
  return session::Get().executed;
}

void SetHaltHandler(HaltHandler handler) {
  session::Get().haltHandler = std::move(handler);
}

void ThrowOnHalt() {
  // The exit code travels in the exception to whoever catches Halted.
  SetHaltHandler([](int exitCode) { throw Halted{exitCode}; });
}

}  // namespace headless
