// The terminal display (placeholder until the ncursesw display is in).
#include "platform/internal/terminal.h"

namespace terminal {

bool Open(std::string& error) {
  error = "the terminal display is not built yet";
  return false;
}
bool Active() {
  return false;
}
void Draw(bool) {}
std::optional<keyboard::BiosKey> ReadKey(int) {
  return std::nullopt;
}
void Bell() {}
void Suspend() {}
void Resume() {}
void Close(bool) {}

}  // namespace terminal
