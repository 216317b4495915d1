#include "object/named_object.h"

#include <cstring>

#include "base/text_functions.h"
#include "object/node.h"
#include "object/object_pool.h"

namespace corvane {

NamedObject::NamedObject() : RefObject(0), name_(nullptr) {}

namespace {

// Names live in the object pool beside their objects; the piece's size is
// the name's length and its terminating zero. Null or empty gives null.
char* CopyName(const char* text) {
  const std::size_t length = TextLength(text);
  if (length == 0) return nullptr;
  char* copy = static_cast<char*>(object_pool::Allocate(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void ReleaseName(char* name) {
  if (name != nullptr) object_pool::Release(name, std::strlen(name) + 1);
}

}  // namespace

// A new object sits in no node yet, so no node needs telling of its name.
NamedObject::NamedObject(const char* name) : RefObject(0), name_(CopyName(name)) {}

NamedObject::NamedObject(const NamedObject& source)
    : RefObject(source), name_(CopyName(source.GetName())) {}

NamedObject::~NamedObject() { ReleaseName(name_); }

InterfaceHandle* NamedObject::GetInterface(int id) {
  if (id == IidNamed) return MakeHandle<NamedHandle>(this);
  return RefObject::GetInterface(id);
}

NamedObject* NamedObject::Clone() const { return new (std::nothrow) NamedObject(*this); }

void NamedObject::SetName(const char* text) {
  // Copy before releasing, so that passing the current name is harmless.
  char* copy = CopyName(text);
  // A node that indexes its children by name must move this one in its
  // index, or it would go on finding it under the old name only.
  Node* holder = holder_;
  const int slot = holderSlot_;
  if (holder != nullptr) holder->ForgetName(slot);
  ReleaseName(name_);
  name_ = copy;
  if (holder != nullptr) holder->LearnName(slot);
}

int NamedObject::HasName(const char* text) const { return NamesEqual(text, name_) ? 1 : 0; }

NamedObject* NamedObject::MatchName(const char* text) { return HasName(text) ? this : nullptr; }

}  // namespace corvane
