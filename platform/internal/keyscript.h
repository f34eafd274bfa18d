// Inside the stand-in: keys by name, as the key scripts write them and the terminal
// decodes them, with the scan codes of a PC keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/result.h"

namespace keyscript {

// One step of a key script: a key, or the next diskette for a drive.
struct Item {
  keyboard::BiosKey key;
  char swapDrive = '\0';  // 'A' for <Swap A>; the key is unused then
  bool swapBack = false;  // <Swap back A>: the diskette before
};

// Parses key-script text: each UTF-8 character one key press, names in angle
// brackets, line breaks ignored. Fails with a message on an unknown name or a "<"
// without ">".
host::Result<std::vector<Item>> Parse(std::string_view script);

// The key of a name without brackets: "Enter", "F1", "S-F1", "C-Left", "C-a", "A-x".
// Names are case-insensitive.
std::optional<keyboard::BiosKey> Named(std::string_view name);

// The name (without brackets) under which Named finds exactly this key: "Left",
// "S-F1", "C-a", "A-x"; "" for a key without a name of its own (a typed character).
std::string Name(keyboard::BiosKey key);

// The key that types a code page 437 character, with the scan code of its key on
// the keyboard (0 for a character that has no key of its own).
keyboard::BiosKey Typed(std::uint8_t character);

}  // namespace keyscript
