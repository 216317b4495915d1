// A named object that owns an ordered list of children in 1-based slots.
// Removing a child leaves an empty slot; Add fills the first empty slot
// before it grows the list and refuses a second child of an equal name.
// Lookups by name, Add, removal and the bookkeeping of empty slots take
// constant time however many children a node holds (a large node keeps a
// name index that follows every change of its slots and every renaming of
// a child it holds); only Compact and Sort walk all the slots.
// A derived class may keep its children in another form until they are
// needed (a section read from a file keeps its lines): every operation that
// looks at the slots, and the copy, builds them first.
#ifndef CORVANE_OBJECT_NODE_H_
#define CORVANE_OBJECT_NODE_H_

#include "object/named_object.h"

namespace corvane {

class Comparator;
class NameIndex;

class Node : public NamedObject {
 public:
  Node();
  explicit Node(const char* name);
  // Deep copy: clones of the source's children, empty slots left out.
  Node(const Node& source);

  // 18 gives a NodeHandle; other ids go to NamedObject.
  InterfaceHandle* GetInterface(int id) override;
  // Destroys every child in slot order, then the name.
  ~Node() override;
  Node* Clone() const override;
  // Exchange sort of the slots (empty slots included); a null comparator
  // sorts by name.
  virtual void Sort(Comparator* comparator, int descending);

  // Index where the child now sits (the node owns it), or 0 when the child
  // is null or its name is taken (the caller keeps it).
  int Add(NamedObject* child);
  // Destroys the child in the slot and leaves the slot empty; the index, or
  // 0 when out of range or empty.
  int RemoveAt(int index);
  int RemoveByName(const char* name);
  // Removes this very object (pointer identity); its index or 0.
  int Remove(NamedObject* object);
  // The child (lent), or null for an empty slot or an index out of range.
  NamedObject* GetAt(int index) const;
  NamedObject* Find(const char* name) const;
  // First slot whose child's name equals `name` without regard to case; 0
  // when `name` is null or nobody matches.
  int IndexOf(const char* name) const;
  // First empty slot by a fresh scan, or 0.
  int FirstFree() const;
  // Number of slots, empty ones included.
  int GetCount() const {
    Ready();
    return count_;
  }
  // Puts `object` into the slot and hands the former child back to the
  // caller undestroyed; null (and no change) when out of range.
  NamedObject* DetachAt(int index, NamedObject* object);
  NamedObject* DetachByName(const char* name, NamedObject* object);
  // Destroys the former child and puts `object` into the slot; the index, or
  // 0 (no change) when out of range.
  int ReplaceAt(int index, NamedObject* object);
  int ReplaceByName(const char* name, NamedObject* object);
  // Exchanges two slots when both indices are in range.
  void Swap(int index1, int index2);
  void SwapByName(const char* name1, const char* name2);
  // Removes every empty slot, keeping the order; the new count.
  int Compact();

  // The stored first-empty-slot index (0 when none); for tests.
  int FirstFreeField() const {
    Ready();
    return firstFree_;
  }

 protected:
  // While set, the children are kept in the derived class's own form and
  // the slots are empty; the first look at the slots calls BuildDeferred,
  // which must clear the mark before it adds the children.
  void SetDeferred(bool deferred) { deferred_ = deferred; }
  bool IsDeferred() const { return deferred_; }
  virtual void BuildDeferred() { deferred_ = false; }

  // Add for a child whose name the caller has just looked up in vain: the
  // same result, without a second lookup.
  int AddAbsent(NamedObject* child);

 private:
  friend class NamedObject;  // tells the node when a child it holds is renamed

  // Below this many slots a node scans its children; from it on it keeps a
  // name index (when memory allows), so lookups and Add cost the same at
  // any size.
  static constexpr int kIndexFrom = 8;

  bool InRange(int index) const { return index >= 1 && index <= count_; }
  // Builds the children kept in another form, if any. Building does not
  // change what the node holds, only its form, so const lookups do it too.
  void Ready() const {
    if (deferred_) const_cast<Node*>(this)->BuildDeferred();
  }
  // Room the slot storage has for `count` slots: one slot lives in the node
  // itself, more in a heap array whose length is a power of two.
  static constexpr int kFirstArray = 4;
  static int CapacityFor(int count);
  NamedObject* const* Items() const { return count_ <= 1 ? &slots_.one : slots_.many; }
  NamedObject** Items() { return count_ <= 1 ? &slots_.one : slots_.many; }
  // Appends `child` as slot count + 1; its index, or 0 when memory is out.
  int Append(NamedObject* child);
  // Puts `object` (possibly null) into the slot in range, keeping firstFree,
  // the count of empty slots and the index right; the former child is the
  // caller's to destroy or to hand back.
  void Store(int index, NamedObject* object);
  // The first empty slot at or after `index`, or 0.
  int HoleFrom(int index) const;
  // Index maintenance: record or forget the child in a slot, build the
  // index, or give it up (then lookups scan again).
  bool Track(int index);
  void Untrack(int index);
  void BuildIndex();
  void DropIndex();
  // Clears the record of the node that holds `child`.
  static void Forget(NamedObject* child);
  // A held child is about to change its name, or has changed it.
  void ForgetName(int index);
  void LearnName(int index);

  // The slots: in the node itself while there is at most one, else in a
  // heap array of CapacityFor(count_) (or, after a failed shrink, more).
  union SlotStorage {
    NamedObject* one;
    NamedObject** many;
  } slots_;
  NameIndex* index_;  // null while the node scans
  int count_;         // slots, empty ones included
  int firstFree_;
  int holes_;  // empty slots
  bool deferred_ = false;
};

// Handle of interface IidNode; every operation forwards to the target.
// The ...Copy operations insert a clone of the source handle's target.
class NodeHandle : public NamedHandle {
 public:
  explicit NodeHandle(Node* target) : NamedHandle(target) {}

  // A clone that Add refuses is destroyed here: nobody else holds it.
  virtual int AddCopy(NamedHandle* source) {
    NamedObject* copy = CloneOf(source);
    const int index = Add(copy);
    if (index == 0) delete copy;
    return index;
  }
  virtual int Add(NamedObject* object) { return N()->Add(object); }
  virtual int Remove(NamedObject* object) { return N()->Remove(object); }
  virtual int RemoveByName(const char* name) { return N()->RemoveByName(name); }
  virtual int RemoveAt(int index) { return N()->RemoveAt(index); }
  virtual NamedObject* Find(const char* name) { return N()->Find(name); }
  virtual NamedObject* GetAt(int index) { return N()->GetAt(index); }
  virtual int IndexOf(const char* name) { return N()->IndexOf(name); }
  virtual int FirstFree() { return N()->FirstFree(); }
  virtual int GetCount() { return N()->GetCount(); }
  // The ...Copy operations below make no clone when no slot would take it.
  virtual NamedObject* DetachByNameCopy(const char* name, NamedHandle* source) {
    if (N()->IndexOf(name) == 0) return nullptr;
    return N()->DetachByName(name, CloneOf(source));
  }
  virtual NamedObject* DetachByName(const char* name, NamedObject* object) {
    return N()->DetachByName(name, object);
  }
  virtual NamedObject* DetachAtCopy(int index, NamedHandle* source) {
    if (!HasSlot(index)) return nullptr;
    return N()->DetachAt(index, CloneOf(source));
  }
  virtual NamedObject* DetachAt(int index, NamedObject* object) {
    return N()->DetachAt(index, object);
  }
  virtual int ReplaceByNameCopy(const char* name, NamedHandle* source) {
    if (N()->IndexOf(name) == 0) return 0;
    return N()->ReplaceByName(name, CloneOf(source));
  }
  virtual int ReplaceByName(const char* name, NamedObject* object) {
    return N()->ReplaceByName(name, object);
  }
  virtual int ReplaceAtCopy(int index, NamedHandle* source) {
    if (!HasSlot(index)) return 0;
    return N()->ReplaceAt(index, CloneOf(source));
  }
  virtual int ReplaceAt(int index, NamedObject* object) { return N()->ReplaceAt(index, object); }
  virtual int Compact() { return N()->Compact(); }
  virtual void SwapByName(const char* name1, const char* name2) { N()->SwapByName(name1, name2); }
  virtual void Swap(int index1, int index2) { N()->Swap(index1, index2); }
  virtual void Sort(Comparator* comparator, int descending) { N()->Sort(comparator, descending); }

 protected:
  Node* N() const { return static_cast<Node*>(Target()); }

 private:
  bool HasSlot(int index) const { return index >= 1 && index <= N()->GetCount(); }
  static NamedObject* CloneOf(NamedHandle* source) {
    return source != nullptr ? source->Clone() : nullptr;
  }
};

}  // namespace corvane

#endif  // CORVANE_OBJECT_NODE_H_
