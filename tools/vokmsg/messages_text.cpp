/*
 * Converts messages between three forms: lines of text in UTF-8, Message values in code page 437,
 * and the fixed-length records of the database. Reading text is strict and collects one error per
 * faulty line, so that a source can be corrected in one go. Writing text is lenient, since a
 * database may hold kinds that the reader refuses. Decoding a record fills the Message before it
 * judges kind and length, which lets the caller list a record in spite of a finding.
 */
#include "tools/vokmsg/messages_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "platform/cp437.h"
#include "platform/pieces.h"
#include "platform/result.h"
#include "screen/messages.h"

namespace vokmsg {
namespace {

// Whether a kind can stand in the listing as itself. Control codes, the blank, 127 and 255 (a
// no-break space in code page 437) would not be seen, and a quote would be taken for the start of
// the text.
bool Visible(std::uint8_t c) {
  return c > ' ' && c != '"' && c != 127 && c != 255;
}

// The code page 437 text of UTF-8; false when a character is not one of the glyphs
// that the listing writes back.
bool ToCodePage(std::string_view utf8, std::string& text) {
  // Converts there and back and compares: a character that code page 437 lacks, such as the euro
  // sign, cannot come back as itself.
  text = cp437::FromUtf8(utf8);
  return cp437::ToUtf8(text) == utf8;
}

bool ParseKind(std::string_view word, std::uint8_t& kind) {
  if (word != "J" && word != "F") return false;
  kind = static_cast<std::uint8_t>(word[0]);
  return true;
}

host::Result<Message> ParseLine(std::string_view line) {
  Message m;
  const std::size_t open = line.find('"');
  // The last quote closes the text, so quotes inside need no escape: 12 F "Drive "A" is open"
  // holds the text Drive "A" is open. A line with a single quote has open equal to close and is
  // refused.
  const std::size_t close = line.rfind('"');
  if (open == std::string_view::npos || close == open) {
    return host::Fail("expected NUMBER KIND \"TEXT\"");
  }
  const std::string_view head = pieces::Trim(line.substr(0, open));
  const std::size_t blank = head.find_first_of(" \t");
  const std::string_view number = head.substr(0, blank);
  // Without a blank the whole head is the number and the kind is empty, which ParseKind then
  // refuses.
  const std::string_view kind =
      blank == std::string_view::npos ? "" : pieces::Trim(head.substr(blank));
  const auto [end, failed] =
      std::from_chars(number.data(), number.data() + number.size(), m.number);
  // The number must be used up to its end, so "12x" fails. The sign is tested separately because
  // from_chars reads "-0" as 0, which would pass the range test.
  if (failed != std::errc() || end != number.data() + number.size() || number.empty() ||
      number[0] == '-' || m.number > kMaxNumber) {
    return host::Fail("\"" + std::string(number) + "\" is no message number 0..9999");
  }
  if (!ParseKind(kind, m.kind)) {
    return host::Fail("the kind is J (a note) or F (an error), not \"" + std::string(kind) + "\"");
  }
  if (!pieces::Trim(line.substr(close + 1)).empty()) {
    return host::Fail("nothing may follow the closing quote");
  }
  const std::string_view utf8 = line.substr(open + 1, close - open - 1);
  if (!ToCodePage(utf8, m.text)) {
    return host::Fail("the text holds a character that code page 437 does not have");
  }
  // Measured after the conversion, where a character is one byte; in UTF-8 an umlaut would count
  // as two.
  if (m.text.size() > kTextMaxLength) {
    return host::Fail("the text has " + std::to_string(m.text.size()) +
                      " characters, at most 50 fit");
  }
  return m;
}

}  // namespace

bool ParseMessages(std::string_view text, std::vector<Message>& messages,
                   std::vector<std::string>& errors) {
  // The caller's list may hold errors already, so success means that none were added here. The
  // valid messages are appended even when the result is false.
  const std::size_t before = errors.size();
  std::set<int> seen;
  const std::vector<std::string_view> lines = pieces::EndedBy(text, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = pieces::Trim(lines[i]);
    const std::size_t lineNumber = i + 1;
    if (line.empty() || line.front() == '#') continue;
    const host::Result<Message> m = ParseLine(line);
    if (!m) {
      errors.push_back("line " + std::to_string(lineNumber) + ": " + m.Error());
    } else if (!seen.insert(m->number).second) {
      errors.push_back("line " + std::to_string(lineNumber) + ": message " +
                       std::to_string(m->number) + " is given twice");
    } else {
      messages.push_back(*m);
    }
  }
  return errors.size() == before;
}

std::string WriteMessages(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) {
    char head[16];
    // Message 12 of kind F starts as "  12 F", one of kind 0 as "  12 0x00". ParseLine does not
    // read the second form back.
    if (Visible(m.kind)) {
      std::snprintf(head, sizeof head, "%4d ", m.number);
      out += head + cp437::ToUtf8(std::string(1, static_cast<char>(m.kind)));
    } else {
      std::snprintf(head, sizeof head, "%4d 0x%02X", m.number, m.kind);
      out += head;
    }
    out += " \"" + cp437::ToUtf8(m.text) + "\"\n";
  }
  return out;
}

std::string MessageKey(int number) {
  // The cast limits the number to 0..65535, so callers must rule out negative numbers first.
  return messages::MessageKey(static_cast<std::uint16_t>(number));
}

MessageRecord EncodeRecord(const Message& message) {
  return messages::EncodeMessageRecord(
      {.key = MessageKey(message.number), .kind = message.kind, .text = message.text});
}

bool DecodeRecord(std::span<const std::uint8_t> record, Message& message, std::string& finding) {
  if (record.size() < kRecordLength) {
    finding = "a record of " + std::to_string(record.size()) + " bytes, not 57";
    return false;
  }
  const messages::MessageRecord stored = messages::DecodeMessageRecord(record);
  // Set ahead of the checks, so that a finding on kind or length still leaves a message that can
  // be listed.
  message.kind = stored.kind;
  message.text = stored.text;
  const std::string_view digits = pieces::Trim(stored.key);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), message.number);
  // Building the key again from the number catches keys that parse but are laid out differently:
  // "0042" and "42  " both give 42, whose key is "  42". The test for negative numbers stands
  // before it, as MessageKey would cast them.
  if (stored.keyLength != messages::kMessageKeyLength || error != std::errc() ||
      end != digits.data() + digits.size() || digits.empty() || message.number < 0 ||
      MessageKey(message.number) != stored.key) {
    finding = "key \"" + cp437::ToUtf8(stored.key) +
              "\" is no message number right-aligned in 4 characters";
    return false;
  }
  if (stored.kind != 'J' && stored.kind != 'F') {
    finding = "message " + std::to_string(message.number) +
              ": kind is neither J nor F; the field editor takes it as an error";
    return false;
  }
  // Tests the length stored in the record, not the size of the decoded text, which is cut already.
  if (stored.textLength > kTextMaxLength) {
    finding = "message " + std::to_string(message.number) + ": text length " +
              std::to_string(stored.textLength) + " above 50; shown cut to 50";
    return false;
  }
  return true;
}

}  // namespace vokmsg
