// Keys by name and the key-script notation, with the scan codes of a PC keyboard.
#include "platform/internal/keyscript.h"

#include <array>
#include <cctype>

#include "platform/cp437.h"

namespace keyscript {
namespace {

using keyboard::BiosKey;

// Named searches the table by name and Name by character and scan code together, so both the names
// and the pairs must stay unique; of two duplicates only the first is ever found.
struct NamedKey {
  std::string_view name;
  std::uint8_t character;
  std::uint8_t scanCode;
};

// Keys with a name of their own: character (0 for an extended key) and PC scan code.
constexpr NamedKey kNamedKeys[] = {
    {"Esc", 27, 0x01},   {"BS", 8, 0x0E},      {"Tab", 9, 0x0F},     {"S-Tab", 0, 0x0F},
    {"Enter", 13, 0x1C}, {"Space", ' ', 0x39}, {"lt", '<', 0x33},    {"Home", 0, 0x47},
    {"Up", 0, 0x48},     {"PgUp", 0, 0x49},    {"Left", 0, 0x4B},    {"Right", 0, 0x4D},
    {"End", 0, 0x4F},    {"Down", 0, 0x50},    {"PgDn", 0, 0x51},    {"Ins", 0, 0x52},
    {"Del", 0, 0x53},    {"C-Left", 0, 0x73},  {"C-Right", 0, 0x74}, {"C-End", 0, 0x75},
    {"C-PgDn", 0, 0x76}, {"C-Home", 0, 0x77},  {"C-PgUp", 0, 0x84},  {"C-Up", 0, 0x8D},
    {"C-Down", 0, 0x91}, {"C-Ins", 0, 0x92},   {"C-Del", 0, 0x93},   {"C-Enter", 10, 0x1C},
    {"C-BS", 127, 0x0E}, {"A-Esc", 0, 0x01},   {"C-Break", 0, 0x46},
};

// Function keys: scan codes of F1 (F2..F10 follow it) and of F11 (F12 follows it)
// for each modifier.
struct FunctionKeys {
  std::string_view prefix;
  std::uint8_t f1;
  std::uint8_t f11;
};
constexpr FunctionKeys kFunctionKeys[] = {
    {"", 0x3B, 0x85},
    {"S-", 0x54, 0x87},
    {"C-", 0x5E, 0x89},
    {"A-", 0x68, 0x8B},
};

// The keyboard rows of a PC (US layout): unshifted and shifted characters, and the
// scan code of the first key of the row.
struct KeyRow {
  // Typed indexes both strings with one position, so plain and shifted must have the same length,
  // and neighbouring characters must belong to keys with consecutive scan codes.
  std::string_view plain;
  std::string_view shifted;
  std::uint8_t firstScan;
};
constexpr KeyRow kRows[] = {
    {"`", "~", 0x29},
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'", "ASDFGHJKL:\"", 0x1E},
    {"\\", "|", 0x2B},
    {"zxcvbnm,./", "ZXCVBNM<>?", 0x2C},
    {" ", " ", 0x39},
};

// The German letters on the keys where a German keyboard has them (code page 437).
constexpr std::pair<std::uint8_t, std::uint8_t> kGermanKeys[] = {
    {0x84, 0x28}, {0x8E, 0x28},  // ä Ä
    {0x94, 0x27}, {0x99, 0x27},  // ö Ö
    {0x81, 0x1A}, {0x9A, 0x1A},  // ü Ü
    {0xE1, 0x0C},                // ß
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for a negative char, which a non-ASCII byte
    // can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Typed calls this for control characters and is called back here with a lower-case letter. That
// letter is no control character, so it is found in kRows and the recursion stops after one round.
std::uint8_t LetterScan(char letter) {
  return Typed(static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(letter))))
      .scanCode;
}

std::optional<BiosKey> FunctionKey(std::string_view name) {
  for (const FunctionKeys& keys : kFunctionKeys) {
    // At least an "F" and one more character must follow the prefix, which also makes rest[0]
    // valid below.
    if (name.size() <= keys.prefix.size() + 1 ||
        !EqualIgnoringCase(name.substr(0, keys.prefix.size()), keys.prefix)) {
      continue;
    }
    const std::string_view rest = name.substr(keys.prefix.size());
    // With the empty prefix, "S-F1" gets here with rest "S-F1" and moves on to the "S-" entry.
    if (rest[0] != 'F' && rest[0] != 'f') continue;
    int number = 0;
    for (char c : rest.substr(1)) {
      // Checking the number before each further digit keeps it from overflowing on a long run of
      // digits: it never passes 129.
      if (c < '0' || c > '9' || number > 12) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    // "S-F10" gives 0x54 + 10 - 1 = 0x5D. F11 and F12 need a base of their own because their codes
    // do not follow F10's.
    if (number >= 1 && number <= 10)
      return BiosKey{0, static_cast<std::uint8_t>(keys.f1 + number - 1)};
    if (number == 11 || number == 12)
      return BiosKey{0, static_cast<std::uint8_t>(keys.f11 + number - 11)};
  }
  return std::nullopt;
}

// "C-a".."C-z" (characters 1..26) and "A-a".."A-z" (character 0, the letter's scan code).
std::optional<BiosKey> LetterChord(std::string_view name) {
  if (name.size() != 3 || name[1] != '-' || !std::isalpha(static_cast<unsigned char>(name[2]))) {
    return std::nullopt;
  }
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[2])));
  if (name[0] == 'C' || name[0] == 'c') {
    // "C-c" gives character 3 with the scan code of C, 0x2C + 2 = 0x2E.
    return BiosKey{static_cast<std::uint8_t>(letter - 'a' + 1), LetterScan(letter)};
  }
  if (name[0] == 'A' || name[0] == 'a') return BiosKey{0, LetterScan(letter)};
  return std::nullopt;
}

// "Swap A" (the next diskette) and "Swap back A" (the one before).
bool SwapName(std::string_view name, Item& item) {
  // swapBack is set even when the name is then rejected, so a caller must not use the item after
  // false; Parse builds a fresh one for an ordinary key.
  item.swapBack = name.size() == 11 && EqualIgnoringCase(name.substr(0, 10), "Swap back ");
  const std::size_t prefix = item.swapBack ? 10 : 5;
  // The length is compared first, so name[prefix] is read only when it exists: index 5 in "Swap
  // A", 10 in "Swap back A".
  if (name.size() != prefix + 1 || !EqualIgnoringCase(name.substr(0, 5), "Swap ") ||
      !std::isalpha(static_cast<unsigned char>(name[prefix]))) {
    return false;
  }
  item.swapDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[prefix])));
  return true;
}

}  // namespace

BiosKey Typed(std::uint8_t character) {
  // Backspace, Tab and Enter share their characters with Ctrl-H, Ctrl-I and Ctrl-M. They are left
  // out here so that the loop below gives them the scan codes of their own keys.
  if (character >= 1 && character <= 26 && character != 8 && character != 9 && character != 13) {
    return BiosKey{character, LetterScan(static_cast<char>('a' + character - 1))};
  }
  for (std::string_view name : {"BS", "Tab", "Enter", "Esc"}) {
    const auto key = Named(name);
    if (key && key->character == character) return *key;
  }
  for (const KeyRow& row : kRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      if (static_cast<std::uint8_t>(row.plain[i]) == character ||
          static_cast<std::uint8_t>(row.shifted[i]) == character) {
        // "A" is at position 0 of its row and gets 0x1E; "<" is at position 7 of the last letter
        // row and gets 0x2C + 7 = 0x33, the same key as the name "lt".
        return BiosKey{character, static_cast<std::uint8_t>(row.firstScan + i)};
      }
    }
  }
  for (const auto& [german, scan] : kGermanKeys) {
    if (german == character) return BiosKey{character, scan};
  }
  return BiosKey{character, 0};
}

// Swap names are not known here, since they stand for no key; Parse tries SwapName before it calls
// this.
std::optional<BiosKey> Named(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (EqualIgnoringCase(key.name, name)) return BiosKey{key.character, key.scanCode};
  }
  if (auto key = FunctionKey(name)) return key;
  return LetterChord(name);
}

std::string Name(BiosKey key) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.character == key.character && named.scanCode == key.scanCode) {
      return std::string(named.name);
    }
  }
  if (key.character == 0) {
    for (const FunctionKeys& keys : kFunctionKeys) {
      // The ranges of the modifiers adjoin without overlapping: 0x5D is still S-F10 and 0x5E is
      // already C-F1. They also avoid the extended keys of kNamedKeys and the letters' scan codes,
      // so the order of the tests does not change the name.
      if (key.scanCode >= keys.f1 && key.scanCode < keys.f1 + 10) {
        return std::string(keys.prefix) + "F" + std::to_string(key.scanCode - keys.f1 + 1);
      }
      if (key.scanCode >= keys.f11 && key.scanCode < keys.f11 + 2) {
        return std::string(keys.prefix) + "F" + std::to_string(key.scanCode - keys.f11 + 11);
      }
    }
  }
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (key.scanCode != LetterScan(letter)) continue;
    // The scan code tells apart keys with equal characters: character 13 with scan code 0x32 is
    // "C-m", while with 0x1C it was found above as "Enter". A plain "a" (97, 0x1E) matches neither
    // test and ends with "".
    if (key.character == letter - 'a' + 1) return std::string("C-") + letter;
    if (key.character == 0) return std::string("A-") + letter;
  }
  return "";
}

host::Result<std::vector<Item>> Parse(std::string_view script) {
  std::vector<Item> items;
  std::size_t pos = 0;
  while (pos < script.size()) {
    const char c = script[pos];
    // A script can therefore be wrapped freely; a press of Enter has to be written as <Enter>.
    if (c == '\n' || c == '\r') {
      ++pos;
      continue;
    }
    if (c == '<') {
      const std::size_t end = script.find('>', pos + 1);
      if (end == std::string_view::npos) {
        // The first error abandons the whole script, so the caller never gets part of the keys.
        // The position in the message counts from 1.
        return host::Fail("\"<\" without \">\" at byte " + std::to_string(pos + 1) +
                          " (write <lt> for \"<\")");
      }
      const std::string_view name = script.substr(pos + 1, end - pos - 1);
      Item item;
      if (SwapName(name, item)) {
        items.push_back(item);
      } else if (auto key = Named(name)) {
        items.push_back(Item{*key, '\0', false});
      } else {
        return host::Fail("unknown key <" + std::string(name) + ">");
      }
      pos = end + 1;
      continue;
    }
    // One UTF-8 character: its length from the lead byte, a lone byte when invalid.
    const auto lead = static_cast<std::uint8_t>(c);
    // A lead byte 0xC3 announces two bytes, 0xE2 three. Anything below 0xC0 is taken alone, be it
    // ASCII or a stray continuation byte, so the loop always advances.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A character cut off by the end of the script is shortened to the bytes that are left, which
    // keeps pos within the script.
    length = std::min(length, script.size() - pos);
    const std::string character = cp437::FromUtf8(script.substr(pos, length));
    for (char byte : character)
      items.push_back(Item{Typed(static_cast<std::uint8_t>(byte)), '\0', false});
    pos += length;
  }
  return items;
}

}  // namespace keyscript
