// Picture formatting of numbers and dates.
#include "format/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace format {
namespace {

// The number is first written right-aligned in this many characters.
constexpr std::size_t kWidth = 30;

// Character at 1-based position `pos`, or a NUL when the string is shorter.
char At(const std::string& s, std::size_t pos) {
  return pos >= 1 && pos <= s.size() ? s[pos - 1] : '\0';
}
void Set(std::string& s, std::size_t pos, char c) {
  if (pos >= 1 && pos <= s.size()) s[pos - 1] = c;
}
// Inserts c so that it stands at 1-based position `pos` (clamped to the string).
void InsertAt(std::string& s, std::size_t pos, char c) {
  const std::size_t at = pos == 0 ? 0 : std::min(pos - 1, s.size());
  s.insert(at, 1, c);
}

// The value rounded half away from zero, right-aligned in kWidth characters.
std::string WholeNumber(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", std::round(value));
  std::string s = buffer;
  if (s == "-0") s = "0";
  if (s.size() > kWidth) s.erase(0, s.size() - kWidth);
  return std::string(kWidth - s.size(), ' ') + s;
}

// Puts the decimal comma d places from the right and zero-fills around it.
void InsertComma(std::string& s, std::size_t d) {
  const std::size_t comma = kWidth + 1 - d;
  InsertAt(s, comma, ',');
  const std::size_t minus = s.find('-');
  if (minus != std::string::npos && minus + 1 > comma) {
    // A negative number shorter than its decimals: "-5" becomes "-0,05".
    s[minus] = '0';
    Set(s, comma - 1, '0');
    Set(s, comma - 2, '-');
  } else if (const std::size_t at = s.find("-,"); at != std::string::npos) {
    s.insert(at + 1, 1, '0');
  }
  for (std::size_t pos = kWidth + 2 - d; pos <= kWidth; ++pos) {
    if (At(s, pos) == ' ') Set(s, pos, '0');
  }
  if (At(s, kWidth - d) == ' ') Set(s, kWidth - d, '0');
}

void KeepRightmost(std::string& s, std::size_t n) {
  if (s.size() > n) {
    s.erase(0, s.size() - n);
  } else {
    s.insert(0, n - s.size(), ' ');
  }
}

// Moves every `mark` of the mask into s, from the rightmost to the leftmost, dropping
// a character on the left for each. Returns the positions, rightmost first.
std::vector<std::size_t> PlaceMarks(std::string& s, std::string_view mask, char mark) {
  std::vector<std::size_t> placed;
  for (std::size_t j = mask.size(); j >= 1; --j) {
    if (mask[j - 1] != mark) continue;
    if (!s.empty()) s.erase(0, 1);
    InsertAt(s, j, mark);
    placed.push_back(j);
  }
  return placed;
}

void TidyThousands(std::string& s) {
  for (std::size_t at = s.find(" ."); at != std::string::npos; at = s.find(" .")) {
    s[at + 1] = ' ';
  }
  if (const std::size_t at = s.find("-."); at != std::string::npos) {
    s[at + 1] = '-';
    s[at] = ' ';
  }
  if (!s.empty() && s[0] == '.') s[0] = ' ';
}

void PlaceSeparators(std::string& s, std::string_view mask) {
  for (const std::size_t j : PlaceMarks(s, mask, ':')) {
    if (At(s, j + 1) == ' ') Set(s, j + 1, '0');
    if (At(s, j - 1) == ' ') Set(s, j - 1, '0');
  }
  for (const std::size_t j : PlaceMarks(s, mask, '/')) {
    if (At(s, j + 1) == ' ') Set(s, j + 1, '0');
  }
}

}  // namespace

std::string FormatPicture(double value, std::string_view mask) {
  std::string s;
  if (value == 0 && !mask.empty() && mask.back() == 'Z') {
    s.assign(mask.size(), ' ');
  } else {
    std::size_t d = 0;
    if (const std::size_t comma = mask.find(','); comma != std::string_view::npos) {
      d = std::min(mask.size() - comma - 1, kWidth - 1);
      for (std::size_t i = 0; i < d; ++i) value *= 10;
    }
    s = WholeNumber(value);
    if (d > 0) InsertComma(s, d);
    KeepRightmost(s, mask.size());
    if (mask.find('.') != std::string_view::npos) {
      PlaceMarks(s, mask, '.');
      TidyThousands(s);
    }
    PlaceSeparators(s, mask);
    for (std::size_t i = 0; i < mask.size() && i < s.size(); ++i) {
      if (mask[i] == '*' && s[i] == ' ') s[i] = '*';
    }
  }
  if (mask == "##.##.##" || mask == "ZZ.ZZ.ZZ")
    s = s.substr(6, 2) + s.substr(2, 4) + s.substr(0, 2);
  return s;
}

}  // namespace format
