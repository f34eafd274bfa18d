// Arbitrary bytes as a mask file: shown as text, the text compiles back to the same
// bytes (a short last record comes back padded with zeros).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/maskc/mask_file.h"
#include "tools/maskc/mask_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  maskc::MaskFile file;
  std::vector<std::string> findings;
  maskc::DecodeMaskFile(std::span(data, size), file, findings);
  maskc::MaskFile again;
  std::vector<std::string> errors;
  if (!maskc::ParseMaskText(maskc::WriteMaskText(file), again, errors)) std::abort();
  const std::vector<std::uint8_t> bytes = maskc::EncodeMaskFile(again);
  if (bytes.size() < size || !std::equal(data, data + size, bytes.begin())) std::abort();
  for (std::size_t i = size; i < bytes.size(); ++i) {
    if (bytes[i] != 0) std::abort();
  }
  return 0;
}
