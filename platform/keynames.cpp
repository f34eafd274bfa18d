// Keys by name: the key-script table, offered outside the stand-in.
#include "platform/keynames.h"

#include "platform/internal/keyscript.h"

namespace keynames {

std::optional<keyboard::BiosKey> KeyOfName(std::string_view name) {
  return keyscript::Named(name);
}

std::string NameOfKey(keyboard::BiosKey key) {
  return keyscript::Name(key);
}

keyboard::BiosKey KeyOfCharacter(std::uint8_t character) {
  return keyscript::Typed(character);
}

}  // namespace keynames
