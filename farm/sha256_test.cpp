/*
 * Checks Sha256 against published digests, and checks that feeding a text in pieces gives the same
 * digest as taking it at once. Each digest comes from its own Sha256, fed through Update and
 * closed by FinishHex. The constructor's flag chooses the portable code, so the known vectors run
 * once with it and once without.
 */
#include "farm/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// The test vectors of FIPS 180-4's examples and NIST's byte-oriented set,
// with lengths around the block and padding edges.
TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // SHA-256 pads with one byte and an 8-byte length: 55 + 9 fills a 64-byte block exactly, 56
  // spills into a second block, and 64 leaves a block of padding alone.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  // Both ways of taking it: libcrypto's when it loads, and the one here.
  for (bool portable : {false, true}) {
    for (const Case& c : cases) {
      Sha256 sha(portable);
      sha.Update(c.input.data(), c.input.size());
      char hex[Sha256::kHexSize];
      sha.FinishHex(hex);
      EXPECT_STREQ(c.digest, hex) << c.input.size() << " bytes, portable " << portable;
    }
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string text(1000, 'x');
  char whole[Sha256::kHexSize];
  Sha256::HexOf(text.data(), text.size(), whole);
  for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 333u}) {
    Sha256 sha(true);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      // The last piece is cut to what is left: with 333 the pieces are 333, 333, 333 and 1 bytes.
      sha.Update(text.data() + at, text.size() - at < piece ? text.size() - at : piece);
    }
    char hex[Sha256::kHexSize];
    sha.FinishHex(hex);
    EXPECT_STREQ(whole, hex) << piece;
  }
}

}  // namespace
}  // namespace corvane
