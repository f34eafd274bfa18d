// Inside the stand-in: the keyboard queue that the key script or the terminal fills.
#pragma once

#include <vector>

#include "platform/internal/keyscript.h"
#include "platform/internal/transcript.h"

namespace input {

// Empties the queue. `scripted`: keys come only from the queue; when it runs dry the
// program ends with kKeysExhausted.
void Reset(bool scripted);
void Push(const std::vector<keyscript::Item>& items);

// Waits for the next key as the run time does (the screen is recorded with `event`
// first) and takes it out of the queue.
keyboard::BiosKey Next(transcript::Event event);

}  // namespace input
