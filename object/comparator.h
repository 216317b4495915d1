// Ordering of library objects, used by Node::Sort and by filtered copies.
// A Comparator implements GreaterOrEqual and Equal; the other relations are
// derived from those two through the object's own table.
#ifndef CORVANE_OBJECT_COMPARATOR_H_
#define CORVANE_OBJECT_COMPARATOR_H_

#include "object/ref_object.h"

namespace corvane {

class Comparator : public RefObject {
 public:
  Comparator() : RefObject(0) {}

  // 20 gives a ComparatorHandle, 0 an InterfaceHandle, anything else null.
  InterfaceHandle* GetInterface(int id) override;
  ~Comparator() override = default;

  virtual int GreaterOrEqual(RefObject* a, RefObject* b) = 0;
  // 1 if !GreaterOrEqual(a, b); else Equal(a, b).
  virtual int LessOrEqual(RefObject* a, RefObject* b);
  virtual int Less(RefObject* a, RefObject* b);
  virtual int Greater(RefObject* a, RefObject* b);
  // a on ties.
  virtual RefObject* Max(RefObject* a, RefObject* b);
  virtual RefObject* Min(RefObject* a, RefObject* b);
  // Filter for copies: every object passes.
  virtual int Accepts(RefObject* object);
  virtual int Equal(RefObject* a, RefObject* b) = 0;
};

// Orders by name, read through each object's named interface. From low to
// high: objects without a named interface (null included), named objects by
// case-insensitive name, then objects that have no name.
class NameComparator : public Comparator {
 public:
  NameComparator() = default;
  int GreaterOrEqual(RefObject* a, RefObject* b) override;
  int Equal(RefObject* a, RefObject* b) override;
};

// Handle of interface IidComparator; every operation forwards to the target.
class ComparatorHandle : public InterfaceHandle {
 public:
  explicit ComparatorHandle(Comparator* target) : InterfaceHandle(target) {}

  virtual int GreaterOrEqual(RefObject* a, RefObject* b) { return C()->GreaterOrEqual(a, b); }
  virtual int LessOrEqual(RefObject* a, RefObject* b) { return C()->LessOrEqual(a, b); }
  virtual int Less(RefObject* a, RefObject* b) { return C()->Less(a, b); }
  virtual int Greater(RefObject* a, RefObject* b) { return C()->Greater(a, b); }
  virtual RefObject* Max(RefObject* a, RefObject* b) { return C()->Max(a, b); }
  virtual RefObject* Min(RefObject* a, RefObject* b) { return C()->Min(a, b); }
  virtual int Accepts(RefObject* object) { return C()->Accepts(object); }
  virtual int Equal(RefObject* a, RefObject* b) { return C()->Equal(a, b); }

 private:
  Comparator* C() const { return static_cast<Comparator*>(Target()); }
};

}  // namespace corvane

#endif  // CORVANE_OBJECT_COMPARATOR_H_
