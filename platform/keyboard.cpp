// The BIOS keyboard buffer, filled from the key script or from the terminal.
#include "platform/keyboard.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/internal/input.h"
#include "platform/internal/session.h"
#include "platform/internal/terminal.h"
#include "platform/runtime.h"

namespace {

// A program that polls for a key this many times in a row while the key script is
// exhausted is waiting for one that will never come.
constexpr int kIdlePollLimit = 100;
// A wait for a key looks for a terminating signal this often (milliseconds), even
// where the terminal's input does not return early for it.
constexpr int kStopPollMs = 200;
// The scan code of the Break key (with Ctrl; the character is 0).
constexpr std::uint8_t kBreakScan = 0x46;

struct KeyboardState {
  bool scripted = true;
  std::deque<keyscript::Item> queue;
  int idlePolls = 0;
};

KeyboardState& State() {
  static KeyboardState state;
  return state;
}

keyboard::KeySupplier& Supplier() {
  static keyboard::KeySupplier supplier = nullptr;
  return supplier;
}

// Carries out the diskette swaps at the head of the queue: they happen when the key
// before them has been taken.
void TakeSwaps() {
  auto& queue = State().queue;
  while (!queue.empty() && queue.front().swapDrive != '\0') {
    dos::SwapDiskette(queue.front().swapDrive, queue.front().swapBack);
    queue.pop_front();
  }
}

// Moves keys from the terminal into the queue; waits at most `timeoutMs`.
void PollTerminal(int timeoutMs) {
  if (State().scripted || !terminal::Active()) return;
  if (auto key = terminal::ReadKey(timeoutMs)) State().queue.push_back({*key, '\0', false});
}

[[noreturn]] void ScriptExhausted() {
  std::string path, text;
  // A program that does not answer from VOK_ANSWERS never supplies keys for it.
  if (Supplier() == nullptr && runtime::AnswerFile(path, text)) {
    runtime::Halt(runtime::kBadSetting,
                  "VOK_ANSWERS answers the questions of install and update only; this program "
                  "waits for a key (give it the keys with VOK_KEYS)");
  }
  runtime::Halt(runtime::kKeysExhausted,
                "the key script (VOK_KEYS) has no key left, and the program waits for one");
}

// A scripted session whose queue ran dry asks the program's supplier for more keys.
// False when none came.
bool Refill(bool line) {
  if (Supplier() == nullptr) return false;
  const std::string script = Supplier()(line);
  const host::Result<std::vector<keyscript::Item>> items = keyscript::Parse(script);
  if (!items) runtime::Halt(runtime::kBadSetting, "keys of the answer file: " + items.Error());
  State().queue.insert(State().queue.end(), items->begin(), items->end());
  TakeSwaps();
  return !State().queue.empty();
}

// Ctrl-C (character 3) and Ctrl-Break are the break, as DOS takes them where a program
// reads a key or a line: the key is taken out of the queue and the program heads for
// its stop point as after SIGINT. True when the next key was one.
bool TakeBreak() {
  auto& queue = State().queue;
  if (queue.empty()) return false;
  const keyboard::BiosKey key = queue.front().key;
  const bool isBreak = key.character == 3 || (key.character == 0 && key.scanCode == kBreakScan);
  if (!isBreak) return false;
  queue.pop_front();
  runtime::Break();
  return true;
}

}  // namespace

namespace input {

void Reset(bool scripted) {
  State() = KeyboardState{scripted, {}, 0};
}

void Push(const std::vector<keyscript::Item>& items) {
  State().queue.insert(State().queue.end(), items.begin(), items.end());
}

keyboard::BiosKey Next(transcript::Event event) {
  KeyboardState& state = State();
  session::Checkpoint(event);
  TakeSwaps();
  for (;;) {
    // After a terminating signal no key is taken: the caller heads for its stop point.
    if (TakeBreak() || runtime::PendingStop() != 0) return {};
    if (!state.queue.empty()) break;
    if (state.scripted && !Refill(event == transcript::Event::kLine)) ScriptExhausted();
    if (!state.queue.empty()) break;
    PollTerminal(kStopPollMs);
    TakeSwaps();
  }
  state.idlePolls = 0;
  const keyboard::BiosKey key = state.queue.front().key;
  state.queue.pop_front();
  return key;
}

}  // namespace input

namespace keyboard {

bool KeyAvailable() {
  KeyboardState& state = State();
  // The caller goes on to ReadKey, which returns at once, and so to its stop point.
  if (runtime::PendingStop() != 0) return true;
  session::Checkpoint(transcript::Event::kKey);
  TakeSwaps();
  if (state.queue.empty()) {
    // A program that polls in a loop gets short waits, not a busy processor.
    PollTerminal(state.idlePolls < 10 ? 0 : 10);
    TakeSwaps();
  }
  if (TakeBreak()) return true;
  if (!state.queue.empty()) {
    state.idlePolls = 0;
    return true;
  }
  if (state.idlePolls < kIdlePollLimit) ++state.idlePolls;
  if (state.idlePolls >= kIdlePollLimit && state.scripted) {
    if (!Refill(false)) ScriptExhausted();
    state.idlePolls = 0;
    return true;
  }
  return false;
}

BiosKey ReadKey() {
  return input::Next(transcript::Event::kKey);
}

void SetKeySupplier(KeySupplier supplier) {
  Supplier() = supplier;
}

}  // namespace keyboard
