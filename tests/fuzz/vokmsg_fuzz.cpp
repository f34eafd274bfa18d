// Arbitrary bytes as message lines, and as a message record: what the parser takes
// it writes back to the same messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tools/vokmsg/messages_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<vokmsg::Message> messages, again;
  std::vector<std::string> errors;
  vokmsg::Message decoded;
  std::string finding;
  vokmsg::DecodeRecord(std::span(data, size), decoded, finding);
  if (!vokmsg::ParseMessages(std::string_view(reinterpret_cast<const char*>(data), size), messages,
                             errors)) {
    return 0;
  }
  const std::string text = vokmsg::WriteMessages(messages);
  if (!vokmsg::ParseMessages(text, again, errors) || vokmsg::WriteMessages(again) != text) {
    std::abort();
  }
  for (const vokmsg::Message& m : messages) {
    vokmsg::Message back;
    if (!vokmsg::DecodeRecord(vokmsg::EncodeRecord(m), back, finding)) std::abort();
    if (back.number != m.number || back.kind != m.kind || back.text != m.text) std::abort();
  }
  return 0;
}
