// SHA-256, for the farm's digests: a file's and each chunk's name, and a
// signing key's id. Debian's libsodium takes them (linked statically, as
// the history's digests are: a request that needs no farm loads nothing
// for them); this is only the hexadecimal form the farm's records use.
#ifndef CORVANE_FARM_DIGEST_H_
#define CORVANE_FARM_DIGEST_H_

#include <sodium/crypto_hash_sha256.h>

#include <cstddef>

namespace corvane {

class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = crypto_hash_sha256_BYTES;
  // The digest as lowercase hexadecimal, with its terminating zero.
  static constexpr std::size_t kHexSize = 2 * kDigestSize + 1;

  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t size);
  // The digest of everything updated with; the object is spent after it.
  void Finish(unsigned char digest[kDigestSize]);
  void FinishHex(char hex[kHexSize]);

  // The digest of `size` bytes at `data`, as hexadecimal.
  static void HexOf(const void* data, std::size_t size, char hex[kHexSize]);

 private:
  crypto_hash_sha256_state state_;
};

// `size` bytes as lowercase hexadecimal into `hex` (2 * size + 1 bytes).
void HexOfBytes(const unsigned char* bytes, std::size_t size, char* hex);

}  // namespace corvane

#endif  // CORVANE_FARM_DIGEST_H_
