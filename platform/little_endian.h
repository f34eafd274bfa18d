// Little-endian words (2 bytes) and longs (4 bytes) at a byte offset, as the PC stores
// them: every stored layout of the kit reads and writes its integer fields through these.
// The caller keeps the field inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace little_endian {

inline std::uint16_t GetWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline void PutWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t GetLong(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{GetWord(bytes, offset)} | std::uint32_t{GetWord(bytes, offset + 2)} << 16;
}

inline void PutLong(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  PutWord(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  PutWord(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// The same over bytes held as text (a host file read whole).
inline std::uint16_t GetWord(std::string_view bytes, std::size_t offset) {
  return GetWord(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                 offset);
}

inline std::uint32_t GetLong(std::string_view bytes, std::size_t offset) {
  return GetLong(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                 offset);
}

}  // namespace little_endian
