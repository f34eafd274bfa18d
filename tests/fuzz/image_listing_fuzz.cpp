// Fuzzes the reader of mtools' image listings, the part of reading a diskette image
// that is ours: any bytes as the lines mdir printed. The reader must neither crash nor
// accept an entry that is not a DOS path of 8.3 names inside the diskette, listed
// once, below a directory listed before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  images::ListingReader reader;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!reader.Take(text.substr(start, end - start))) break;
    start = end + 1;
  }
  std::set<std::vector<std::string>> directories, seen;
  for (const images::Entry& entry : reader.entries()) {
    if (entry.components.empty() || !seen.insert(entry.components).second) std::abort();
    std::size_t length = 0;
    for (const std::string& component : entry.components) {
      if (images::DosName(cp437::ToUtf8(component)) != component) std::abort();  // 8.3, capitals
      length += component.size() + 1;
    }
    if (length > 64) std::abort();
    std::vector<std::string> parent(entry.components.begin(), entry.components.end() - 1);
    if (!parent.empty() && !directories.contains(parent)) std::abort();
    if (entry.directory) directories.insert(entry.components);
  }
  return 0;
}
