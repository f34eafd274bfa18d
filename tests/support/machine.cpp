/*
 * Fills settings in layers, the workstation's on top of the plain machine's, and starts a machine
 * in two steps, the switch from halt to exception following the start.
 */
#include "tests/support/machine.h"

namespace testsupport {

headless::Settings MachineOn(const std::filesystem::path& c) {
  headless::Settings settings;
  settings.drives = {{'C', {c.string()}}};
  return settings;
}

headless::Settings WorkstationOn(const std::filesystem::path& c) {
  headless::Settings settings = MachineOn(c);
  settings.locks = (c / "locks").string();
  settings.lockTickMilliseconds = 1;
  return settings;
}

void StartMachine(const headless::Settings& settings) {
  headless::Start(settings);
  headless::ThrowOnHalt();
}

}  // namespace testsupport
