#include "object/name_index.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace corvane {

namespace {

// The index grows to keep at most three of four buckets in use,
// so that the runs a lookup walks stay short.
bool Crowded(int used, std::uint32_t buckets) {
  return static_cast<std::uint64_t>(used) * 4 >= static_cast<std::uint64_t>(buckets) * 3;
}

// Removes the entry in bucket `hole` of a linearly probed table and shifts
// the later entries of its run back, so that no lookup stops short of them.
// `empty(e)` tells an unused bucket, `home(e)` the bucket an entry hashes to.
template <typename Entry, typename Empty, typename Home>
void EraseBucket(Entry* table, std::uint32_t mask, std::uint32_t hole, Empty empty, Home home) {
  std::uint32_t next = hole;
  for (;;) {
    next = (next + 1) & mask;
    if (empty(table[next])) break;
    const std::uint32_t want = home(table[next]);
    // The entry may move into the hole unless its home lies in the
    // (cyclic) stretch after the hole up to its bucket.
    const bool stays = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
    if (stays) continue;
    table[hole] = table[next];
    hole = next;
  }
  table[hole] = Entry{};
}

}  // namespace

// ---- NameIndex

NameIndex::~NameIndex() { delete[] table_; }

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// The eight bytes of `w` with A-Z folded to a-z (bytes of 0x80 and above
// as they are), without a branch or a table a byte.
std::uint64_t FoldWord(std::uint64_t w) {
  const std::uint64_t low = w & (0x7F * kOnes);
  const std::uint64_t aboveZ = low + (0x7F - 'Z') * kOnes;
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;
  const std::uint64_t upper = fromA & ~aboveZ & ~w & (0x80 * kOnes);
  return w | (upper >> 2);
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 32);
}

}  // namespace

// Eight bytes a step: a site list's names are a few dozen bytes long, and
// every name read, added or looked up is hashed.
std::uint32_t NameIndex::HashOf(const char* name) {
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  std::uint64_t hash = length;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name + i, 8);
    hash = Mix(hash, FoldWord(word));
  }
  if (i < length) {
    std::uint64_t word = 0;
    std::memcpy(&word, name + i, length - i);
    hash = Mix(hash, FoldWord(word));
  }
  // The index uses the low bits: every byte must reach them.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  return static_cast<std::uint32_t>(hash);
}

bool NameIndex::Grow(std::uint32_t buckets) {
  Entry* grown = new (std::nothrow) Entry[buckets]();
  if (grown == nullptr) return false;
  const std::uint32_t mask = buckets - 1;
  if (table_ != nullptr) {
    for (std::uint32_t i = 0; i <= mask_; ++i) {
      if (table_[i].slot == 0) continue;
      std::uint32_t j = table_[i].hash & mask;
      while (grown[j].slot != 0) j = (j + 1) & mask;
      grown[j] = table_[i];
    }
  }
  delete[] table_;
  table_ = grown;
  mask_ = mask;
  return true;
}

bool NameIndex::Reserve(int pairs) {
  std::uint32_t buckets = table_ != nullptr ? mask_ + 1 : 8;
  while (Crowded(pairs, buckets)) buckets *= 2;
  if (table_ != nullptr && buckets == mask_ + 1) return true;
  return Grow(buckets);
}

bool NameIndex::Insert(std::uint32_t hash, int slot) {
  if (!Reserve(used_ + 1)) return false;
  std::uint32_t i = hash & mask_;
  while (table_[i].slot != 0) i = (i + 1) & mask_;
  table_[i] = Entry{hash, slot};
  ++used_;
  return true;
}

void NameIndex::Erase(std::uint32_t hash, int slot) {
  if (table_ == nullptr) return;
  for (std::uint32_t i = hash & mask_; table_[i].slot != 0; i = (i + 1) & mask_) {
    if (table_[i].hash != hash || table_[i].slot != slot) continue;
    const std::uint32_t mask = mask_;
    EraseBucket(
        table_, mask_, i, [](const Entry& e) { return e.slot == 0; },
        [mask](const Entry& e) { return e.hash & mask; });
    --used_;
    return;
  }
}

void NameIndex::Clear() {
  if (table_ != nullptr) {
    for (std::uint32_t i = 0; i <= mask_; ++i) table_[i] = Entry{};
  }
  used_ = 0;
}

}  // namespace corvane
