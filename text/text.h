// Small text, number and date helpers shared by the installer, the screen library,
// the chart loaders and the printer settings: fixed-column fields of text lines,
// amounts as field text, dates as digit groups.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The string without trailing and then without leading blanks.
std::string TrimBlanks(std::string_view s);

// TrimBlanks of the characters in columns from..to (1-based, inclusive) of a line;
// empty when to < from or the range lies beyond the line.
std::string FieldText(std::string_view line, int from, int to);
// The whole number written in FieldText of the range; 0 when empty or not a number.
std::int16_t FieldInt(std::string_view line, int from, int to);
// The number written in the range, a decimal comma read as a point; 0 when empty or
// not a number.
double FieldReal(std::string_view line, int from, int to);

// A value as the text of a field of the given field type: empty for 0, rounded half
// away from zero at the type's decimals (cut for none), decimal comma, no separators.
std::string AmountText(double value, std::uint16_t fieldType);

// The string padded with blanks or cut on the right to exactly `width` characters.
std::string PadText(std::string_view s, std::uint8_t width);

// Today's DOS date as (year - 1900) * 10000 + month * 100 + day.
double TodayNumber();

// YYMMDD <-> DDMMYY of a six-digit date value.
double SwapDateOrder(double value);

}  // namespace text
