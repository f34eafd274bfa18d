// Arbitrary bytes as the configuration file of a distribution whose two diskettes
// hold a few files: check mode reads every line without failing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/vokdist/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> small = {1, 2, 3}, empty;
  const vokdist::FileLookup lookup = [](int diskette, const std::string& name) {
    if (name == "A.EXE") return &small;
    if (name == "B." && diskette == 2) return &empty;
    return static_cast<const std::vector<std::uint8_t>*>(nullptr);
  };
  std::vector<std::string> findings;
  vokdist::CheckConfiguration(std::string_view(reinterpret_cast<const char*>(data), size), 2,
                              lookup, findings);
  return 0;
}
