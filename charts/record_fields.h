// Helpers that every record-access module of the package database uses to read and
// write the fields of its record buffer at explicit byte offsets, and the few string
// operations with which the modules build their keys: strings are length-prefixed
// (one length byte, then the declared number of character bytes), reals are the
// 6-byte reals of the database file, words are 16-bit little-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace charts {

// What a stored field holds, so that an export can give it a type of its own.
enum class FieldKind { kText, kCharacter, kInteger, kReal };

// A field's value as the inspection tool shows it: strings in double quotes, numbers
// and characters bare. Reals are shown in the shortest form that reads back exactly.
struct FieldValue {
  std::string text;
  FieldKind kind = FieldKind::kText;
};

// A stored field of a record as the inspection tool shows it.
struct NamedField {
  NamedField(std::string fieldName, FieldValue v)
      : name(std::move(fieldName)), value(std::move(v.text)), kind(v.kind) {}
  std::string name;
  std::string value;
  FieldKind kind;
};

// A key field of a stored record: key tree `keyNumber` holds the length-prefixed
// string of exactly `length` characters at `offset`, as the module's MakeKey builds it.
struct KeyField {
  std::uint16_t keyNumber = 1;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool enteredWhenBlank = true;  // false: a key of blanks only is not entered
};

// Writes s (cut to maxLength characters) as a length-prefixed string; the bytes
// after its characters keep what they held, as an assignment to a string variable
// does.
void PutString(std::span<std::uint8_t> rec, std::size_t offset, std::size_t maxLength,
               std::string_view s);
// The string at offset; a length byte above maxLength is read as maxLength.
std::string GetString(std::span<const std::uint8_t> rec, std::size_t offset, std::size_t maxLength);

void PutReal(std::span<std::uint8_t> rec, std::size_t offset, double value);
double GetReal(std::span<const std::uint8_t> rec, std::size_t offset);
void PutWord(std::span<std::uint8_t> rec, std::size_t offset, std::uint16_t value);
std::uint16_t GetWord(std::span<const std::uint8_t> rec, std::size_t offset);

// The value a 6-byte real variable holds after being given v.
double AsStoredReal(double v);

// src inserted into s before position pos (1-based; past the end it is appended),
// the result cut to 255 characters.
std::string InsertText(std::string_view s, std::string_view src, int pos);
// A whole number written right-aligned in at least `width` characters.
std::string IntText(long value, int width = 0);
// A real rounded to the nearest whole number (halves away from zero), written
// right-aligned in at least `width` characters.
std::string WholeText(double value, int width);
// The first `count` characters of s (all of it when shorter).
std::string Leading(std::string_view s, std::size_t count);

// A record of N bytes holding `bytes`, cut or filled up with zero bytes.
template <std::size_t N>
std::array<std::uint8_t, N> RecordCopy(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> r{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), r.begin());
  return r;
}

// How the inspection tool reads a stored field: a string (shown in double quotes), a
// character, a byte or a signed 16-bit word as a number, a 6-byte real, or a string that
// holds a whole number (NumberInText).
enum class Stored { kString, kCharacter, kByte, kWord, kReal, kNumberInString };

// A field of a record's layout for the inspection tool. With a count, as many fields of
// the kind follow one another, named "name 1", "name 2", ...
struct StoredField {
  std::string_view name;
  Stored kind = Stored::kString;
  std::size_t offset = 0;
  std::size_t length = 0;  // the characters of a string
  std::size_t count = 0;   // 0: one field named `name`
};

// The fields of a stored record by its layout, in the layout's order. A buffer shorter
// than the layout reads as if filled up with zero bytes.
std::vector<NamedField> DescribeFields(std::span<const std::uint8_t> bytes,
                                       std::span<const StoredField> layout);

// A field as a module's Clear leaves it: `count` bytes of `value` at `offset`, behind a
// length byte of `count` when it is a string field.
struct ClearedField {
  std::size_t offset = 0;
  std::size_t count = 0;
  std::uint8_t value = ' ';
  bool string = true;
};
// A string field of `length` blanks.
constexpr ClearedField Blanks(std::size_t offset, std::size_t length) {
  return {offset, length, ' ', true};
}
// `count` character fields, one after the other, each holding c.
constexpr ClearedField Characters(std::size_t offset, std::size_t count, char c) {
  return {offset, count, static_cast<std::uint8_t>(c), false};
}

// A record of N bytes as Clear leaves it: the fields as given, every other byte 0. A
// field beyond the record does not compile.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> ClearedRecord(std::initializer_list<ClearedField> fields) {
  std::array<std::uint8_t, N> r{};
  for (const ClearedField& f : fields) {
    std::size_t at = f.offset;
    if (f.string) r[at++] = static_cast<std::uint8_t>(f.count);
    for (std::size_t i = 0; i < f.count; ++i) r[at + i] = f.value;
  }
  return r;
}

// Display values of the inspection tool.
FieldValue QuotedText(std::string_view s);
FieldValue RealText(double value);
FieldValue CharText(std::uint8_t c);
FieldValue IntegerText(long value);
// A whole number kept as text in a string field (the VAT rates of the parameter record,
// "15", "7 "): an integer when its characters, blanks trimmed, are digits; otherwise
// none, shown as an empty value (the export's null).
FieldValue NumberInText(std::string_view s);

}  // namespace charts
