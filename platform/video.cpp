// Segment B000 with one adapter's memory in it, the BIOS data word of the CRT
// controller and its status port.
#include "platform/video.h"

#include <array>

#include "platform/internal/machine.h"
#include "platform/internal/session.h"

namespace {

constexpr std::size_t kAreaBytes = 0x8000;

struct VideoState {
  bool monochrome = false;
  std::array<std::uint8_t, kAreaBytes> memory{};  // the adapter's area
  unsigned statusReads = 0;
};

VideoState& State() {
  static VideoState state;
  return state;
}

// The offset relative to the real area, or -1 when it lies in the absent area.
long InReal(std::uint16_t offset) {
  const std::uint16_t base = video::RealArea();
  if (offset < base || offset >= base + kAreaBytes) return -1;
  return offset - base;
}

// Status register values in the order the port returns them: mostly display time
// (0), now and then a retrace (1, 9). DetectRetrace takes the rarer values as the
// retrace and every wait ends within one cycle.
constexpr std::array<std::uint8_t, 8> kStatusCycle = {0x00, 0x00, 0x00, 0x01,
                                                      0x00, 0x00, 0x00, 0x09};

}  // namespace

namespace video_memory {

void Reset(bool monochrome) {
  VideoState& state = State();
  state = VideoState{};
  state.monochrome = monochrome;
  for (std::size_t i = 0; i < video::kScreenBytes; i += 2) {
    state.memory[i] = ' ';
    state.memory[i + 1] = 0x07;
  }
}

std::span<std::uint8_t> Screen() {
  return std::span(State().memory).first(video::kScreenBytes);
}

bool Monochrome() {
  return State().monochrome;
}

}  // namespace video_memory

namespace video {

std::uint16_t RealArea() {
  return State().monochrome ? kMonoArea : kColourArea;
}

void Poke(std::uint16_t offset, std::uint8_t value) {
  const long at = InReal(offset);
  if (at < 0) return;
  State().memory[static_cast<std::size_t>(at)] = value;
  if (at < static_cast<long>(kScreenBytes)) session::ScreenTouched();
}

std::uint8_t Peek(std::uint16_t offset) {
  const long at = InReal(offset);
  return at < 0 ? 0xFF : State().memory[static_cast<std::size_t>(at)];
}

void Write(std::uint16_t offset, std::span<const std::uint8_t> bytes) {
  bool touched = false;
  for (std::uint8_t byte : bytes) {
    const long at = InReal(offset);
    if (at >= 0) {
      State().memory[static_cast<std::size_t>(at)] = byte;
      touched = touched || at < static_cast<long>(kScreenBytes);
    }
    ++offset;  // wraps at the end of the segment
  }
  if (touched) session::ScreenTouched();
}

void Read(std::uint16_t offset, std::span<std::uint8_t> bytes) {
  for (std::uint8_t& byte : bytes) byte = Peek(offset++);
}

std::uint16_t BiosDataWord(std::uint16_t offset) {
  switch (offset) {
    case 0x49:  // video mode byte, then the low byte of the column count
      return static_cast<std::uint16_t>(VideoMode() | (80 << 8));
    case 0x4A:  // columns
      return 80;
    case 0x4C:  // bytes of a page
      return 0x1000;
    case 0x63:  // CRT controller base port
      return State().monochrome ? 0x3B4 : 0x3D4;
    default:
      return 0;
  }
}

std::uint8_t ReadPort(std::uint16_t port) {
  if (port != BiosDataWord(0x63) + 6) return 0;
  VideoState& state = State();
  return kStatusCycle[state.statusReads++ % kStatusCycle.size()];
}

int VideoMode() {
  return State().monochrome ? 7 : 3;
}

}  // namespace video
