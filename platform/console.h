// The run time's standard text input and output through the CRT: a cursor, text
// written at the cursor in the run time's text attribute, a line read from the
// keyboard with echo, pauses and the PC speaker. Output goes into the real video area
// (see video.h), so it mixes with direct video writes exactly as on the PC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Moves the cursor to 1-based column and row (1..80, 1..25). Out-of-range values are
// ignored, as the run time does.
void GotoXY(int column, int row);
int WhereX();
int WhereY();

// The attribute used by Write and ClrScr/ClrEol. The run time starts with 7.
void SetTextAttr(std::uint8_t attribute);
std::uint8_t TextAttr();

// Fills the screen with blanks in TextAttr and puts the cursor at 1,1.
void ClrScr();
// Blanks from the cursor to the end of its row in TextAttr; the cursor stays.
void ClrEol();

// Writes code page 437 text at the cursor in TextAttr. CR returns to column 1, LF goes
// down a row, BEL sounds the speaker, BS moves left; past column 80 the text wraps,
// below row 25 the screen scrolls up one row (the new row blank in TextAttr).
void Write(std::string_view text);
// Write followed by CR LF.
void WriteLn(std::string_view text = {});

// Reads one line from the keyboard with echo at the cursor (Backspace edits, Enter
// ends; at most 127 characters kept) and moves to the next line. The result holds
// no line end. After a terminating signal (runtime.h) it returns at once with what
// was typed.
std::string ReadLn();

// Pauses for the given milliseconds (no pause in headless mode, but the transcript
// records the screen).
void Delay(int milliseconds);

// A tone of the given frequency and duration on the PC speaker. The terminal rings
// its bell and the program pauses for the duration; every tone is counted for the
// transcript (BEL written through Write sounds one as well).
void Tone(int hertz, int milliseconds);

}  // namespace console
