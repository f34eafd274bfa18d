/*
 * Builds settings with a single drive and starts the machine so that a halt reaches tests as an
 * exception.
 */
#include "tests/support/machine.h"

namespace testsupport {

headless::Settings MachineOn(const std::filesystem::path& c) {
  headless::Settings settings;
  settings.drives = {{'C', {c.string()}}};
  return settings;
}

void StartMachine(const headless::Settings& settings) {
  headless::Start(settings);
  headless::ThrowOnHalt();
}

}  // namespace testsupport
