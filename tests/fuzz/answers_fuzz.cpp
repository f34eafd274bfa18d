// Arbitrary bytes as an answer file, for install and for update: a file that is taken
// holds only values the dialog takes, without control characters, each with the line it
// came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool isUpdate : {false, true}) {
    installer::answers::AnswerFile file;
    const host::Result<> parsed = installer::answers::Parse(text, isUpdate, file);
    if (!parsed) {
      if (parsed.Error().empty()) std::abort();
      continue;
    }
    for (const auto& [name, answer] : file.named) {
      if (answer.line < 1 || answer.value.empty() || answer.value.size() > 64) std::abort();
      if (name == "YEAR" && answer.value.size() > 2) std::abort();
      for (const char c : answer.value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
          std::abort();  // it would press a key
      }
    }
    if (!file.named.contains("TARGET") || !file.named.contains("YEAR")) std::abort();
  }
  return 0;
}
