#include "object/name_index.h"

#include <cstdint>
#include <new>

#include "base/text_functions.h"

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

std::uint32_t NameIndex::HashOf(const char* name) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) {
    hash = (hash ^ FoldAscii(*p)) * 16777619u;
  }
  return hash;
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
