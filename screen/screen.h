// Direct output into text video memory, screen masks from the mask file and the
// stack of saved screens.
//
// Every write goes straight into both video areas of segment B000 (area 1 at offset
// 0 for a monochrome adapter, area 2 at 8000 hex for a colour one) and into a shadow
// copy of the screen, so the output shows on either adapter. The screen-type byte of
// the mask file adapts the colours to grey-scale or reverse-video displays and turns
// on waiting for the display's retrace on adapters that show snow.
//
// Positions are 1-based; PutText takes column then row. All state is one struct,
// `screen::state`, which the driver reads and sets directly where it keeps globals of
// the library (HighlightAttr, BlankLine, MaskFileName, MaskRecord, WantedMask, ...).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "screen/mask_layout.h"

namespace screen {

inline constexpr std::size_t kScreenBytes = 4000;
inline constexpr std::size_t kRowBytes = 160;
inline constexpr std::uint16_t kMonoBase = 0x0000;
inline constexpr std::uint16_t kColourBase = 0x8000;

// A whole screen laid out as video memory: character then attribute per cell.
using ScreenImage = std::array<std::uint8_t, kScreenBytes>;

struct ScreenState {
  // Attributes. HighlightAttr is what callers pass to PutText for their own texts;
  // a frame or control character written in FrameAttr is written in FrameSubstAttr.
  std::uint8_t MessageAttr = 14;
  std::uint8_t HighlightAttr = 0;
  std::uint8_t FrameAttr = 0;
  std::uint8_t FrameSubstAttr = 0;

  // Screen-type flags taken from the mask file's screen-type byte.
  bool snowAvoiding = true;     // wait for retrace; reads come from the shadow screen
  bool greyConversion = false;  // mask attributes become 7 or 15
  bool reverseMode = false;     // every attribute becomes 70 hex

  // Offset of the video area that really holds video memory (kColourBase or
  // kMonoBase), found by ScreenReset.
  std::uint16_t ScreenBase = kColourBase;
  ScreenImage shadow{};
  // One saved screen row for the message line; allocated by ScreenReset.
  std::vector<std::uint8_t> lineBuffer;
  bool lineBufferAllocated = false;
  // 255 blanks, filled by ScreenReset; callers copy blank runs out of it.
  std::string BlankLine;

  // Saved screens, the top of the stack last.
  std::vector<ScreenImage> stack;

  // CRT status port and the values it shows during retrace (0 = not set).
  std::uint16_t statusPort = 0;
  std::array<std::uint16_t, 3> retraceValues{};

  // The mask file. The driver sets MaskFileName before LoadMaskFile and MaskRecord
  // before ShowMask; ShowMask copies WantedMask into ShownMask.
  std::string MaskFileName;
  dos::File maskFile;
  std::array<std::uint8_t, mask_layout::kRecordBytes> maskBuffer{};
  std::uint16_t MaskRecord = 1;
  std::uint8_t WantedMask = 0;
  std::uint8_t ShownMask = 0;
  // The exit status of the program when LoadMaskFile cannot open the mask file.
  int MaskMissingExit = 0;
};

extern ScreenState state;

// Run-time start-up: the standard-output text attribute, 14 (yellow) on a colour
// text mode and 15 (bright white) otherwise. Runs before the database engine starts.
void ChooseTextColour();
// The library's start-up: empty stack, snow-avoiding mode, HighlightAttr 0, the
// screen cleared, DetectRetrace, ScreenReset, MessageAttr 14.
void StartUp();

// Writes text into both video areas and the shadow screen from column/row to the
// right, running on into the next row past column 80. Attribute 0 writes the
// characters only. In reverse mode every attribute (0 too) becomes 70 hex. Cells
// beyond the end of the screen are dropped.
void PutText(std::string_view text, int column, int row, std::uint8_t attribute);

// Saves the current screen as the new top of the stack.
void PushScreen();
// Shows the top screen again; the stack is unchanged. Nothing when it is empty.
void RestoreTopScreen();
// Removes the top screen. Nothing when the stack is empty.
void PopScreen();

// Opens the mask file MaskFileName, reads its record 0 (the key table of the field
// editor and the screen type) and sets the screen-type flags; the file stays open.
// A missing or unreadable file shows message 31 with the file name at column 46 of
// line 25 and ends the program with exit code MaskMissingExit (and, unless that is 0,
// a message on standard error that names the file).
void LoadMaskFile();
// The status LoadMaskFile ends the program with: the program's own for a distribution
// without its mask file.
void SetMaskMissingExit(int status);
// Reads record MaskRecord of the mask file and shows it. A full-screen mask replaces
// the top of the stack; a window mask pushes the screen under it and then the screen
// with it. Sets MessageAttr/FrameAttr/FrameSubstAttr from the record, ShownMask and
// HighlightAttr.
void ShowMask();
// Closes the mask file when it is open.
void CloseMaskFile();

// Resets the screen state: BlankLine, MaskRecord 1, the editor's InputError and
// MessageShown, the message database counted as closed, the stack emptied, ScreenBase
// found, the line buffer allocated.
void ScreenReset();
// Releases the stack and the line buffer and closes the message database.
void ScreenShutdown();

// The hardware cursor to column 80, row 24.
void ParkCursor();
// 880 Hz for 100 ms.
void Beep();

// Whole-screen copies: from the shadow screen in snow-avoiding mode, otherwise from
// video memory at ScreenBase; shown into both areas (and the shadow screen in
// snow-avoiding mode, with waits for retrace between chunks).
void SaveScreenImage(ScreenImage& image);
void ShowScreenImage(const ScreenImage& image);
// Draws window 1 of the window mask in the mask buffer.
void DrawMaskWindow();
// Finds the CRT status port and its retrace values (once, at start-up).
void DetectRetrace();
// Reads the status port until it shows a retrace value (bounded, never hangs).
void WaitForRetrace();

// Stores a byte at an offset of the screen in both areas and the shadow screen;
// offsets beyond the screen are dropped. Shared with the message line.
void StoreScreenByte(std::size_t offset, std::uint8_t value);

}  // namespace screen
