// The field table, the field editor with its key-sequence reader, and the checks run
// when a field is left.
#include "screen/fields.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace fields {

// messages::ShowError also writes here: it sets MessageShown, clears SkipInput and, unless the
// message is a note, sets InputError. The checks below return no error of their own; callers read
// InputError afterwards.
FieldsState state;

namespace {

// Message numbers of the checks.
constexpr std::uint16_t kRequiredEmpty = 12;
constexpr std::uint16_t kInvalidDateOrChoice = 13;
constexpr std::uint16_t kZeroNotAllowed = 15;
constexpr std::uint16_t kTooManyDigits = 16;
constexpr std::uint16_t kTooManyDecimals = 21;

// Key-table codes of the editing actions; codes 7..44 leave the field.
enum EditCode : std::uint8_t {
  kNoCode = 0,
  kCursorLeft = 1,
  kCursorRight = 2,
  kDeleteUnder = 3,
  kInsertBlank = 4,
  kClearField = 5,
  kDeleteLeft = 6,
  kFirstExitCode = 7,
  // Like the exit codes, it is lowered by 6 on return from EditField, so callers see 243
  // (kUnknownKey).
  kUnmatchedExtended = 249,
};
constexpr std::size_t kMaxSequence = 5;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;

// For number types this is the count of decimals: type 1102 gives 2.
int UnitsDigit(std::uint16_t type) {
  return type % 10;
}
// A 1 here lets a number be empty or zero: type 1102 gives 1, type 12 gives 0.
int HundredsDigit(std::uint16_t type) {
  return (type / 100) % 10;
}
bool IsDateType(std::uint16_t type) {
  return type == 9 || type == 109;
}

// The control keys left out here, Enter and Backspace among them, must not count as text, because
// TypeCharacters hands them on to the key table.
bool IsPrintable(std::uint8_t c) {
  return c >= 1 && c <= 254 && c != 8 && c != 9 && c != 10 && c != 13 && c != 27;
}
bool IsDigitOrBlank(std::uint8_t c) {
  return c == ' ' || (c >= '0' && c <= '9');
}

// The field being edited.
struct Edit {
  // Refers to the caller's string, so each edit changes it at once. It must stay exactly `length`
  // characters long, since typing writes into it by index.
  std::string& text;
  int length;
  std::uint16_t type;
  int column;
  int row;
};

void PlaceCursor(const Edit& e) {
  console::GotoXY(e.column + state.CursorPos - 1, e.row);
}
void ShowField(const Edit& e) {
  screen::PutText(e.text, e.column, e.row, 0);
}

// 1-based position of the comma in the field text, 0 when there is none.
int CommaPosition(const Edit& e) {
  const std::size_t at = e.text.find(',');
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// Decides by type and position whether a character may stand at `at`. Digits and blanks pass for
// every type, even past the field end, where TypeCharacters drops them silently; other characters
// typed there into a text field are refused with a beep.
bool Accepts(const Edit& e, std::uint8_t c, int at) {
  if (e.type < 8 && IsPrintable(c) && at <= e.length) return true;
  if (IsDigitOrBlank(c)) return true;
  // Only types with decimals take a comma, and only at or left of the one already there, so that a
  // number never holds two.
  if (c == ',' && e.type > 9 && e.type != 109 && UnitsDigit(e.type) > 0) {
    const int comma = CommaPosition(e);
    return comma == 0 || at <= comma;
  }
  return c == '-' && e.type > 999 && at == 1;
}

// Typing phase: overwrites the field from CursorPos with the typed characters, which
// collect in `typed`, and returns the key that ended the phase.
Key TypeCharacters(Edit& e, std::string& typed) {
  for (;;) {
    const Key k = GetKey();
    if (k.extended) return k;
    std::uint8_t c = k.key;
    if (e.type >= 2 && e.type <= 5) c = UpCaseGerman(c);
    if (e.type > 10 && c == '.') c = ',';
    // CursorPos stays put during typing, so the current position is counted from it: CursorPos 3
    // with two characters typed gives 5. EditField adds the typed length afterwards.
    const int at = state.CursorPos + static_cast<int>(typed.size());
    // A comma typed left of the one in the field moves it here.
    if (c == ',' && e.type > 10 && at < CommaPosition(e)) {
      // Removing the old comma first lets Accepts see a field without one. With "12,50 " and a
      // comma typed at position 2, the text becomes "1250  " and then "1,50  ". The blank appended
      // keeps the length.
      e.text.erase(static_cast<std::size_t>(CommaPosition(e) - 1), 1);
      e.text.push_back(' ');
      ShowField(e);
      console::GotoXY(e.column + at - 1, e.row);
    }
    if (Accepts(e, c, at)) {
      if (at <= e.length) {
        screen::PutText(std::string(1, static_cast<char>(c)), e.column + at - 1, e.row, 0);
        e.text[static_cast<std::size_t>(at - 1)] = static_cast<char>(c);
        typed.push_back(static_cast<char>(c));
        console::GotoXY(e.column + at, e.row);
      }
    } else if (IsPrintable(c)) {
      screen::Beep();
    } else {
      return k;
    }
  }
}

// Reads keys after `first` until they form a key-table entry; returns its code, 249
// for an extended key that no entry has or begins with, 0 for Enter, a blank or a
// sequence longer than any entry.
std::uint8_t ReadKeySequence(Key first) {
  std::string sequence;
  // The 27 in front keeps a scan code apart from a character of the same value and matches how
  // table entries are written. Later keys of the sequence get no such prefix.
  if (first.extended) sequence.push_back(static_cast<char>(kEsc));
  sequence.push_back(static_cast<char>(first.key));
  Key last = first;
  std::uint8_t code = kNoCode;
  while (code == kNoCode && sequence.size() <= kMaxSequence && last.key != kEnter &&
         last.key != ' ') {
    bool prefix = false;
    for (int i = 1; i <= state.KeyCount; ++i) {
      const std::string& entry = state.keyTable[static_cast<std::size_t>(i)];
      if (entry == sequence) {
        // A full match ends the reading even if a longer entry begins with the same keys, so that
        // longer entry is never reached. Of two equal entries the higher index wins, as the scan
        // runs to the end.
        code = static_cast<std::uint8_t>(i);
      } else if (entry.starts_with(sequence)) {
        prefix = true;
      }
    }
    // Only an extended key gives up at once. After a plain key that matches nothing, reading goes
    // on until a match, Enter, a blank or more than five bytes.
    if (code == kNoCode && last.extended && !prefix) code = kUnmatchedExtended;
    if (code == kNoCode) {
      last = GetKey();
      sequence.push_back(static_cast<char>(last.key));
    }
  }
  return code;
}

void ApplyEditingCode(Edit& e, std::uint8_t code) {
  const auto pos = static_cast<std::size_t>(state.CursorPos);
  // At least 1, so that moving the cursor in a field of length 0 leaves it at position 1.
  const int last = e.length > 0 ? e.length : 1;
  switch (code) {
    case kCursorLeft:
      state.CursorPos = state.CursorPos <= 1 ? last : state.CursorPos - 1;
      break;
    case kCursorRight:
      state.CursorPos = state.CursorPos >= last ? 1 : state.CursorPos + 1;
      break;
    case kDeleteUnder:
      // After a full field has been typed the cursor stands at length + 1; without this test the
      // blank appended below would make the text too long.
      if (state.CursorPos <= e.length) {
        e.text.erase(pos - 1, 1);
        e.text.push_back(' ');
      }
      break;
    case kInsertBlank:
      if (state.CursorPos <= e.length) {
        e.text.insert(pos - 1, 1, ' ');
        // Cuts off the character that the inserted blank pushed out at the right end.
        e.text.resize(static_cast<std::size_t>(e.length));
      }
      break;
    case kClearField:
      e.text.assign(static_cast<std::size_t>(e.length), ' ');
      state.CursorPos = 1;
      break;
    case kDeleteLeft:
      if (state.CursorPos > 1) {
        // Also works from one past the end, where it removes the last character. In "abcd" with
        // the cursor at 3, "b" goes, leaving "acd " and the cursor at 2.
        e.text.erase(pos - 2, 1);
        e.text.push_back(' ');
        --state.CursorPos;
      }
      break;
    default:
      break;
  }
}

// Runs the checks in order: required, number, date, choice. Each later step relies on the earlier
// ones having raised no error.
void ValidateField(const std::string& text, double& value, std::uint8_t length,
                   std::uint16_t type) {
  // Holds only for text padded to `length`, which InputField sees to. CheckChoice reads the flag
  // later.
  state.FieldEmpty = text == std::string(length, ' ');
  const bool enter = state.FieldExitKey == 0;
  // Types 0 and 2 may stay empty. Exit keys 6 and 7 also lead here, but they do not demand an
  // entry.
  if (enter && state.FieldEmpty && type < 10 && type != 0 && type != 2) {
    messages::ShowError(kRequiredEmpty);
  }
  if (enter && state.FieldEmpty && type >= 10 && HundredsDigit(type) == 0) {
    messages::ShowError(kRequiredEmpty);
  }
  // One message per pass: a second would overwrite the saved line 25.
  if (state.InputError) return;
  if (type > 7) value = ParseNumber(text, length, type);
  if (state.InputError) return;
  if (IsDateType(type)) CheckDate(value);
  if (type == 4) CheckChoice("YJN", text.empty() ? ' ' : static_cast<std::uint8_t>(text[0]));
}

}  // namespace

void DefineField(std::uint16_t field, std::uint8_t row, std::uint8_t column, std::uint8_t length,
                 std::uint16_t fieldType) {
  if (field == 0 || field >= state.table.size()) return;
  state.table[field] = {row, column, length, fieldType};
}

void SelectCurrentField() {
  state.CurrentField = static_cast<std::uint16_t>(state.FieldBase + state.FieldOffset);
}

Key GetKey() {
  const keyboard::BiosKey k = keyboard::ReadKey();
  // Waiting for a key, the form has nothing half done: a stop point.
  runtime::StopIfSignalled();
  // Esc has a character code, yet is marked extended so that it ends typing and starts a key
  // sequence as 27, 27.
  if (k.character != 0) return {k.character, k.character == kEsc};
  return {k.scanCode, true};
}

bool KeyAvailable() {
  return keyboard::KeyAvailable();
}

std::uint8_t UpCaseGerman(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  // The umlauts lie at no common distance from their capitals (132 to 142, 148 to 153, 129 to
  // 154), so each needs its own case.
  switch (c) {
    case 132:  // ä
      return 142;
    case 148:  // ö
      return 153;
    case 129:  // ü
      return 154;
    default:
      return c;
  }
}

std::uint8_t EditField(std::string& text, std::uint8_t length, std::uint16_t fieldType,
                       std::uint8_t column, std::uint8_t row) {
  text = text::PadText(text, length);
  Edit e{text, length, fieldType, column, row};
  state.CursorPos = 1;
  PlaceCursor(e);
  for (;;) {
    std::string typed;
    const Key ended = TypeCharacters(e, typed);
    std::uint8_t code = ReadKeySequence(ended);
    // Must come before the editing action, which works from the true cursor: after "12" typed at
    // position 1 it is 3, and deleting left removes the "2".
    state.CursorPos = static_cast<std::uint16_t>(state.CursorPos + typed.size());
    const bool editing = code >= kCursorLeft && code <= kDeleteLeft;
    if (editing) ApplyEditingCode(e, code);
    // Cursor moves and Enter leave the text as it is, so they need no redraw.
    if (code > kCursorRight) ShowField(e);
    PlaceCursor(e);
    if (editing) continue;
    // Table codes 7..44 become exit keys 1..38, and 249 becomes 243. Code 0, Enter, passes
    // unchanged.
    if (code >= kFirstExitCode && code <= 252) code = static_cast<std::uint8_t>(code - 6);
    return code;
  }
}

void InputField(std::string& text, double& value, std::uint8_t row, std::uint8_t column,
                std::uint8_t length, std::uint16_t fieldType) {
  // Dates are edited as DDMMYY; `value` keeps YYMMDD until the field is accepted, so
  // that a field left with an exit key hands back what it was given.
  if (fieldType > 8) {
    text = text::AmountText(IsDateType(fieldType) ? text::SwapDateOrder(value) : value, fieldType);
  }
  text = text::PadText(text, length);
  do {
    state.InputError = false;
    state.FieldExitKey = 0;
    // With SkipInput set the stored text goes straight to the checks. If one fails, ShowError
    // clears the flag, so the next pass opens this field for editing.
    if (!state.SkipInput) {
      if (length > 0) screen::PutText(text, column, row, 0);
      console::GotoXY(column, row);
      state.FieldExitKey = EditField(text, length, fieldType, column, row);
      screen::ParkCursor();
      // Exit key 1 counts as Enter for this field, so it is checked in full, and makes the
      // following fields skip editing.
      if (state.FieldExitKey == 1) {
        state.SkipInput = true;
        state.FieldExitKey = 0;
      }
    }
    if (state.MessageShown) {
      state.MessageShown = false;
      messages::ClearMessageLine();
    }
    const std::uint8_t exit = state.FieldExitKey;
    // Any other exit key leaves without checks, and `value` is then not touched.
    if (exit == 0 || exit == 6 || exit == 7) ValidateField(text, value, length, fieldType);
  } while (state.InputError);
}

double ParseNumber(std::string_view text, std::uint8_t length, std::uint16_t fieldType) {
  std::string t = text::TrimBlanks(text);
  const std::size_t sign = !t.empty() && t[0] == '-' ? 1 : 0;
  std::size_t zeros = sign;
  while (zeros < t.size() && t[zeros] == '0') ++zeros;
  // Drops leading zeros behind the sign: "-007" becomes "-7", and "0" becomes empty, which yields
  // 0 below.
  t.erase(sign, zeros - sign);

  const int fieldLength = length;
  const int decimals =
      (fieldType >= 4 && fieldType <= 9) || fieldType == 109 ? 0 : UnitsDigit(fieldType);
  bool error = false;
  if (!t.empty() && decimals > 0) {
    // `p` is the comma's position, or where one would follow the last digit. Trailing zeros after
    // a comma are dropped first, so "12,500" counts as one decimal.
    int p = static_cast<int>(t.size()) + 1;
    if (const std::size_t comma = t.find(','); comma != std::string::npos) {
      p = static_cast<int>(comma) + 1;
      while (t.size() > comma + 1 && t.back() == '0') t.pop_back();
    }
    if (decimals + p + 1 <= fieldLength && decimals + p < static_cast<int>(t.size())) {
      messages::ShowError(kTooManyDecimals);
      error = true;
    } else if (fieldLength - decimals < p) {
      // The whole part, a comma and all decimals must fit. For length 6 and two decimals "123"
      // passes (p = 4), while "1234" (p = 5) does not.
      messages::ShowError(kTooManyDigits);
      error = true;
    }
  }
  // Keeps one position free for a minus sign: in a field of length 4, "-123" passes and "1234"
  // fails.
  if (!t.empty() && fieldType > 999 && !error && t[0] != '-' &&
      static_cast<int>(t.size()) >= fieldLength) {
    messages::ShowError(kTooManyDigits);
    error = true;
  }

  double result = 0;
  if (!t.empty()) {
    // Gives the comma a digit on both sides before conversion: "12," becomes "12,0", ",5" becomes
    // "0,5" and "-,5" becomes "-0,5".
    if (t.back() == ',') t.push_back('0');
    if (t[0] == ',') t.insert(0, 1, '0');
    if (t.starts_with("-,")) t.insert(1, 1, '0');
    result = text::FieldReal(t, 1, static_cast<int>(t.size()));
  }
  // `error` keeps a second message from following the first.
  if (result == 0 && !error && HundredsDigit(fieldType) != 1 && state.FieldExitKey != 6 &&
      state.FieldExitKey != 7) {
    messages::ShowError(kZeroNotAllowed);
  }
  return result;
}

void CheckDate(double& value) {
  if (value == 0) return;
  const auto v = static_cast<long>(value);
  // 50391 splits into day 5, month 3, year 91 and is stored back as 910305.
  const long dd = v / 10000;
  const long mm = (v % 10000) / 100;
  const long yy = v % 100;
  const bool shortMonth = mm == 4 || mm == 6 || mm == 9 || mm == 11;
  // Years 86 to 99 pass; within them, division by 4 alone finds the leap years.
  const bool invalid = yy < 86 || dd < 1 || dd > 31 || mm < 1 || mm > 12 ||
                       (mm == 2 && (dd > 29 || (dd == 29 && yy % 4 != 0))) ||
                       (dd > 30 && shortMonth);
  if (invalid) {
    messages::ShowError(kInvalidDateOrChoice);
  } else {
    value = static_cast<double>(yy * 10000 + mm * 100 + dd);
  }
}

void CheckChoice(std::string_view allowed, std::uint8_t c) {
  // Relies on ValidateField having set FieldEmpty for this same field.
  if (state.FieldEmpty) return;
  if (allowed.find(static_cast<char>(c)) == std::string_view::npos) {
    messages::ShowError(kInvalidDateOrChoice);
  }
}

}  // namespace fields
