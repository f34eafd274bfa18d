// The packed-file container reader over arbitrary bytes: it never crashes, and
// whatever it accepts carries a plain DOS name and no more bytes than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "distribution/unpack/container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const host::Result<container::Entry> entry =
      container::Unpack(std::span<const std::uint8_t>(data, size));
  if (entry) {
    if (!container::IsPlainDosName(entry->name)) std::abort();
    if (entry->data.size() > container::kMaxOriginalSize) std::abort();
  } else if (entry.Error().empty()) {
    std::abort();
  }
  return 0;
}
