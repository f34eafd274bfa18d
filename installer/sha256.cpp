// SHA-256 through OpenSSL's message-digest interface.
#include "installer/sha256.h"

#include <openssl/evp.h>

namespace installer::sha256 {

// Engine is OpenSSL's digest context under a name of ours, so that the header needs
// none of OpenSSL's.
void EngineFree::operator()(Engine* engine) const {
  EVP_MD_CTX_free(reinterpret_cast<EVP_MD_CTX*>(engine));
}

namespace {

// The one place that turns a Context's engine back into OpenSSL's type; it is null before Start
// and after Finish.
EVP_MD_CTX* Native(Context& context) {
  return reinterpret_cast<EVP_MD_CTX*>(context.engine.get());
}

}  // namespace

void Start(Context& context) {
  // reset frees a context still held, so Start may also interrupt a running digest.
  context.engine.reset(reinterpret_cast<Engine*>(EVP_MD_CTX_new()));
  if (Native(context) != nullptr) EVP_DigestInit_ex(Native(context), EVP_sha256(), nullptr);
}

void Add(Context& context, std::span<const std::uint8_t> bytes) {
  if (Native(context) != nullptr) EVP_DigestUpdate(Native(context), bytes.data(), bytes.size());
}

Digest Finish(Context& context) {
  Digest digest{};
  unsigned int length = 0;
  if (Native(context) != nullptr) EVP_DigestFinal_ex(Native(context), digest.data(), &length);
  // Frees the context with the digest taken; an Add after this does nothing until Start is called.
  context.engine.reset();
  return digest;
}

void Copy(const Context& from, Context& to) {
  // What `to` held is freed before `from` is read, so the two must be different objects.
  to.engine.reset(reinterpret_cast<Engine*>(EVP_MD_CTX_new()));
  auto* source = reinterpret_cast<EVP_MD_CTX*>(from.engine.get());
  if (Native(to) != nullptr && source != nullptr) EVP_MD_CTX_copy_ex(Native(to), source);
}

std::string Hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : digest) {
    // High half first: 0xA7 gives 10, "a", then 7, "7".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

}  // namespace installer::sha256
