// SHA-256, for the record of an installation (INSTALL.SHA) that the host's
// `sha256sum -c` checks: a running digest over bytes given in pieces of any size.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace sha256 {

using Digest = std::array<std::uint8_t, 32>;

struct Context {
  std::array<std::uint32_t, 8> hash{};
  std::array<std::uint8_t, 64> block{};
  std::size_t filled = 0;    // bytes waiting in `block`
  std::uint64_t length = 0;  // bytes added so far
};

// A fresh digest.
void Start(Context& context);
void Add(Context& context, std::span<const std::uint8_t> bytes);
// The digest of everything added; the context must be started again before reuse.
Digest Finish(Context& context);

// 64 lower-case hex digits, as sha256sum writes them.
std::string Hex(const Digest& digest);

}  // namespace sha256
