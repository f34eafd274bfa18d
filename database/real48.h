// The 6-byte real of the database file, record addresses stored in it, and the
// little-endian words of the block layouts.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "database/engine.h"
#include "platform/little_endian.h"

namespace db {

using Real48 = std::array<std::uint8_t, 6>;

// The nearest 6-byte real to v (ties to even); 0 below the smallest magnitude, the
// largest magnitude above it.
Real48 EncodeReal48(double v);
// The exact value of a 6-byte real.
double DecodeReal48(std::span<const std::uint8_t, 6> bytes);

// The 6-byte real of an address, block + slot / 1000, correctly rounded.
Real48 AddressToReal48(Address a);
// The address that a stored real names: its whole part as the block, the whole part
// of (fraction * 1000 + 0.1) as the slot. Magnitudes beyond every valid block number
// come out as an address beyond them, with the sign kept.
Address AddressFromReal48(std::span<const std::uint8_t, 6> bytes);

// Little-endian words, addresses and reals at a byte offset of a block buffer (the
// words are platform/little_endian.h's, inline: every node and slot walk reads them).
using little_endian::GetWord;
using little_endian::PutWord;
Address GetAddress(std::span<const std::uint8_t> buf, std::size_t offset);
void PutAddress(std::span<std::uint8_t> buf, std::size_t offset, Address a);
void PutReal(std::span<std::uint8_t> buf, std::size_t offset, double v);

}  // namespace db
