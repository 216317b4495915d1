#include "object/named_object.h"

#include "text/text_functions.h"

namespace corvane {

NamedObject::NamedObject() : RefObject(0), name_(nullptr) {}

NamedObject::NamedObject(const char* name) : RefObject(0), name_(nullptr) {
  SetName(name);
}

NamedObject::NamedObject(const NamedObject& source) : RefObject(source), name_(nullptr) {
  SetName(source.GetName());
}

NamedObject::~NamedObject() { ReleaseText(name_); }

InterfaceHandle* NamedObject::GetInterface(int id) {
  if (id == IidNamed) return MakeHandle<NamedHandle>(this);
  return RefObject::GetInterface(id);
}

NamedObject* NamedObject::Clone() const { return new (std::nothrow) NamedObject(*this); }

void NamedObject::SetName(const char* text) {
  // Copy before releasing, so that passing the current name is harmless.
  char* copy = TextLength(text) != 0 ? DuplicateText(text) : nullptr;
  ReleaseText(name_);
  name_ = copy;
}

int NamedObject::HasName(const char* text) const { return NamesEqual(text, name_) ? 1 : 0; }

NamedObject* NamedObject::MatchName(const char* text) {
  return HasName(text) ? this : nullptr;
}

}  // namespace corvane
