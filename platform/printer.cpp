// The printer device "LPT1": output appended to the VOK_LPT1 file or discarded.
#include "platform/printer.h"

#include <cstdio>
#include <string>

#include "platform/internal/machine.h"

namespace {

struct PrinterState {
  std::string file;          // "" = discard
  std::FILE* out = nullptr;  // opened at the first output
  bool failed = false;       // reported once
};

PrinterState& State() {
  static PrinterState state;
  return state;
}

void CloseFile() {
  PrinterState& state = State();
  if (state.out != nullptr) std::fclose(state.out);
  state.out = nullptr;
}

}  // namespace

namespace printer_device {

void Reset(const std::string& file) {
  CloseFile();
  State() = PrinterState{file, nullptr, false};
}

}  // namespace printer_device

namespace printer {

bool Open() {
  return true;
}

void Write(std::string_view bytes) {
  PrinterState& state = State();
  if (state.file.empty() || bytes.empty()) return;
  if (state.out == nullptr && !state.failed) state.out = std::fopen(state.file.c_str(), "ab");
  if (state.out == nullptr) {
    if (!state.failed) std::fprintf(stderr, "VOK_LPT1: cannot write %s\n", state.file.c_str());
    state.failed = true;
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), state.out);
  std::fflush(state.out);
}

void Close() {
  CloseFile();
}

}  // namespace printer
