// The message database VOKFM as text: one message per line,
//
//   NUMBER KIND "TEXT"
//
// NUMBER 0..9999; KIND "J" (a note, which the field editor does not treat as an
// error) or "F" (an error); TEXT at most 50 characters of code page 437, written in
// UTF-8 between the first and the last double quote of the line. Blank lines and
// lines beginning with "#" are ignored. A database may hold other kinds, which the
// field editor takes as errors: the listing writes them as the character or as 0xNN
// and reports them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screen/messages.h"

namespace vokmsg {

inline constexpr int kMaxNumber = 9999;
inline constexpr std::size_t kTextMaxLength = messages::kMessageTextMaxLength;
inline constexpr std::size_t kRecordLength = messages::kMessageRecordLength;

struct Message {
  int number = 0;
  std::uint8_t kind = 'F';
  std::string text;  // code page 437
};

using MessageRecord = messages::MessageRecordBytes;

// Reads message lines. False with "line N: ..." messages in `errors`: a number
// outside 0..9999 or given twice, a text over 50 characters, a character outside
// code page 437.
bool ParseMessages(std::string_view text, std::vector<Message>& messages,
                   std::vector<std::string>& errors);

// The lines of the messages, in the order given.
std::string WriteMessages(const std::vector<Message>& messages);

// The key of a message: its number right-aligned in 4 characters.
std::string MessageKey(int number);

// A record of type "TSFM" and back. DecodeRecord is false, with a finding, for a key
// that is no message number, a kind other than J and F, or a text length above 50
// (the text is then cut).
MessageRecord EncodeRecord(const Message& message);
bool DecodeRecord(std::span<const std::uint8_t> record, Message& message, std::string& finding);

}  // namespace vokmsg
