/*
 * Computes SHA-256 in one of two ways, chosen for each object when it is built. The constructor
 * asks LoadCrypto for libcrypto's calls and keeps a context in context_; if any step of that
 * fails, context_ stays null and the code here does the work. Update, Finish and the destructor
 * branch on context_ alone, so an object never changes its way midway. In the portable way Update
 * gathers bytes in buffer_, Block folds each full 64 into state_, and Finish pads through Update
 * before it writes state_ out.
 */
#include "farm/sha256.h"

#include <dlfcn.h>

#include <cstring>

namespace corvane {

namespace {

// Block adds one entry per round by index, so the order matters as much as the values.
constexpr std::uint32_t kRounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be 1 to 31, since a shift by 32 is undefined for this type; Block uses 2 to 25.
// Rotate(1, 1) gives 0x80000000.
inline std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// libcrypto's digest calls (EVP), from the library loaded on first use.
struct CryptoCalls {
  // Library types are passed as untyped pointers, so OpenSSL's headers are not needed to build.
  // These signatures must match the library's by hand, as the compiler cannot check them.
  void* (*newContext)() = nullptr;
  void (*freeContext)(void*) = nullptr;
  const void* (*sha256)() = nullptr;
  int (*init)(void*, const void*, void*) = nullptr;
  int (*update)(void*, const void*, std::size_t) = nullptr;
  int (*final)(void*, unsigned char*, unsigned int*) = nullptr;
};

const CryptoCalls* LoadCrypto() {
  static CryptoCalls calls;
  static bool tried = false;
  static bool loaded = false;
  if (tried) return loaded ? &calls : nullptr;
  // Set before the attempt, so a failure is remembered too and the library is not looked for at
  // every digest.
  tried = true;
  // The handle is never closed, which keeps the function pointers valid for the life of the
  // process. RTLD_LOCAL keeps the library's symbols from resolving those of objects loaded later.
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  calls.newContext = reinterpret_cast<void* (*)()>(dlsym(library, "EVP_MD_CTX_new"));
  calls.freeContext = reinterpret_cast<void (*)(void*)>(dlsym(library, "EVP_MD_CTX_free"));
  calls.sha256 = reinterpret_cast<const void* (*)()>(dlsym(library, "EVP_sha256"));
  calls.init =
      reinterpret_cast<int (*)(void*, const void*, void*)>(dlsym(library, "EVP_DigestInit_ex"));
  calls.update = reinterpret_cast<int (*)(void*, const void*, std::size_t)>(
      dlsym(library, "EVP_DigestUpdate"));
  calls.final = reinterpret_cast<int (*)(void*, unsigned char*, unsigned int*)>(
      dlsym(library, "EVP_DigestFinal_ex"));
  // All six or nothing: with one symbol absent the portable code is used, so callers need not test
  // single pointers.
  loaded = calls.newContext && calls.freeContext && calls.sha256 && calls.init && calls.update &&
           calls.final;
  return loaded ? &calls : nullptr;
}

}  // namespace

// state_ is filled in either case, so falling back needs no further setup.
Sha256::Sha256(bool portable)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {
  const CryptoCalls* crypto = portable ? nullptr : LoadCrypto();
  if (crypto == nullptr) return;
  context_ = crypto->newContext();
  // A context that cannot be started is freed and set to null here, which turns the object to the
  // portable way.
  if (context_ != nullptr && crypto->init(context_, crypto->sha256(), nullptr) != 1) {
    crypto->freeContext(context_);
    context_ = nullptr;
  }
}

Sha256::~Sha256() {
  // A context exists only if LoadCrypto succeeded before, and it then returns the same table
  // again, so the result is not tested for null.
  if (context_ != nullptr) LoadCrypto()->freeContext(context_);
}

void Sha256::Block(const unsigned char* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // The first byte is the highest, whatever the machine's byte order: 61 62 63 80 becomes
    // 0x61626380.
    w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  // Each further word is built from four earlier ones, the nearest two back, so the words must be
  // filled in rising order. Sums wrap at 32 bits, as the algorithm requires.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choose + kRounds[i] + w[i];
    const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The shift runs from h down so that each variable takes its neighbour's old value; `e` must
    // be set from `d` before `d` is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added to the old state and not assigned, which is how each block's result depends on all the
  // blocks before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const void* data, std::size_t size) {
  if (context_ != nullptr) {
    LoadCrypto()->update(context_, data, size);
    return;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Counts every byte that passes here, the padding of Finish included.
  length_ += size;
  while (size > 0) {
    // Fills the buffer at most to 64. From an empty buffer, 100 bytes go as 64, which Block takes
    // at once, and 36 that stay for the next call; between calls buffered_ is therefore always
    // below 64.
    const std::size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    size -= take;
    if (buffered_ == 64) {
      Block(buffer_);
      buffered_ = 0;
    }
  }
}

void Sha256::Finish(unsigned char digest[kDigestSize]) {
  if (context_ != nullptr) {
    unsigned int length = 0;
    LoadCrypto()->final(context_, digest, &length);
    return;
  }
  // Taken before the padding goes through Update, which would add to length_.
  const std::uint64_t bits = length_ * 8;
  const unsigned char one = 0x80;
  Update(&one, 1);
  // Zeros up to 56 leave just the 8 bytes of the length. After 3 message bytes, 0x80 makes 4 and
  // 52 zeros reach 56. With 60 bytes buffered, 0x80 makes 61, three zeros complete that block, and
  // 56 more start a second one.
  const unsigned char zero = 0;
  while (buffered_ != 56) Update(&zero, 1);
  unsigned char tail[8];
  // Highest byte first: for 3 message bytes `bits` is 24, so the last byte is 24 and the other
  // seven are 0. These 8 bytes fill the buffer, so Update runs the last Block.
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Update(tail, 8);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<unsigned char>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<unsigned char>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<unsigned char>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<unsigned char>(state_[i]);
  }
}

void Sha256::FinishHex(char hex[kHexSize]) {
  unsigned char digest[kDigestSize];
  Finish(digest);
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    // High half first, so 0x3f gives "3f". `hex` needs room for 65 characters with the closing
    // zero.
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[2 * kDigestSize] = '\0';
}

void Sha256::HexOf(const void* data, std::size_t size, char hex[kHexSize]) {
  // A fresh object for every call, so nothing carries over from one digest to the next.
  Sha256 sha;
  sha.Update(data, size);
  sha.FinishHex(hex);
}

}  // namespace corvane
