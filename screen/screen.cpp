// Screen output, masks and the screen stack.
//
// The mask file is read here; its layout is screen/mask_layout.h.
#include "screen/screen.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/fields.h"
#include "screen/mask_layout.h"
#include "screen/messages.h"

namespace screen {

ScreenState state;

namespace {

namespace layout = mask_layout;
// ShowFullScreenMask copies kScreenBytes out of the mask buffer straight into a ScreenImage, so
// the two sizes, defined in different headers, have to stay equal.
static_assert(layout::kFullScreenBytes == kScreenBytes);

constexpr std::uint8_t kReverseAttr = 0x70;
// Reads of the status port before a wait for retrace gives up; the port shows a
// retrace value within a few reads on every adapter, so this only guards a hang.
constexpr int kRetraceWaitLimit = 65536;
// Character byte of row 25, column 80, probed to find the real video area.
constexpr std::uint16_t kProbeOffset = 0x0F9E;

// Control codes 0..31 and the shade, line and block characters 176..223 of the PC character set.
// PutText gives these FrameSubstAttr when they are written in FrameAttr.
bool IsFrameCharacter(std::uint8_t c) {
  return c <= 31 || (c >= 176 && c <= 223);
}

// A mask attribute as the display type wants it.
std::uint8_t ConvertMaskAttr(std::uint8_t a) {
  if (state.reverseMode) return kReverseAttr;
  // The low four bits are the foreground colour. Its upper half (8..15) becomes bright white and
  // the rest plain grey, and the background is dropped: 1E hex has foreground 14 and gives 15, 17
  // hex gives 7.
  if (state.greyConversion) return (a % 16) <= 7 ? 7 : 15;
  return a;
}

// Leaves the shadow screen alone. That suits the mode without snow avoidance, in which
// SaveScreenImage reads video memory instead of the shadow.
void WriteBothAreas(std::uint16_t offset, std::span<const std::uint8_t> bytes) {
  video::Write(static_cast<std::uint16_t>(kMonoBase + offset), bytes);
  video::Write(static_cast<std::uint16_t>(kColourBase + offset), bytes);
}

// Reads record `record` of the mask file into the mask buffer. A short read keeps the
// old bytes beyond what the file delivered; its I/O result is not kept pending.
void ReadMaskRecord(std::uint16_t record) {
  // The file is opened with a record size of 1, so the position is in bytes: record 3 starts at
  // 12288.
  if (state.maskFile.IsOpen() && state.maskFile.Seek(std::int64_t{record} * layout::kRecordBytes)) {
    state.maskFile.BlockRead(state.maskBuffer, layout::kRecordBytes);
  }
  dos::IoResult();
}

void ReadKeyTable() {
  fields::state.KeyCount = 0;
  for (int i = 1; i <= fields::kKeyTableEntries; ++i) {
    std::string& entry = fields::state.keyTable[static_cast<std::size_t>(i)];
    entry.clear();
    const std::size_t at = layout::KeySlotOffset(i);
    const std::size_t length = std::min<std::size_t>(state.maskBuffer[at], layout::kKeyMaxLength);
    if (length == 0) continue;
    const auto first = state.maskBuffer.begin() + static_cast<long>(at) + 1;
    entry.assign(first, first + static_cast<long>(length));
    // Gaps are allowed: with entries 1, 2 and 7 filled, KeyCount is 7, and a search up to it also
    // meets the empty entries 3 to 6.
    if (i < fields::kKeyTableEntries) fields::state.KeyCount = static_cast<std::uint8_t>(i);
    const std::size_t blank = entry.find(' ');
    // A blank after the first character ends the sequence, so the bytes 27, 59, blank, blank are
    // kept as 27, 59. A leading blank stays, as it can be a key itself.
    if (blank != std::string::npos && blank > 0) entry.resize(blank);
  }
}

void ShowFullScreenMask() {
  // ShowMask pushes the finished screen afterwards, so dropping the old top first keeps the stack
  // depth the same. On an empty stack nothing is dropped and the depth grows to 1.
  PopScreen();
  ScreenImage image;
  std::copy_n(state.maskBuffer.begin() + layout::kFullScreenOffset, kScreenBytes, image.begin());
  for (std::size_t i = 1; i < kScreenBytes; i += 2) image[i] = ConvertMaskAttr(image[i]);
  ShowScreenImage(image);
}

void TakeMaskAttributes() {
  if (const std::uint8_t a = state.maskBuffer[layout::kMessageAttrOffset]; a != 0)
    state.MessageAttr = a;
  if (const std::uint8_t a = state.maskBuffer[layout::kFrameAttrOffset]; a != 0)
    state.FrameAttr = a;
  if (const std::uint8_t a = state.maskBuffer[layout::kFrameSubstOffset]; a != 0) {
    state.FrameSubstAttr = a;
  }
}

// Has to run after TakeMaskAttributes: the last branch copies the MessageAttr just taken from the
// record, while the other two replace it with a value the display can show.
void SetHighlightForDisplay() {
  if (state.reverseMode) {
    state.MessageAttr = 0x0F;
    state.HighlightAttr = kReverseAttr;
  } else if (state.greyConversion) {
    state.MessageAttr = 0x70;
    state.HighlightAttr = 0x0F;
  } else {
    state.HighlightAttr = state.MessageAttr;
  }
}

}  // namespace

void StoreScreenByte(std::size_t offset, std::uint8_t value) {
  // The limit also protects the shadow array and keeps the casts below from losing bits.
  if (offset >= kScreenBytes) return;
  const auto at = static_cast<std::uint16_t>(offset);
  video::Poke(static_cast<std::uint16_t>(kMonoBase + at), value);
  video::Poke(static_cast<std::uint16_t>(kColourBase + at), value);
  state.shadow[offset] = value;
}

void ChooseTextColour() {
  // Modes 1 and 3 are the colour text modes with 40 and 80 columns.
  const int mode = video::VideoMode() & 0xFF;
  console::SetTextAttr(mode == 1 || mode == 3 ? 14 : 15);
}

void StartUp() {
  state.stack.clear();
  state.lineBuffer.clear();
  state.lineBufferAllocated = false;
  state.snowAvoiding = true;
  state.greyConversion = false;
  state.reverseMode = false;
  state.HighlightAttr = 0;
  // The retrace values must be known before anything is drawn, because snow avoidance is on until
  // LoadMaskFile reads the real screen type.
  DetectRetrace();
  ScreenReset();
  state.MessageAttr = 14;
}

void PutText(std::string_view text, int column, int row, std::uint8_t attribute) {
  if (state.reverseMode) attribute = kReverseAttr;
  // Two bytes per cell and 160 per row: column 25 of row 25 starts at 24 * 160 + 24 * 2 = 3888.
  const long start = (long{row} - 1) * 160 + (long{column} - 1) * 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (state.snowAvoiding && i % 8 == 0) WaitForRetrace();
    const long offset = start + static_cast<long>(i) * 2;
    // Characters left of the first cell are skipped one by one, so text starting at column 0 of
    // row 1 loses only its first character.
    if (offset < 0) continue;
    const auto c = static_cast<std::uint8_t>(text[i]);
    StoreScreenByte(static_cast<std::size_t>(offset), c);
    if (attribute == 0) continue;
    const bool substitute = attribute == state.FrameAttr && IsFrameCharacter(c);
    StoreScreenByte(static_cast<std::size_t>(offset) + 1,
                    substitute ? state.FrameSubstAttr : attribute);
  }
}

void SaveScreenImage(ScreenImage& image) {
  if (state.snowAvoiding) {
    image = state.shadow;
  } else {
    video::Read(state.ScreenBase, image);
  }
}

void ShowScreenImage(const ScreenImage& image) {
  if (!state.snowAvoiding) {
    WriteBothAreas(0, image);
    return;
  }
  // The shadow takes the whole image at once; only the writes to video memory are split up. 4000
  // bytes make exactly 125 chunks of 32, so the last one is full too.
  state.shadow = image;
  constexpr std::size_t kChunk = 32;
  for (std::size_t at = 0; at < kScreenBytes; at += kChunk) {
    const auto chunk = std::span<const std::uint8_t>(image).subspan(at, kChunk);
    WaitForRetrace();
    video::Write(static_cast<std::uint16_t>(kMonoBase + at), chunk);
    WaitForRetrace();
    video::Write(static_cast<std::uint16_t>(kColourBase + at), chunk);
  }
}

void PushScreen() {
  ScreenImage image;
  SaveScreenImage(image);
  state.stack.push_back(image);
}

void RestoreTopScreen() {
  if (!state.stack.empty()) ShowScreenImage(state.stack.back());
}

void PopScreen() {
  if (!state.stack.empty()) state.stack.pop_back();
}

void SetMaskMissingExit(int status) {
  state.MaskMissingExit = status;
}

void LoadMaskFile() {
  // Records are read as byte ranges so that a short file delivers what it holds.
  if (!state.maskFile.Reset(state.MaskFileName, 1, true)) {
    // Clears the failed open before ShowError, which does file work of its own on the message
    // database.
    dos::IoResult();
    messages::ShowError(31);
    // ShowError starts its text at column 25. The fallback "FEHLER :   31 ***" ends at column 41
    // and stays clear of the name; a database text of more than 17 characters is partly
    // overwritten.
    PutText(state.MaskFileName, 46, 25, kReverseAttr);
    runtime::Halt(state.MaskMissingExit,
                  state.MaskMissingExit == 0
                      ? ""
                      : "the mask file " + state.MaskFileName + " cannot be opened");
  }
  // MaskRecord stays 0, the settings record, so the driver has to choose a mask record before it
  // calls ShowMask.
  state.MaskRecord = 0;
  ReadMaskRecord(0);
  ReadKeyTable();
  ParkCursor();
  // Must be read before the next ReadMaskRecord reuses the buffer. The ranges overlap: 2 and 3
  // give retrace waits with grey, 4 and 5 waits with reverse, 6 and 7 reverse alone, and other
  // values none.
  const std::uint8_t t = state.maskBuffer[layout::kScreenTypeOffset];
  state.snowAvoiding = t >= 2 && t <= 5;
  state.greyConversion = t >= 2 && t <= 3;
  state.reverseMode = t >= 4 && t <= 7;
}

void CloseMaskFile() {
  if (state.maskFile.IsOpen()) state.maskFile.Close();
  dos::IoResult();
}

void DrawMaskWindow() {
  const auto& buffer = state.maskBuffer;
  const int top = buffer[layout::kWindowRectOffset];
  const int left = buffer[layout::kWindowRectOffset + 1];
  const int bottom = buffer[layout::kWindowRectOffset + 2];
  const int right = buffer[layout::kWindowRectOffset + 3];
  std::size_t next = layout::kWindowCellsOffset;
  std::size_t written = 0;
  for (int row = top; row <= bottom; ++row) {
    // p counts the bytes of a screen row from 1, so column c has its character at 2c - 1 and its
    // attribute at 2c. Columns 10 to 12 run from p = 19 to 24, and the even ones are attributes.
    for (int p = 2 * left - 1; p <= 2 * right; ++p) {
      // A window larger than the record ends where the record's bytes end.
      if (next >= buffer.size()) return;
      std::uint8_t byte = buffer[next++];
      if (p % 2 == 0) byte = ConvertMaskAttr(byte);
      // Counts bytes, not cells, so there is a wait before every fourth cell.
      if (state.snowAvoiding && written % 8 == 0) WaitForRetrace();
      ++written;
      const long offset = (long{row} - 1) * 160 + p - 1;
      if (offset >= 0) StoreScreenByte(static_cast<std::size_t>(offset), byte);
    }
  }
}

void ShowMask() {
  ReadMaskRecord(state.MaskRecord);
  if (state.maskBuffer[layout::kKindOffset] == layout::kFullScreenKind) {
    ShowFullScreenMask();
  } else {
    // Keeps the screen under the window. With the push after drawing, a window mask adds two
    // entries: one PopScreen followed by RestoreTopScreen brings back what the window covered.
    PushScreen();
    DrawMaskWindow();
  }
  TakeMaskAttributes();
  state.ShownMask = state.WantedMask;
  PushScreen();
  SetHighlightForDisplay();
}

void ScreenReset() {
  state.BlankLine.assign(255, ' ');
  state.MaskRecord = 1;
  fields::state.InputError = false;
  fields::state.MessageShown = false;
  messages::ForgetMessageDatabase();
  state.stack.clear();
  state.ScreenBase = kColourBase;
  const auto probe = static_cast<std::uint16_t>(kColourBase + kProbeOffset);
  // Writes a blank to the colour area and reads it back; if something else returns, no memory
  // answers there and the monochrome area is used. The cell is the last one of the screen and is
  // left blank.
  video::Poke(probe, ' ');
  if (video::Peek(probe) != ' ') state.ScreenBase = kMonoBase;
  if (!state.lineBufferAllocated) {
    state.lineBuffer.assign(kRowBytes, 0);
    state.lineBufferAllocated = true;
  }
}

void ScreenShutdown() {
  state.stack.clear();
  // clear() alone keeps the allocated memory; shrink_to_fit asks for its release.
  state.stack.shrink_to_fit();
  state.lineBuffer.clear();
  state.lineBuffer.shrink_to_fit();
  state.lineBufferAllocated = false;
  messages::CloseMessageDatabase();
}

void ParkCursor() {
  console::GotoXY(80, 24);
}

void Beep() {
  console::Tone(880, 100);
}

namespace {

// A distinct value read from the status port and how often it was seen.
struct PortValue {
  std::uint16_t value = 0;
  int count = 0;
};

}  // namespace

void DetectRetrace() {
  console::ClrScr();
  // The BIOS keeps the base port of the CRT controller at 63 hex of its data area, and the status
  // port lies 6 above it: 3B4 gives 3BA, 3D4 gives 3DA.
  state.statusPort = static_cast<std::uint16_t>(video::BiosDataWord(0x63) + 6);
  std::array<PortValue, 10> seen{};
  std::size_t n = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::uint16_t v = video::ReadPort(state.statusPort);
    auto* found = std::find_if(seen.begin(), seen.begin() + static_cast<long>(n),
                               [v](const PortValue& e) { return e.value == v; });
    if (found != seen.begin() + static_cast<long>(n)) {
      ++found->count;
    } else if (n < seen.size()) {
      seen[n++] = {v, 1};
    }
  }
  // The retrace values are the rare ones: with few distinct values the least
  // frequent; with many, those seen 10 to 30 times in the 1000 reads.
  std::size_t best = 0, second = 0, third = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // With two values seen 900 and 100 times, i = 0 does not beat itself and i = 1 does, so best
    // ends at the value seen 100 times.
    const bool candidate = n < 5 ? seen[i].count < seen[best].count
                                 : (seen[i].count & 0xFF) >= 10 && (seen[i].count & 0xFF) <= 30;
    if (candidate) {
      if (n > 3) {
        third = second;
        second = best;
      }
      best = i;
    } else if (seen[i].count < seen[second].count) {
      third = second;
      second = i;
    }
  }
  state.retraceValues = {seen[best].value, n < 4 ? std::uint16_t{0} : seen[second].value,
                         n < 5 ? std::uint16_t{0} : seen[third].value};
}

// Returns at once when a retrace is already running, and does not tell the caller whether it saw
// one or gave up.
void WaitForRetrace() {
  for (int i = 0; i < kRetraceWaitLimit; ++i) {
    const std::uint16_t v = video::ReadPort(state.statusPort);
    if (std::find(state.retraceValues.begin(), state.retraceValues.end(), v) !=
        state.retraceValues.end()) {
      return;
    }
  }
}

}  // namespace screen
