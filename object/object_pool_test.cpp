#include "object/object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane {
namespace {

struct Piece {
  unsigned char* at;
  std::size_t size;
  unsigned char mark;
};

// Every live piece must keep what was written into it, whatever was
// allocated and released around it.
void ExpectIntact(const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces) {
    for (std::size_t i = 0; i < p.size; ++i) {
      ASSERT_EQ(p.at[i], p.mark) << "piece of " << p.size << " bytes, byte " << i;
    }
  }
}

TEST(ObjectPool, PiecesOfEverySizeAreAlignedAndNeverOverlap) {
  std::vector<Piece> pieces;
  unsigned char mark = 1;
  // Sizes across every class, past the largest piece and past a block.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size = 0; size <= object_pool::kLargestPiece + 40; ++size) {
      auto* at = static_cast<unsigned char*>(object_pool::Allocate(size));
      ASSERT_NE(at, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % 8, 0u) << size;
      std::memset(at, mark, size);
      pieces.push_back(Piece{at, size, mark});
      mark = static_cast<unsigned char>(mark % 250 + 1);
    }
  }
  ExpectIntact(pieces);
  // Release every other piece, take as many again, and check everything.
  std::vector<Piece> kept;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i % 2 == 0) {
      object_pool::Release(pieces[i].at, pieces[i].size);
    } else {
      kept.push_back(pieces[i]);
    }
  }
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    const std::size_t size = pieces[i].size;
    auto* at = static_cast<unsigned char*>(object_pool::Allocate(size));
    ASSERT_NE(at, nullptr);
    std::memset(at, 0xEE, size);
    kept.push_back(Piece{at, size, 0xEE});
  }
  ExpectIntact(kept);
  for (const Piece& p : kept) object_pool::Release(p.at, p.size);
  object_pool::Release(nullptr, 8);  // accepted, does nothing
}

}  // namespace
}  // namespace corvane
