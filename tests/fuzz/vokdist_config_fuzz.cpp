// Arbitrary bytes as the configuration file of a distribution whose two diskettes
// hold a few files, and as the size field of a line whose file is there, so that
// every size text reaches the comparison with the file's size: check mode reads
// every line without failing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/vokdist/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> small = {1, 2, 3}, empty;
  const vokdist::FileLookup lookup = [](int diskette, const std::string& name) {
    if (name == "A.EXE") return &small;
    if (name == "B." && diskette == 2) return &empty;
    return static_cast<const std::vector<std::uint8_t>*>(nullptr);
  };
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> findings;
  vokdist::CheckConfiguration(text, 2, lookup, findings);
  vokdist::CheckConfiguration("A.EXE (" + std::string(text) + ") <6>\r\n", 2, lookup, findings);
  return 0;
}
