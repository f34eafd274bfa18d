// Inside the stand-in: the real screen area drawn into the user's terminal (ncursesw)
// and keys decoded from it.
#pragma once

#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/result.h"

namespace terminal {

// Takes over the terminal. Fails with a message when it cannot.
host::Result<> Open();
bool Active();

// Draws the cells that changed since the last frame. Unless `now`, only when a frame
// is due (at most about 60 a second).
void Draw(bool now);

// A key from the terminal: waits at most `timeoutMs` milliseconds (-1 = without
// limit). The diskette-swap key is handled here and never returned.
std::optional<keyboard::BiosKey> ReadKey(int timeoutMs);

void Bell();

// Gives the terminal back for a program that Exec runs, and takes it again.
void Suspend();
void Resume();

// Restores the terminal; with `printScreen`, prints the last screen into the normal
// output once. Does nothing when the terminal is not active.
void Close(bool printScreen);

}  // namespace terminal
