// The form's field table and the field editor: typing into a field, the key table of
// the mask file that turns key sequences into editing actions and exit codes, and the
// checks run when a field is left (required fields, numbers with a decimal comma,
// dates typed DDMMYY, choice fields).
//
// Field types are 16-bit codes whose decimal digits carry meaning: 0..8 text kinds
// (4 a J/N choice, 8 a whole number typed as text), 9 and 109 dates, 10 and up
// numbers with (units digit) decimals, may be empty when the hundreds digit is 1,
// may be negative above 999.
//
// Positions are 1-based; DefineField and InputField take row then column. All state
// is one struct, `fields::state`; the driver's form loop sets and reads FieldBase,
// FieldOffset, NextField, FieldCount, FormDone, NumberValue, SkipInput and reads
// FieldExitKey and InputError.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/mask_layout.h"

namespace fields {

// FieldExitKey after a key with a scan code that neither is a key-table entry nor
// begins one.
inline constexpr std::uint8_t kUnknownKey = 243;
// Key-table entries read from the mask file; the last one is never matched.
inline constexpr int kKeyTableEntries = mask_layout::kKeyEntries;

struct FieldEntry {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  std::uint16_t length = 0;
  std::uint16_t fieldType = 0;
};

struct FieldsState {
  // Field table, entries 1..255 (entry 0 unused).
  std::array<FieldEntry, 256> table{};
  std::uint16_t FieldBase = 0;
  std::uint16_t FieldOffset = 0;
  std::uint16_t CurrentField = 0;  // FieldBase + FieldOffset
  std::uint16_t NextField = 0;     // the driver's next field, 0 = the following one
  std::uint16_t FieldCount = 0;
  bool FormDone = false;
  double NumberValue = 0;  // the driver's value of a numeric field

  // Editor state.
  std::uint16_t CursorPos = 1;  // may stand one past the last position of a full field
  // 0 = accepted with Enter, 1..38 = exit key, 243 = unknown key.
  std::uint8_t FieldExitKey = 0;
  bool SkipInput = false;  // set by exit code 1: later fields are checked unedited
  bool InputError = false;
  bool MessageShown = false;
  bool FieldEmpty = false;

  // Key table: entry i (1..45) is the key sequence of code i. An extended key is
  // written as 27 followed by its scan code (Esc as 27, 27); later keys of a sequence
  // add their character or scan code.
  std::array<std::string, kKeyTableEntries + 1> keyTable;
  std::uint8_t KeyCount = 0;  // index of the last non-empty entry below 45
};

extern FieldsState state;

// Stores entry `field` (1..255; other numbers are ignored) of the field table.
void DefineField(std::uint16_t field, std::uint8_t row, std::uint8_t column, std::uint8_t length,
                 std::uint16_t fieldType);
// CurrentField := FieldBase + FieldOffset.
void SelectCurrentField();

// Shows `text` (numbers and dates: `value`) in the field, lets the user edit it and
// checks it, repeating until it is accepted or left with an exit key. On return the
// text is padded to the field length, `value` holds the number (dates as YYMMDD)
// when the field was accepted, and FieldExitKey and SkipInput tell how it ended.
void InputField(std::string& text, double& value, std::uint8_t row, std::uint8_t column,
                std::uint8_t length, std::uint16_t fieldType);

// Edits `text` (exactly `length` characters) at column/row until a key sequence that
// is not an editing action; returns its exit code (0 Enter, 1..38, 243).
std::uint8_t EditField(std::string& text, std::uint8_t length, std::uint16_t fieldType,
                       std::uint8_t column, std::uint8_t row);

// One key from the BIOS: a character, or (extended) a scan code; Esc is 27 extended.
struct Key {
  std::uint8_t key = 0;
  bool extended = false;
};
Key GetKey();
// True when a key is waiting.
bool KeyAvailable();

// a..z and the umlauts ä ö ü in capitals; everything else unchanged.
std::uint8_t UpCaseGerman(std::uint8_t c);

// The number typed in a field of the given length and type, with messages 21 (too
// many decimals), 16 (too many digits, no room for the sign) and 15 (zero).
double ParseNumber(std::string_view text, std::uint8_t length, std::uint16_t fieldType);
// A DDMMYY date: message 13 when invalid, otherwise stored back as YYMMDD. 0 stays.
void CheckDate(double& value);
// Message 13 when the field is not empty and `c` is not one of `allowed`.
void CheckChoice(std::string_view allowed, std::uint8_t c);

}  // namespace fields
