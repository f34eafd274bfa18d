// Numbered messages on screen line 25. The texts come from the message database
// VOKFM (record type "TSFM") in the current directory; a number it does not hold is
// shown as "FEHLER : " with the number. Line 25 is saved before the message and
// restored by ClearMessageLine.
#pragma once

#include <cstdint>

namespace messages {

// Shows message n on line 25 between "*** " and " ***" in MessageAttr, beeps, sets
// MessageShown and clears SkipInput; sets InputError unless the message is a note
// (kind "J") or, missing from the database, numbered 8000 or above. Opens (or
// creates) the message database on first use; it stays open.
void ShowError(std::uint16_t n);
// Restores line 25 as it was before the last ShowError.
void ClearMessageLine();

// Closes the message database when it is open (ScreenShutdown).
void CloseMessageDatabase();
// Counts the message database as closed without touching the engine, so that the
// next ShowError opens it again (ScreenReset, after the engine's buffers were freed).
void ForgetMessageDatabase();

}  // namespace messages
