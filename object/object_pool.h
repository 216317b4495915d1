// Memory for the library's many small objects and their names. A loaded
// configuration is hundreds of thousands of objects of a few dozen bytes
// each; taking them from large blocks by size class costs no per-object
// header, no search through the general heap, and far fewer page faults
// (the blocks ask the system for large pages). Blocks are kept for the
// life of the process; a released piece is reused for the next request of
// its size class. Under the address sanitizer every request goes to the
// general heap, so that the sanitizer sees each object on its own.
#ifndef CORVANE_OBJECT_OBJECT_POOL_H_
#define CORVANE_OBJECT_OBJECT_POOL_H_

#include <cstddef>

namespace corvane {
namespace object_pool {

// Pieces up to this size come from the pool; larger ones from the heap.
constexpr std::size_t kLargestPiece = 128;

// `size` bytes aligned for any object of that size; null when memory is
// exhausted.
void* Allocate(std::size_t size) noexcept;
// Gives back a piece from Allocate with the same `size`; null is accepted.
void Release(void* piece, std::size_t size) noexcept;

}  // namespace object_pool
}  // namespace corvane

#endif  // CORVANE_OBJECT_OBJECT_POOL_H_
