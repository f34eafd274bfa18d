// SHA-256 against the example messages of the Secure Hash Standard and its long test,
// each given in pieces of several sizes, so that block boundaries fall everywhere.
#include <gtest/gtest.h>

#include <string>

#include "installer/sha256.h"

namespace {

std::string Digest(const std::string& message, std::size_t piece) {
  installer::sha256::Context context;
  installer::sha256::Start(context);
  for (std::size_t at = 0; at < message.size(); at += piece) {
    const std::string part = message.substr(at, piece);
    installer::sha256::Add(context, {reinterpret_cast<const std::uint8_t*>(part.data()), part.size()});
  }
  return installer::sha256::Hex(installer::sha256::Finish(context));
}

TEST(Sha256, StandardTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 448 bits: the padding no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Exactly one block of message: the padding takes a block of its own.
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}}) {
      EXPECT_EQ(Digest(c.message, piece), c.digest)
          << c.message.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
