// SHA-256 (FIPS 180-4), for the farm's digests: a file's and each chunk's
// name. Debian's libcrypto does it when it can be loaded (with dlopen, the
// first time a digest is taken: a request that needs no farm never loads
// it; it uses the processor's SHA instructions, several times faster on a
// 24 MB file); otherwise the small implementation here, which gives the
// same digests.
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

  // `portable`: the implementation here even when libcrypto is there.
  explicit Sha256(bool portable = false);
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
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
  // libcrypto's digest context, or null for the implementation here.
  void* context_ = nullptr;
};

}  // namespace corvane

#endif  // CORVANE_FARM_SHA256_H_
