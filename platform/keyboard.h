// The BIOS keyboard service (interrupt 16 hex, functions 0 and 1).
//
// Keys arrive as a PC keyboard delivers them: a character code and a scan code. Keys
// without a character (F1-F12, cursor keys, Home, End, PgUp, PgDn, Ins, Del and their
// Shift/Ctrl/Alt forms) have character 0 and their PC scan code; Esc is 27, Enter 13,
// Backspace 8, Tab 9, Ctrl-A..Ctrl-Z 1..26; umlauts arrive as their code page 437
// codes.
#pragma once

#include <cstdint>
#include <string>

namespace keyboard {

struct BiosKey {
  std::uint8_t character = 0;  // 0 for an extended key
  std::uint8_t scanCode = 0;
};

// Once a terminating signal has arrived (runtime.h), KeyAvailable is true and ReadKey
// returns at once with character 0 and scan code 0, so that the program comes to its
// next stop point instead of waiting.

// Function 1: true when a key is waiting. The screen is shown (and recorded as a
// wait for a key) first. In headless mode a key is waiting while the key script has
// keys left; a program that keeps polling an exhausted script (100 times in a row)
// ends as ReadKey does. On the terminal a long run of empty polls waits 10 ms each,
// so that a polling loop does not keep the processor busy.
bool KeyAvailable();

// Function 0: waits for the next key and takes it out of the buffer. Before waiting,
// the terminal is redrawn and the transcript records the screen. When a key script
// is exhausted the program ends with exit status kKeysExhausted (runtime.h).
BiosKey ReadKey();

// A program that answers its own questions (VOK_ANSWERS) types for itself: when it
// waits for a key (`line` false) or a line (true) and no key is queued, the supplier
// is asked, after the screen has been recorded, and returns the keys in the notation
// of the key scripts. None ("") ends the program as an exhausted key script does.
// nullptr removes it; a new session keeps it.
using KeySupplier = std::string (*)(bool line);
void SetKeySupplier(KeySupplier supplier);

}  // namespace keyboard
