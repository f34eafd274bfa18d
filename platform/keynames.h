// Keys by name, in the notation of the key scripts ("F10", "S-F1", "Left", "C-a",
// "Esc", "BS"), for tools that write key sequences down for people to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace keynames {

// The key of a name without angle brackets, case-insensitive; nullopt for a name
// the key scripts do not know.
std::optional<keyboard::BiosKey> KeyOfName(std::string_view name);

// The name under which KeyOfName finds exactly this key (character and scan code);
// "" for a key without a name of its own, such as a typed letter.
std::string NameOfKey(keyboard::BiosKey key);

// The key that types a code page 437 character, with the scan code of its key on a
// PC keyboard (0 when no key of its own types it).
keyboard::BiosKey KeyOfCharacter(std::uint8_t character);

}  // namespace keynames
