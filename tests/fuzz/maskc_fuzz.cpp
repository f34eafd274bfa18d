// Arbitrary bytes as the text form of a mask file: the parser either refuses them
// or reads a file whose text it reads back to the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/maskc/mask_file.h"
#include "tools/maskc/mask_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  maskc::MaskFile file;
  std::vector<std::string> errors;
  if (!maskc::ParseMaskText(text, file, errors)) return 0;
  const std::vector<std::uint8_t> bytes = maskc::EncodeMaskFile(file);
  maskc::MaskFile again;
  if (!maskc::ParseMaskText(maskc::WriteMaskText(file), again, errors)) std::abort();
  if (maskc::EncodeMaskFile(again) != bytes) std::abort();
  return 0;
}
