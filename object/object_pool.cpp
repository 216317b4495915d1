#include "object/object_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_POOL_BYPASS 1
#endif
#endif

namespace corvane {
namespace object_pool {

#ifdef CORVANE_POOL_BYPASS

void* Allocate(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }

void Release(void* piece, std::size_t) noexcept { ::operator delete(piece); }

#else

namespace {

constexpr std::size_t kGrain = 8;  // pieces are multiples of this
constexpr std::size_t kClasses = kLargestPiece / kGrain + 1;
// The first block is small, so that a request on a small configuration
// touches little memory; later ones double up to the large-page size.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargePage = 2 * 1024 * 1024;

struct FreePiece {
  FreePiece* next;
};

struct Pool {
  FreePiece* free[kClasses] = {};
  char* next = nullptr;  // unused rest of the current block
  char* end = nullptr;
  std::size_t blockSize = kFirstBlock;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

// A new block of `size` bytes, aligned to `size` when it is a large page so
// that the system can back it with one.
char* MapBlock(std::size_t size) {
  const std::size_t mapped = size >= kLargePage ? size + kLargePage : size;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* block = static_cast<char*>(p);
  if (size >= kLargePage) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    char* aligned = block + ((kLargePage - at % kLargePage) % kLargePage);
    if (aligned > block) munmap(block, static_cast<std::size_t>(aligned - block));
    char* tail = aligned + size;
    char* mappedEnd = block + mapped;
    if (mappedEnd > tail) munmap(tail, static_cast<std::size_t>(mappedEnd - tail));
    block = aligned;
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);
#endif
  }
  return block;
}

}  // namespace

void* Allocate(std::size_t size) noexcept {
  if (size > kLargestPiece) return ::operator new(size, std::nothrow);
  const std::size_t c = size == 0 ? 1 : (size + kGrain - 1) / kGrain;
  Pool& pool = ThePool();
  if (FreePiece* piece = pool.free[c]) {
    pool.free[c] = piece->next;
    return piece;
  }
  const std::size_t bytes = c * kGrain;
  if (static_cast<std::size_t>(pool.end - pool.next) < bytes) {
    // The rest of the old block is left unused: it is smaller than a piece.
    char* block = MapBlock(pool.blockSize);
    if (block == nullptr) return nullptr;
    pool.next = block;
    pool.end = block + pool.blockSize;
    if (pool.blockSize < kLargePage) pool.blockSize *= 2;
  }
  void* piece = pool.next;
  pool.next += bytes;
  return piece;
}

void Release(void* piece, std::size_t size) noexcept {
  if (piece == nullptr) return;
  if (size > kLargestPiece) {
    ::operator delete(piece);
    return;
  }
  const std::size_t c = size == 0 ? 1 : (size + kGrain - 1) / kGrain;
  Pool& pool = ThePool();
  FreePiece* freed = static_cast<FreePiece*>(piece);
  freed->next = pool.free[c];
  pool.free[c] = freed;
}

#endif

}  // namespace object_pool
}  // namespace corvane
