// Small text, number, date and file helpers shared by the installer, the screen
// library, the database engine and the chart loaders: fixed-column fields of text
// lines, amounts as field text, dates as digit groups, and the outcome of DOS file
// operations as a status code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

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

// The status code of the pending I/O result (0 = success); reading it clears the
// pending result.
std::uint8_t IoStatus();

// Size of an open record file in records, as a real.
double FileSizeReal(dos::File& file);
// Moves an open record file to the whole part of `record`.
void SeekReal(dos::File& file, double record);

}  // namespace text
