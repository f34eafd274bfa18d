// Text, number and date helpers shared by several subsystems.
#include "text/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.h"

namespace text {
namespace {

// Whether s is a number as the run time's Val reads it: an optional sign, digits with
// at most one decimal point, and an optional exponent. Hex, "inf" and "nan" are not.
bool IsRealText(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and an
  // empty text do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int exponentDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::string TrimBlanks(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  std::size_t begin = 0;
  while (begin < end && s[begin] == ' ') ++begin;
  return std::string(s.substr(begin, end - begin));
}

std::string FieldText(std::string_view line, int from, int to) {
  if (from < 1) from = 1;
  // Columns count from 1 and both ends belong to the field. A start beyond the line is caught here
  // because substr would throw; an end beyond it is merely cut short.
  if (to < from || static_cast<std::size_t>(from) > line.size()) return {};
  return TrimBlanks(
      line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

std::int16_t FieldInt(std::string_view line, int from, int to) {
  const std::string s = FieldText(line, from, to);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  long value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    value = value * 10 + (s[i] - '0');
    // 32768 is let through because -32768 fits 16 bits; the positive value is refused below.
    // Checking after each digit also keeps a long run of digits from overflowing value.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value > 32767) return 0;
  return static_cast<std::int16_t>(value);
}

double FieldReal(std::string_view line, int from, int to) {
  std::string s = FieldText(line, from, to);
  // Only the first comma becomes a point, so "1.234,5" ends up with two points, fails IsRealText
  // and yields 0.
  if (const std::size_t comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  if (!IsRealText(s)) return 0;
  return std::strtod(s.c_str(), nullptr);
}

std::string AmountText(double value, std::uint16_t fieldType) {
  const int decimals = (fieldType == 9 || fieldType == 109) ? 0 : fieldType % 10;
  if (value == 0) return {};
  if (decimals > 0) {
    // The text is later cut, not rounded, so half a unit of the last place is added away from
    // zero. For 2.346 with type 2 that is 0.005: 2.351 is cut to 2.35 and shown as "2,35". Types 9
    // and 109 skip this, and 2.9 becomes "2".
    const double half = 5.0 / std::pow(10.0, decimals + 1);
    value += value < 0 ? -half : half;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.11f", value);
  std::string s = TrimBlanks(buffer);
  const std::size_t point = s.find('.');
  if (point == std::string::npos) return s;
  if (decimals == 0) return s.substr(0, point);
  s = s.substr(0, point + 1 + static_cast<std::size_t>(decimals));
  s[point] = ',';
  return s;
}

std::string PadText(std::string_view s, std::uint8_t width) {
  std::string result(s.substr(0, width));
  result.resize(width, ' ');
  return result;
}

double TodayNumber() {
  const dos::Date date = dos::GetDate();
  // 5 March 2024 gives 124 * 10000 + 305 = 1240305, so years from 2000 on take three digits.
  return (date.year - 1900) * 10000.0 + date.month * 100.0 + date.day;
}

double SwapDateOrder(double value) {
  const auto whole = static_cast<long>(value);
  // Each group is held in a byte, as the stored dates always have two digits a group.
  const auto a = static_cast<std::uint8_t>(whole / 10000);
  const auto b = static_cast<std::uint8_t>((whole % 10000) / 100);
  const auto c = static_cast<std::uint8_t>(whole % 100);
  // 991231 splits into 99, 12 and 31 and comes back as 311299.
  return c * 10000.0 + b * 100.0 + a;
}

}  // namespace text
