// The table that lets a large node find its children in constant time: the
// node's own index from the case-folded hash of a child's name to the slots
// that hold children of that hash. (A child renamed in place finds its node
// through the record the node keeps in the child.) The index only points at
// slots; it owns nothing, and a failed allocation leaves it as it was and
// answers false, so that the node can fall back to scanning its slots.
#ifndef CORVANE_OBJECT_NAME_INDEX_H_
#define CORVANE_OBJECT_NAME_INDEX_H_

#include <cstdint>

namespace corvane {

// A multiset of (name hash, slot) pairs: children whose names differ only in
// the letter case of A-Z share a hash, and nodes can hold several children
// of one name (slots filled without a name test), so a hash may map to
// several slots.
class NameIndex {
 public:
  NameIndex() = default;
  ~NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // Hash of a name with the ASCII letters A-Z folded to lower case, so that
  // names equal without regard to case hash alike.
  static std::uint32_t HashOf(const char* name);

  // Records (hash, slot); false (nothing changed) when memory is exhausted.
  bool Insert(std::uint32_t hash, int slot);
  // Forgets the pair (hash, slot); nothing when it is not recorded.
  void Erase(std::uint32_t hash, int slot);
  // The lowest slot recorded under `hash` for which `accepts(slot)` holds;
  // 0 when there is none.
  template <typename Accept>
  int Lowest(std::uint32_t hash, Accept accepts) const;
  // Forgets every pair, keeping the table's room.
  void Clear();
  // Makes room for `pairs` pairs; false when memory is exhausted.
  bool Reserve(int pairs);

 private:
  struct Entry {
    std::uint32_t hash;
    std::int32_t slot;  // 0: empty bucket
  };

  bool Grow(std::uint32_t buckets);

  Entry* table_ = nullptr;
  std::uint32_t mask_ = 0;  // buckets - 1; no buckets when table_ is null
  int used_ = 0;
};

template <typename Accept>
int NameIndex::Lowest(std::uint32_t hash, Accept accepts) const {
  if (table_ == nullptr) return 0;
  int lowest = 0;
  for (std::uint32_t i = hash & mask_; table_[i].slot != 0; i = (i + 1) & mask_) {
    const Entry& e = table_[i];
    if (e.hash == hash && (lowest == 0 || e.slot < lowest) && accepts(e.slot)) lowest = e.slot;
  }
  return lowest;
}

}  // namespace corvane

#endif  // CORVANE_OBJECT_NAME_INDEX_H_
