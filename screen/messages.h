// Numbered messages on screen line 25. The texts come from the message database
// VOKFM (record type "TSFM") in the current directory; a number it does not hold is
// shown as "FEHLER : " with the number. Line 25 is saved before the message and
// restored by ClearMessageLine.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace messages {

// A record of the message database, record type "TSFM", found by key number 1.
inline constexpr std::size_t kMessageRecordLength = 57;
inline constexpr std::size_t kMessageKeyLength = 4;
inline constexpr std::size_t kMessageTextMaxLength = 50;
using MessageRecordBytes = std::array<std::uint8_t, kMessageRecordLength>;

struct MessageRecord {
  std::string key;             // the number right-aligned in 4 characters
  std::uint8_t kind = 'F';     // 'J' a note, any other value an error
  std::string text;            // at most 50 characters
  std::uint8_t keyLength = 0;  // the length bytes as stored, for checks
  std::uint8_t textLength = 0;
};

// The key of message n: its number right-aligned in 4 characters ("  31").
std::string MessageKey(std::uint16_t n);
// The stored form of a message; key and text are cut to their fields.
MessageRecordBytes EncodeMessageRecord(const MessageRecord& message);
// The fields of a stored message (at least 57 bytes); key and text are cut to their
// fields whatever their stored length bytes say.
MessageRecord DecodeMessageRecord(std::span<const std::uint8_t> record);

// Shows message n on line 25 between "*** " and " ***" in MessageAttr, beeps, sets
// MessageShown and clears SkipInput; sets InputError unless the message is a note
// (kind "J") or, missing from the database, numbered 8000 or above. Opens (or
// creates) the message database on first use; it stays open.
void ShowError(std::uint16_t n);
// Restores line 25 as it was before the last ShowError.
void ClearMessageLine();

// Closes the message database when it is open (ScreenShutdown).
void CloseMessageDatabase();
// The full DOS path (C:\VOKFB\VOKFM) of the message database that ShowError created,
// empty and in the directory current then, because none was there; "" when it found one.
std::string CreatedDatabase();
// Counts the message database as closed without touching the engine, so that the
// next ShowError opens it again (ScreenReset, after the engine's buffers were freed).
void ForgetMessageDatabase();

}  // namespace messages
