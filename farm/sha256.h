// SHA-256 (FIPS 180-4), for the farm's digests: a file's and each chunk's
// name. Small and self-contained, so that a request that needs no farm
// loads no cryptographic library for it.
#ifndef CORVANE_FARM_SHA256_H_
#define CORVANE_FARM_SHA256_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  // The digest as lowercase hexadecimal, with its terminating zero.
  static constexpr std::size_t kHexSize = 2 * kDigestSize + 1;

  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest of everything updated with; the object is spent after it.
  void Finish(unsigned char digest[kDigestSize]);
  void FinishHex(char hex[kHexSize]);

  // The digest of `size` bytes at `data`, as hexadecimal.
  static void HexOf(const void* data, std::size_t size, char hex[kHexSize]);

 private:
  void Block(const unsigned char* block);

  std::uint32_t state_[8];
  unsigned char buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_FARM_SHA256_H_
