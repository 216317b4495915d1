#include "farm/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// The test vectors of FIPS 180-4's examples and NIST's byte-oriented set,
// with lengths around the block and padding edges, whole and in pieces:
// the farm's records name chunks and files by these digests, and an agent
// of another release must find the same names.
TEST(Sha256, KnownVectorsWholeAndInPieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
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
  for (const Case& c : cases) {
    char hex[Sha256::kHexSize];
    Sha256::HexOf(c.input.data(), c.input.size(), hex);
    EXPECT_STREQ(c.digest, hex) << c.input.size() << " bytes";
    for (std::size_t piece : {1u, 63u, 64u, 65u}) {
      if (c.input.size() > 100000 && piece < 64) continue;
      Sha256 sha;
      for (std::size_t at = 0; at < c.input.size(); at += piece) {
        const std::size_t left = c.input.size() - at;
        sha.Update(c.input.data() + at, left < piece ? left : piece);
      }
      sha.FinishHex(hex);
      EXPECT_STREQ(c.digest, hex) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace corvane
