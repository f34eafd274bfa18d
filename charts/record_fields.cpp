/*
 * Reads and writes typed fields at byte offsets in a record buffer and turns stored values into
 * display text. The Put and Get functions take offsets and lengths from the caller and check
 * neither against the buffer's size. DescribeFields therefore first copies the bytes into a buffer
 * as long as its layout needs, then lets StoredValue choose the getter and the display function
 * for each field's kind. The text functions in between work on plain strings and numbers and touch
 * no record.
 */
#include "charts/record_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "database/real48.h"

namespace charts {

void PutString(std::span<std::uint8_t> rec, std::size_t offset, std::size_t maxLength,
               std::string_view s) {
  // The length is stored in a single byte, so maxLength must not exceed 255.
  const std::size_t length = std::min(s.size(), maxLength);
  rec[offset] = static_cast<std::uint8_t>(length);
  for (std::size_t i = 0; i < length; ++i) rec[offset + 1 + i] = static_cast<std::uint8_t>(s[i]);
}

std::string GetString(std::span<const std::uint8_t> rec, std::size_t offset,
                      std::size_t maxLength) {
  // Without this limit a length byte of 200 in a field of 20 characters would pull in the bytes of
  // the fields behind it.
  const std::size_t length = std::min<std::size_t>(rec[offset], maxLength);
  std::string s(length, ' ');
  for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>(rec[offset + 1 + i]);
  return s;
}

void PutReal(std::span<std::uint8_t> rec, std::size_t offset, double value) {
  const db::Real48 r = db::EncodeReal48(value);
  std::copy(r.begin(), r.end(), rec.begin() + static_cast<std::ptrdiff_t>(offset));
}

double GetReal(std::span<const std::uint8_t> rec, std::size_t offset) {
  return db::DecodeReal48(rec.subspan(offset).first<6>());
}

void PutWord(std::span<std::uint8_t> rec, std::size_t offset, std::uint16_t value) {
  db::PutWord(rec, offset, value);
}

std::uint16_t GetWord(std::span<const std::uint8_t> rec, std::size_t offset) {
  return db::GetWord(rec, offset);
}

double AsStoredReal(double v) {
  // Encoding and decoding drops the precision that six bytes cannot hold, so the result equals a
  // PutReal followed by a GetReal.
  const db::Real48 r = db::EncodeReal48(v);
  return db::DecodeReal48(r);
}

std::string InsertText(std::string_view s, std::string_view src, int pos) {
  std::string result(s);
  // Inserting lengthens the string and overwrites nothing: "V" at 1 in three blanks gives "V" and
  // three blanks, then "12" at 2 gives "V12" and three blanks. A caller that needs a fixed length
  // must cut the result.
  const std::size_t at =
      std::clamp<std::size_t>(pos < 1 ? 0 : static_cast<std::size_t>(pos - 1), 0, result.size());
  result.insert(at, src);
  if (result.size() > 255) result.resize(255);
  return result;
}

std::string IntText(long value, int width) {
  std::string digits = std::to_string(value);
  // Compared as int so that a negative width adds no blanks; a number longer than width is kept
  // whole.
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  return digits;
}

std::string WholeText(double value, int width) {
  double whole = std::round(value);
  if (whole == 0) whole = 0;  // no "-0"
  // The largest double has 309 digits before the point, so any finite value fits with its sign;
  // snprintf cuts what a very large width would add.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%*.0f", width, whole);
  return buffer;
}

std::string Leading(std::string_view s, std::size_t count) {
  return std::string(s.substr(0, std::min(count, s.size())));
}

FieldValue QuotedText(std::string_view s) {
  return {"\"" + std::string(s) + "\"", FieldKind::kText};
}

FieldValue RealText(double value) {
  char buffer[64];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {std::string(buffer, result.ptr), FieldKind::kReal};
}

FieldValue CharText(std::uint8_t c) {
  return {std::string(1, static_cast<char>(c)), FieldKind::kCharacter};
}

FieldValue IntegerText(long value) {
  return {std::to_string(value), FieldKind::kInteger};
}

FieldValue NumberInText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Nine digits at most keep std::stol within a 32-bit long. "07" becomes 7, while a sign or a
  // blank between digits gives the empty value.
  const bool digits = !s.empty() && s.size() <= 9 &&
                      s.find_first_not_of("0123456789") == std::string_view::npos;
  return {digits ? std::to_string(std::stol(std::string(s))) : std::string(), FieldKind::kInteger};
}

namespace {

// Also the distance between neighbouring elements of a counted field; a string takes one byte more
// than its characters for the length byte.
std::size_t StoredWidth(const StoredField& f) {
  switch (f.kind) {
    case Stored::kString:
    case Stored::kNumberInString:
      return f.length + 1;
    case Stored::kCharacter:
    case Stored::kByte:
      return 1;
    case Stored::kWord:
      return 2;
    case Stored::kReal:
      return 6;
  }
  return 0;
}

FieldValue StoredValue(std::span<const std::uint8_t> r, const StoredField& f, std::size_t at) {
  switch (f.kind) {
    case Stored::kString:
      return QuotedText(GetString(r, at, f.length));
    case Stored::kNumberInString:
      return NumberInText(GetString(r, at, f.length));
    case Stored::kCharacter:
      return CharText(r[at]);
    case Stored::kByte:
      return IntegerText(r[at]);
    case Stored::kWord:
      // The cast restores the sign: a stored word of 0xFFFF is shown as -1.
      return IntegerText(static_cast<std::int16_t>(GetWord(r, at)));
    case Stored::kReal:
      return RealText(GetReal(r, at));
  }
  return {};
}

}  // namespace

std::vector<NamedField> DescribeFields(std::span<const std::uint8_t> bytes,
                                       std::span<const StoredField> layout) {
  // Finds where the furthest field ends, taking a count of 0 as one element. A last field of one
  // byte at offset 61 gives 62; bytes beyond that are ignored.
  std::size_t end = 0;
  for (const StoredField& f : layout)
    end = std::max(end, f.offset + StoredWidth(f) * std::max<std::size_t>(f.count, 1));
  std::vector<std::uint8_t> r(end, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), end), r.begin());
  std::vector<NamedField> fields;
  for (const StoredField& f : layout) {
    const std::string name(f.name);
    // With a count of 0 the loop below does not run, and the name stays bare; a count of 1 still
    // yields "name 1".
    if (f.count == 0) fields.emplace_back(name, StoredValue(r, f, f.offset));
    for (std::size_t i = 0; i < f.count; ++i) {
      fields.emplace_back(name + " " + std::to_string(i + 1),
                          StoredValue(r, f, f.offset + StoredWidth(f) * i));
    }
  }
  return fields;
}

}  // namespace charts
