/*
 * Converts key sequences between their written form, such as "<F1>", and the length-prefixed byte
 * slots of a key table, and tells why an entry of such a table would not work. ParseKeySequence
 * turns text into a slot; KeySequenceText goes the other way and parses its own result again,
 * giving up with an empty string unless the same slot comes back. SlotHex and ParseSlotHex carry
 * any slot as plain bytes, for those without a written form. KeyEntryProblem looks at an entry as
 * the loader would cut it, first alone and then against the other entries.
 */
#include "tools/maskc/keys.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/keynames.h"
#include "tools/maskc/utf8.h"

namespace maskc {
namespace {

constexpr std::uint8_t kEsc = 27;

using keyboard::BiosKey;

// The bytes of the entry as the loader takes it: at most 5 characters, cut at a
// blank after the first one.
std::string LoadedEntry(const KeySlot& slot) {
  // Limits a length byte above 5, so the copy stays within the slot's key bytes.
  const std::size_t length = std::min<std::size_t>(slot[0], kKeyMaxLength);
  std::string entry(slot.begin() + 1, slot.begin() + 1 + static_cast<long>(length));
  // The search starts at the second byte: a blank in first place is kept as the entry's key.
  const std::size_t blank = entry.find(' ', 1);
  if (blank != std::string::npos) entry.resize(blank);
  return entry;
}

// The keys of one token: "<Name>" or one UTF-8 character.
host::Result<BiosKey> NextKey(std::string_view text, std::size_t& pos) {
  // The caller must make sure that `pos` is inside the text. On success `pos` stands behind the
  // token, which is what moves the caller's loop on.
  if (text[pos] == '<') {
    const std::size_t end = text.find('>', pos + 1);
    if (end == std::string_view::npos) {
      return host::Fail("\"<\" without \">\" (write <lt> for the key \"<\")");
    }
    const std::string_view name = text.substr(pos + 1, end - pos - 1);
    const auto named = keynames::KeyOfName(name);
    if (!named) return host::Fail("unknown key <" + std::string(name) + ">");
    pos = end + 1;
    return *named;
  }
  const std::size_t start = pos;
  char32_t codePoint = 0;
  std::uint8_t byte = 0;
  // Byte 0 is refused because a character of 0 marks a key that has only a scan code.
  if (!NextCodePoint(text, pos, codePoint) || !CharacterByte(codePoint, byte) || byte == 0) {
    return host::Fail("\"" + std::string(text.substr(start, pos - start)) + "\" is no key");
  }
  return keynames::KeyOfCharacter(byte);
}

std::string Bracketed(const std::string& name) {
  return name.empty() ? "" : "<" + name + ">";
}

// The token of a key with character c: its name, else the character itself.
std::string CharacterToken(std::uint8_t c) {
  const std::string name = keynames::NameOfKey(keynames::KeyOfCharacter(c));
  if (!name.empty()) return Bracketed(name);
  // An empty token means "cannot be written". "<" is among these because it would be read back as
  // the start of a key name.
  if (c == 0 || c == ' ' || c == '<' || c == 0xFF) return "";
  return CharacterText(c);
}

// The token of a later byte, which the editor takes from either a character or the
// scan code of a key without one: a printable character, a control key, else a key
// with that scan code.
std::string LaterToken(std::uint8_t v) {
  // The byte alone does not tell which kind of key it came from. 59 is both ";" and the scan code
  // of F1, so the slot bytes 27 59 59 are written "<F1>;", and that text gives the same bytes
  // again.
  if (v > ' ' && v < 127 && v != '<') return std::string(1, static_cast<char>(v));
  if (v < ' ') return CharacterToken(v);
  const std::string extended = Bracketed(keynames::NameOfKey(BiosKey{0, v}));
  return extended.empty() ? CharacterToken(v) : extended;
}

std::string Hex(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string ShownEntry(const KeySlot& slot) {
  const std::string text = KeySequenceText(slot);
  return text.empty() ? SlotHex(slot) : text;
}

// A problem of the entry's own keys.
std::string SequenceProblem(const KeySlot& slot, const std::string& entry) {
  // The order matters: the cut at the blank can only be judged once the length is known to be
  // valid. `entry` must not be empty, since its first byte is read below.
  if (slot[0] > kKeyMaxLength) return "the length byte " + std::to_string(slot[0]) + " is above 5";
  if (entry.size() != slot[0]) return "the loader cuts the entry at the blank after its first key";
  const auto first = static_cast<std::uint8_t>(entry[0]);
  if (first == kEsc && entry.size() == 1) return "27 alone is no key sequence";
  if (first != kEsc && first != 8 && first != 9 && first != 10 && first != 13 && first != 255) {
    return "its first key is typed into the field";
  }
  // Skips the 27 that introduces a sequence but starts at 0 for the other first keys, so an entry
  // that begins with 13 is reported too.
  for (std::size_t i = first == kEsc ? 1 : 0; i < entry.size(); ++i) {
    const auto v = static_cast<std::uint8_t>(entry[i]);
    if (v == 13 || v == ' ') {
      return "the editor stops reading keys at a key of value " + std::to_string(v);
    }
  }
  return "";
}

}  // namespace

host::Result<KeySlot> ParseKeySequence(std::string_view text) {
  std::string bytes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const host::Result<BiosKey> key = NextKey(text, pos);
    if (!key) return host::Fail(key.Error());
    // Only the first key gets the prefix 27: F1 becomes 27 59 and Esc 27 27. Later keys take one
    // byte each, the character or else the scan code.
    if (bytes.empty() && (key->character == 0 || key->character == kEsc)) {
      bytes += static_cast<char>(kEsc);
      bytes += static_cast<char>(key->character == 0 ? key->scanCode : kEsc);
    } else {
      bytes += static_cast<char>(key->character != 0 ? key->character : key->scanCode);
    }
  }
  // Counts bytes, not keys: "<F1>abcd" is five keys but six bytes and is refused. Empty text ends
  // here as well, with 0 bytes.
  if (bytes.empty() || bytes.size() > kKeyMaxLength) {
    return host::Fail("\"" + std::string(text) + "\" gives " + std::to_string(bytes.size()) +
                      " bytes; an entry holds 1 to 5");
  }
  // The bytes behind the sequence stay zero, and KeySequenceText relies on that when it compares
  // slots.
  KeySlot slot{};
  slot[0] = static_cast<std::uint8_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size() && i + 1 < slot.size(); ++i) {
    slot[i + 1] = static_cast<std::uint8_t>(bytes[i]);
  }
  return slot;
}

std::string KeySequenceText(const KeySlot& slot) {
  const std::size_t length = slot[0];
  if (length == 0 || length > kKeyMaxLength) return "";
  // Leftover bytes behind the sequence have no place in the text and would be lost, so such a slot
  // gets no written form.
  if (std::any_of(slot.begin() + 1 + static_cast<long>(length), slot.end(),
                  [](std::uint8_t b) { return b != 0; })) {
    return "";
  }
  std::string text;
  std::size_t next = 1;
  if (slot[1] == kEsc) {
    // A lone 27 lacks the byte that says which key it introduces.
    if (length < 2) return "";
    text = slot[2] == kEsc ? "<Esc>" : Bracketed(keynames::NameOfKey(BiosKey{0, slot[2]}));
    next = 3;
  } else {
    text = CharacterToken(slot[1]);
    next = 2;
  }
  if (text.empty()) return "";
  for (; next <= length; ++next) {
    const std::string token = LaterToken(slot[next]);
    if (token.empty()) return "";
    text += token;
  }
  // Catches sequences whose tokens read back as other bytes; the callers can then fall back on the
  // hex form.
  const host::Result<KeySlot> back = ParseKeySequence(text);
  if (!back || *back != slot) return "";
  return text;
}

std::string KeyEntryProblem(const KeyTable& keys, int i) {
  const std::string entry = LoadedEntry(keys[i]);
  // The entry at kKeyEntries is never matched, so nothing in it can be a problem. It is still read
  // above, so `i` must be a valid index of the table.
  if (entry.empty() || i >= kKeyEntries) return "";
  const std::string own = SequenceProblem(keys[i], entry);
  if (!own.empty()) return own;
  for (int j = 1; j < kKeyEntries; ++j) {
    const std::string other = LoadedEntry(keys[j]);
    // Only an entry that can be recognised itself hides another one.
    if (j == i || other.empty() || other.size() > entry.size()) continue;
    if (!SequenceProblem(keys[j], other).empty()) continue;
    // Matches when `other` is a prefix of the entry: 27 59 hides 27 59 60 wherever the two stand
    // in the table.
    if (entry.compare(0, other.size(), other) != 0) continue;
    if (other.size() < entry.size()) {
      return "entry " + std::to_string(j) + " " + ShownEntry(keys[j]) + " matches first";
    }
    // Of two equal entries the one with the higher index wins, so only the lower one is reported.
    if (j > i) return "entry " + std::to_string(j) + " is the same sequence and wins";
  }
  return "";
}

std::string KeyCodeMeaning(int i) {
  static const char* const kEditing[] = {
      "",
      "cursor left; from position 1 to the last position",
      "cursor right; from the last position to position 1",
      "delete the character under the cursor",
      "insert a blank under the cursor",
      "clear the field",
      "delete the character left of the cursor",
  };
  // The table starts with an unused element so that the code is its index.
  if (i >= 1 && i <= 6) return kEditing[i];
  if (i == kKeyEntries) return "read, never matched";
  // Codes after the six editing keys count as exits from 1: code 9 is exit 3, the previous field.
  const int exit = i - 6;
  std::string meaning = "exit " + std::to_string(exit);
  switch (exit) {
    case 1:
      return meaning + ": accept this and the following fields unedited";
    case 2:
      return meaning + ": leave the form";
    case 3:
      return meaning + ": previous field";
    case 4:
      return meaning + ": first field";
    case 5:
      return meaning + ": leave the form";
    case 6:
    case 7:
      return meaning + ": check the field as Enter does, then message 11";
    case 11:
      return meaning + ": on field 2 message 1, pressed again leave the form";
    default:
      return meaning + ": message 11";
  }
}

// Writes the whole slot, length byte and unused bytes included, so that nothing is lost for slots
// that KeySequenceText gives up on.
std::string SlotHex(const KeySlot& slot) {
  std::string text = "raw";
  for (std::uint8_t b : slot) text += " " + Hex(b);
  return text;
}

// Expects the digits without the word "raw" that SlotHex puts in front. On failure the slot may
// already be partly overwritten.
bool ParseSlotHex(std::string_view text, KeySlot& slot) {
  std::size_t pos = 0;
  for (std::uint8_t& b : slot) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    unsigned value = 0;
    int digits = 0;
    // Takes at most two digits, so "1B3B" reads as two bytes even without a blank between them. A
    // single digit fails, either at the blank after it or at the count below.
    for (; pos < text.size() && digits < 2; ++pos, ++digits) {
      const char c = text[pos];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    if (digits != 2) return false;
    b = static_cast<std::uint8_t>(value);
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Anything but blanks after the last byte is refused, so a line with too many bytes does not
  // pass.
  return pos == text.size();
}

}  // namespace maskc
