// Objects with an optional name, compared without regard to ASCII letter
// case, and the named interface (17). An empty name is never stored: it
// becomes "no name" (null).
#ifndef CORVANE_OBJECT_NAMED_OBJECT_H_
#define CORVANE_OBJECT_NAMED_OBJECT_H_

#include "object/ref_object.h"

namespace corvane {

class Node;

class NamedObject : public RefObject {
 public:
  NamedObject();
  explicit NamedObject(const char* name);
  NamedObject(const NamedObject& source);

  // 17 gives a NamedHandle, 0 an InterfaceHandle, anything else null.
  InterfaceHandle* GetInterface(int id) override;
  ~NamedObject() override;
  // A new heap copy of the same class and contents, owned by the caller;
  // null when memory is exhausted.
  virtual NamedObject* Clone() const;

  // Stores a heap copy of `text`; null or empty stores no name.
  void SetName(const char* text);
  // The name (borrowed), or null when the object has none.
  const char* GetName() const { return name_; }
  // 1 iff `text` equals the name without regard to case (absent = absent).
  int HasName(const char* text) const;
  // This object iff HasName(text), else null.
  NamedObject* MatchName(const char* text);

 private:
  // An indexed node that holds this object notes here the slot it holds it
  // in, so that a renaming can tell that node; a copy sits in no node.
  friend class Node;
  char* name_;
  Node* holder_ = nullptr;
  int holderSlot_ = 0;
};

// Handle of interface IidNamed; every operation forwards to the target.
class NamedHandle : public InterfaceHandle {
 public:
  explicit NamedHandle(NamedObject* target) : InterfaceHandle(target) {}

  virtual void SetName(const char* text) { Named()->SetName(text); }
  virtual const char* GetName() { return Named()->GetName(); }
  virtual int HasName(const char* text) { return Named()->HasName(text); }
  virtual NamedObject* MatchName(const char* text) { return Named()->MatchName(text); }
  virtual NamedObject* Clone() { return Named()->Clone(); }

 protected:
  NamedObject* Named() const { return static_cast<NamedObject*>(Target()); }
};

}  // namespace corvane

#endif  // CORVANE_OBJECT_NAMED_OBJECT_H_
