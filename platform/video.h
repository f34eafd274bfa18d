// The PC's text video memory, the CRT controller's status port and the BIOS data
// word that names it, as the screen library and the viewer address them.
//
// Video memory is segment B000 hex, 64 KB. Area 1 at offset 0 belongs to a monochrome
// adapter, area 2 at offset 8000 hex to a colour adapter (B800:0000); each screen is
// 4000 bytes, character then attribute per cell, row by row. The emulated machine has
// one adapter: writes into the other area are lost and reads from it return FF hex,
// as on a PC where that memory is absent. What the real area holds is what the
// terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace video {

inline constexpr std::uint16_t kMonoArea = 0x0000;
inline constexpr std::uint16_t kColourArea = 0x8000;
inline constexpr std::size_t kScreenBytes = 4000;

// Offset of the area that really holds video memory on this machine:
// kColourArea by default, kMonoArea when VOK_MONO=1 (or the test settings) chose a
// monochrome adapter.
std::uint16_t RealArea();

// One byte of segment B000. Poke into the absent area does nothing; Peek from it
// returns FF hex.
void Poke(std::uint16_t offset, std::uint8_t value);
std::uint8_t Peek(std::uint16_t offset);

// Block forms of Poke and Peek; the range wraps at the end of the segment as the
// 8086 addressing does.
void Write(std::uint16_t offset, std::span<const std::uint8_t> bytes);
void Read(std::uint16_t offset, std::span<std::uint8_t> bytes);

// The BIOS data word at 0040:offset. 0063 hex gives the CRT controller's base port:
// 3D4 hex on a colour adapter, 3B4 hex on a monochrome one.
std::uint16_t BiosDataWord(std::uint16_t offset);

// Reads an I/O port. The CRT status port (base + 6) cycles through a small set of
// values, one of which marks the retrace, so that every wait for retrace ends after a
// few reads. Other ports read 0.
std::uint8_t ReadPort(std::uint16_t port);

// The BIOS video mode: 3 (80-column colour text) or 7 (monochrome text).
int VideoMode();

}  // namespace video
