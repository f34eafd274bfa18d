// The session: one machine set up from the settings, headless or on the terminal.
#include "platform/internal/session.h"

#include "platform/internal/dosbox.h"
#include "platform/internal/drives.h"
#include "platform/internal/input.h"
#include "platform/internal/machine.h"
#include "platform/internal/terminal.h"

namespace session {

// Begin assigns a new value to this one object, so a reference taken earlier stays valid but sees
// the reset fields.
State& Get() {
  static State state;
  return state;
}

// The halt handler is moved out before the state is overwritten and put back after, so one set
// before Begin survives; the other fields return to their defaults.
void Begin(const headless::Settings& settings, Mode mode) {
  State& state = Get();
  headless::HaltHandler handler = std::move(state.haltHandler);
  state = State{};
  state.mode = mode;
  state.haltHandler = std::move(handler);
  video_memory::Reset(settings.monochrome);
  console_state::Reset();
  input::Reset(mode == Mode::kHeadless);
  transcript::Reset(settings.screenLog);
  printer_device::Reset(settings.printerFile);
  lock_service::Reset(settings.locks, settings.lockTickMilliseconds);
  record_files::Reset(settings.durable, settings.crashAtWrite, settings.crashAtStep,
                      settings.failAtWrite);
  dos_clock::SetFixed(settings.date);
  drives::Configure(settings.drives, settings.currentDrive);
  dosbox::Reset(settings.dosbox);
}

bool Headless() {
  return Get().mode == Mode::kHeadless;
}

// Draws even within 16 ms of the last frame, so the terminal is current at the event; the
// transcript records with or without a terminal.
void Checkpoint(transcript::Event event) {
  if (terminal::Active()) terminal::Draw(true);
  transcript::Record(event);
}

// A write within 16 ms of the last frame is not drawn now; it waits for a later draw.
void ScreenTouched() {
  if (terminal::Active()) terminal::Draw(false);
}

void RingBell() {
  if (terminal::Active()) terminal::Bell();
}

}  // namespace session
