// The DOS printer device "LPT1". Output goes to the file named by VOK_LPT1 (appended)
// or is discarded when the setting is absent. Opening never fails.
#pragma once

#include <string_view>

namespace printer {

// Opens the device for writing; returns true (output may still be discarded).
bool Open();
// Sends code page 437 bytes to the printer.
void Write(std::string_view bytes);
void Close();

}  // namespace printer
