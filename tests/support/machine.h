// The headless machine that the tests of every room start: drive C on a host
// directory, and a program end inside the code under test thrown as
// headless::Halted instead of ending the test program.
#pragma once

#include <filesystem>

#include "platform/headless.h"

namespace testsupport {

// The settings of a machine whose only drive is C on `c`; a test adds what it needs.
headless::Settings MachineOn(const std::filesystem::path& c);

// The settings of one of several workstations on drive C at `c`: they share the lock
// file `c/locks`, whose waits tick every millisecond.
headless::Settings WorkstationOn(const std::filesystem::path& c);

// Starts the machine; runtime::Halt then throws headless::Halted.
void StartMachine(const headless::Settings& settings);

}  // namespace testsupport
