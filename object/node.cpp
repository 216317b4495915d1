/*
 * Keeps an ordered row of owned children in slots numbered from 1, any of which may be empty. A
 * single slot lives inside the node itself, more in an array, so count_ decides which form is in
 * use. Changes to a slot go through Store, which keeps the hole count, the first free slot and the
 * name index in step; Append and Compact also handle the array themselves. Larger nodes are looked
 * up through the index, and when memory for it fails the node drops it and scans instead.
 */
#include "object/node.h"

#include <new>

#include "base/text_functions.h"
#include "object/name_index.h"

namespace corvane {

Node::Node() : slots_{nullptr}, index_(nullptr), count_(0), firstFree_(0), holes_(0) {}

Node::Node(const char* name)
    : NamedObject(name), slots_{nullptr}, index_(nullptr), count_(0), firstFree_(0), holes_(0) {}

Node::Node(const Node& source)
    : NamedObject(source), slots_{nullptr}, index_(nullptr), count_(0), firstFree_(0), holes_(0) {
  // A copy is of the children themselves, so those kept in another form
  // are built first.
  source.Ready();
  // The copy closes up holes, since each clone goes to the next slot. Add turns down a name
  // already present, and the clone is then still ours to delete.
  for (int i = 1; i <= source.GetCount(); ++i) {
    NamedObject* child = source.GetAt(i);
    if (child == nullptr) continue;
    NamedObject* copy = child->Clone();
    if (copy != nullptr && Add(copy) == 0) delete copy;
  }
}

Node::~Node() {
  // The records go first: a destroyed child's address may be reused.
  DropIndex();
  NamedObject** items = Items();
  for (int i = 0; i < count_; ++i) delete items[i];
  if (count_ > 1) delete[] slots_.many;
}

InterfaceHandle* Node::GetInterface(int id) {
  if (id == IidNode) return MakeHandle<NodeHandle>(this);
  return NamedObject::GetInterface(id);
}

Node* Node::Clone() const { return new (std::nothrow) Node(*this); }

int Node::CapacityFor(int count) {
  // A node's first array has room for four: most nodes of a configuration
  // (a site, a mirror) hold three or four children, and then never regrow.
  int room = count > 1 ? kFirstArray : 1;
  while (room < count) room *= 2;
  return room;
}

// Children without a name skip the duplicate test. On 0 the child was not taken and still belongs
// to the caller.
int Node::Add(NamedObject* child) {
  if (child == nullptr) return 0;
  if (child->GetName() != nullptr && IndexOf(child->GetName()) != 0) return 0;
  return AddAbsent(child);
}

int Node::AddAbsent(NamedObject* child) {
  if (child == nullptr) return 0;
  Ready();
  if (holes_ > 0) {
    const int index = firstFree_;
    Store(index, child);
    return index;
  }
  return Append(child);
}

int Node::Append(NamedObject* child) {
  // Capacity is not stored but follows from count_: 1 for one slot, then 4, 8 and so on. Adding
  // the fifth child finds 4 equal to CapacityFor(4) and moves to an array of 8.
  if (count_ >= 1 && count_ == CapacityFor(count_)) {
    // Room doubles, so that filling a node costs linear copying.
    NamedObject** grown = new (std::nothrow) NamedObject*[CapacityFor(count_ + 1)];
    if (grown == nullptr) return 0;
    NamedObject** items = Items();
    for (int i = 0; i < count_; ++i) grown[i] = items[i];
    if (count_ > 1) delete[] slots_.many;
    slots_.many = grown;
  }
  // The new slot is entered as a hole first, so that Store can fill it by its ordinary rules and
  // take the hole back off the count.
  ++count_;
  Items()[count_ - 1] = nullptr;
  ++holes_;
  if (firstFree_ == 0) firstFree_ = count_;
  Store(count_, child);
  // Only at powers of two, so that after a failed build the next attempt waits until the node has
  // doubled.
  if (index_ == nullptr && count_ >= kIndexFrom && (count_ & (count_ - 1)) == 0) BuildIndex();
  return count_;
}

void Node::Store(int index, NamedObject* object) {
  NamedObject*& slot = Items()[index - 1];
  // Untrack reads the old child's name through the slot, so it must run before the slot is
  // overwritten.
  if (index_ != nullptr) Untrack(index);
  const bool wasEmpty = slot == nullptr;
  slot = object;
  if (wasEmpty && object != nullptr) {
    --holes_;
    if (index == firstFree_) firstFree_ = HoleFrom(index + 1);
  } else if (!wasEmpty && object == nullptr) {
    ++holes_;
    if (firstFree_ == 0 || index < firstFree_) firstFree_ = index;
  }
  if (index_ != nullptr && !Track(index)) DropIndex();
}

int Node::HoleFrom(int index) const {
  if (holes_ == 0) return 0;
  const NamedObject* const* items = Items();
  for (int i = index; i <= count_; ++i) {
    if (items[i - 1] == nullptr) return i;
  }
  return 0;
}

int Node::RemoveAt(int index) {
  Ready();
  if (!InRange(index) || Items()[index - 1] == nullptr) return 0;
  NamedObject* child = Items()[index - 1];
  // The slot is emptied while the child is alive, because taking it out of the index needs its
  // name. The slot itself stays, and later children keep their numbers.
  Store(index, nullptr);
  delete child;
  return index;
}

int Node::RemoveByName(const char* name) { return RemoveAt(IndexOf(name)); }

int Node::Remove(NamedObject* object) {
  if (object == nullptr) return 0;
  Ready();
  if (index_ != nullptr) {
    // Every child of an indexed node is on record.
    if (object->holder_ != this) return 0;
    const int index = object->holderSlot_;
    return GetAt(index) == object ? RemoveAt(index) : 0;
  }
  const NamedObject* const* items = Items();
  for (int i = 1; i <= count_; ++i) {
    if (items[i - 1] == object) return RemoveAt(i);
  }
  return 0;
}

NamedObject* Node::GetAt(int index) const {
  Ready();
  return InRange(index) ? Items()[index - 1] : nullptr;
}

NamedObject* Node::Find(const char* name) const { return GetAt(IndexOf(name)); }

int Node::IndexOf(const char* name) const {
  // Children without a name are never found, so an empty name finds none.
  if (name == nullptr || name[0] == '\0') return 0;
  Ready();
  const NamedObject* const* items = Items();
  if (index_ != nullptr) {
    return index_->Lowest(NameIndex::HashOf(name), [items, name](int index) {
      const NamedObject* child = items[index - 1];
      return child != nullptr && NamesEqual(child->GetName(), name);
    });
  }
  for (int i = 1; i <= count_; ++i) {
    const NamedObject* child = items[i - 1];
    if (child == nullptr || child->GetName() == nullptr) continue;
    if (child->HasName(name)) return i;
  }
  return 0;
}

int Node::FirstFree() const {
  Ready();
  return firstFree_;
}

// Ownership changes hands both ways: the node takes `object`, or null to leave a hole, and the
// caller gets the former child. With an index out of range `object` stays with the caller.
NamedObject* Node::DetachAt(int index, NamedObject* object) {
  Ready();
  if (!InRange(index)) return nullptr;
  NamedObject* former = Items()[index - 1];
  Store(index, object);
  return former;
}

NamedObject* Node::DetachByName(const char* name, NamedObject* object) {
  return DetachAt(IndexOf(name), object);
}

int Node::ReplaceAt(int index, NamedObject* object) {
  Ready();
  if (!InRange(index)) return 0;
  NamedObject* former = Items()[index - 1];
  Store(index, object);
  delete former;
  return index;
}

int Node::ReplaceByName(const char* name, NamedObject* object) {
  return ReplaceAt(IndexOf(name), object);
}

void Node::Swap(int index1, int index2) {
  Ready();
  if (!InRange(index1) || !InRange(index2) || index1 == index2) return;
  // The first slot is emptied before its child goes elsewhere: a child records one slot only, and
  // clearing index1 afterwards would wipe the record just made for index2.
  NamedObject* first = DetachAt(index1, nullptr);
  NamedObject* second = DetachAt(index2, first);
  DetachAt(index1, second);
}

void Node::SwapByName(const char* name1, const char* name2) {
  Swap(IndexOf(name1), IndexOf(name2));
}

int Node::Compact() {
  Ready();
  if (holes_ == 0) return count_;
  const bool indexed = index_ != nullptr;
  DropIndex();
  NamedObject** items = Items();
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    if (items[i] != nullptr) items[kept++] = items[i];
  }
  // One child or none lives in the node itself. Otherwise the array shrinks only when the capacity
  // differs: from 5 slots to 3 children it goes from 8 to 4.
  if (count_ > 1 && kept <= 1) {
    NamedObject* only = kept == 1 ? items[0] : nullptr;
    delete[] items;
    slots_.one = only;
  } else if (kept > 1 && CapacityFor(kept) < CapacityFor(count_)) {
    // A failed shrink keeps the larger array, which serves as well.
    NamedObject** shrunk = new (std::nothrow) NamedObject*[CapacityFor(kept)];
    if (shrunk != nullptr) {
      for (int i = 0; i < kept; ++i) shrunk[i] = items[i];
      delete[] items;
      slots_.many = shrunk;
    }
  }
  count_ = kept;
  holes_ = 0;
  firstFree_ = 0;
  if (indexed) BuildIndex();
  return count_;
}

// ---- the name index

bool Node::Track(int index) {
  NamedObject* child = Items()[index - 1];
  if (child == nullptr) return true;
  if (child->GetName() != nullptr && !index_->Insert(NameIndex::HashOf(child->GetName()), index)) {
    return false;
  }
  // Children without a name are recorded as well, since Remove relies on the record in an indexed
  // node.
  child->holder_ = this;
  child->holderSlot_ = index;
  return true;
}

void Node::Untrack(int index) {
  NamedObject* child = Items()[index - 1];
  if (child == nullptr) return;
  Forget(child);
  if (child->GetName() != nullptr) index_->Erase(NameIndex::HashOf(child->GetName()), index);
}

void Node::BuildIndex() {
  index_ = new (std::nothrow) NameIndex;
  if (index_ == nullptr) return;
  if (!index_->Reserve(count_)) {
    DropIndex();
    return;
  }
  for (int i = 1; i <= count_; ++i) {
    if (!Track(i)) {
      DropIndex();
      return;
    }
  }
}

void Node::DropIndex() {
  if (index_ == nullptr) return;
  NamedObject* const* items = Items();
  for (int i = 0; i < count_; ++i) {
    if (items[i] != nullptr) Forget(items[i]);
  }
  delete index_;
  index_ = nullptr;
}

void Node::Forget(NamedObject* child) {
  child->holder_ = nullptr;
  child->holderSlot_ = 0;
}

// First half of a renaming, called while the old name is still there to be hashed; the record in
// the child stays, as its slot does not change.
void Node::ForgetName(int index) {
  if (index_ != nullptr && InRange(index)) {
    const NamedObject* child = Items()[index - 1];
    if (child != nullptr && child->GetName() != nullptr) {
      index_->Erase(NameIndex::HashOf(child->GetName()), index);
    }
  }
}

void Node::LearnName(int index) {
  if (index_ == nullptr || !InRange(index)) return;
  const NamedObject* child = Items()[index - 1];
  if (child == nullptr || child->GetName() == nullptr) return;
  // An index lacking one name would miss that child, so it is dropped and lookups scan.
  if (!index_->Insert(NameIndex::HashOf(child->GetName()), index)) DropIndex();
}

}  // namespace corvane
