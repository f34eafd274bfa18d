// Inside the stand-in: the transcript of the screens a user saw (VOK_SCREEN_LOG).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace transcript {

// The moments at which the screen is recorded.
enum class Event { kKey, kLine, kDelay, kExec, kEnd };
std::string_view EventName(Event event);

// Starts a new transcript into `file` ("" = none); numbering restarts at 1. The file
// is appended to, never truncated.
void Reset(const std::string& file);

// Appends the real screen with the console cursor and the tone count when any of
// them differs from the last entry (the event alone is no change).
void Record(Event event);

// One entry: the header line, 25 rows of 80 characters as UTF-8, "--- attributes ---"
// and 25 lines of 160 hex digits; every line ends with LF.
std::string Entry(int number, Event event, int column, int row, int beeps,
                  std::span<const std::uint8_t> screen);

}  // namespace transcript
