// A package database full of accounts for tests and measurements of the tools: every
// account written through the accounts module as the package writes it, with both
// keys, a name with umlauts and monthly amounts in cents.
#pragma once

#include <filesystem>

namespace testsupport {

// Creates the package database "VOKFB" in `directory` (which must not hold one) with
// `count` accounts of the year 93, numbered 1, 2, ... Starts a headless machine whose
// drive C is `directory` and leaves it running.
void WriteAccounts(const std::filesystem::path& directory, int count);

}  // namespace testsupport
