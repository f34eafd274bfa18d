// SHA-256, for the record of an installation (INSTALL.SHA) that the host's
// `sha256sum -c` checks: a running digest over bytes given in pieces of any size.
// The digest itself is OpenSSL's, which uses the processor's SHA instructions where
// there are any: hashing every installed file must not cost more than copying it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace installer::sha256 {

using Digest = std::array<std::uint8_t, 32>;

struct Engine;
struct EngineFree {
  void operator()(Engine* engine) const;
};

struct Context {
  std::unique_ptr<Engine, EngineFree> engine;
};

// A fresh digest.
void Start(Context& context);
void Add(Context& context, std::span<const std::uint8_t> bytes);
// The digest of everything added; the context must be started again before reuse.
Digest Finish(Context& context);
// `to` becomes a digest that has had exactly what `from` has had so far (for a copy that
// may have to start a part again: the state at the part's start).
void Copy(const Context& from, Context& to);

// 64 lower-case hex digits, as sha256sum writes them.
std::string Hex(const Digest& digest);

}  // namespace installer::sha256
