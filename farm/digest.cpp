/*
 * Feeds bytes in call order into one libsodium hash state, readied by the constructor and closed
 * by Finish, whose raw digest FinishHex spells out through HexOfBytes.
 */
#include "farm/digest.h"

namespace corvane {

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

void Sha256::Update(const void* data, std::size_t size) {
  crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
}

void Sha256::Finish(unsigned char digest[kDigestSize]) {
  crypto_hash_sha256_final(&state_, digest);
}

void Sha256::FinishHex(char hex[kHexSize]) {
  unsigned char digest[kDigestSize];
  Finish(digest);
  HexOfBytes(digest, kDigestSize, hex);
}

void Sha256::HexOf(const void* data, std::size_t size, char hex[kHexSize]) {
  Sha256 sha;
  sha.Update(data, size);
  sha.FinishHex(hex);
}

void HexOfBytes(const unsigned char* bytes, std::size_t size, char* hex) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    // The high half goes first: byte 0x3f at index 1 puts '3' in hex[2] and 'f' in hex[3].
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  hex[2 * size] = '\0';
}

}  // namespace corvane
