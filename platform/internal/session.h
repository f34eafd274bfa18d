// Inside the stand-in: the session that ties the services together (headless or on
// the terminal), and the hooks the services call at the moments that matter.
#pragma once

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/internal/transcript.h"

namespace session {

enum class Mode { kHeadless, kTerminal };

struct State {
  Mode mode = Mode::kHeadless;
  int beeps = 0;
  std::vector<std::string> executed;  // DOS names given to Exec, in order
  headless::HaltHandler haltHandler;  // empty: exit the process
  // A program without a screen of its own (the command runner): what the console
  // writes goes to standard output as well, and a DOS program gets a window of its own
  // when the host has a display.
  bool consoleToOutput = false;
};
State& Get();

// Resets every service to the machine that `settings` describes. The halt handler
// survives.
void Begin(const headless::Settings& settings, Mode mode);

bool Headless();

// The program is about to wait for input, pause, run a program or end: the terminal
// shows the screen now and the transcript records it.
void Checkpoint(transcript::Event event);

// Video memory changed: the terminal redraws when its next frame is due.
void ScreenTouched();

// The speaker: the terminal rings its bell.
void RingBell();

}  // namespace session
