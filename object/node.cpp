#include "object/node.h"

#include <new>

namespace corvane {

Node::Node() : count_(0), capacity_(0), firstFree_(0), items_(nullptr) {}

Node::Node(const char* name)
    : NamedObject(name), count_(0), capacity_(0), firstFree_(0), items_(nullptr) {}

Node::Node(const Node& source)
    : NamedObject(source), count_(0), capacity_(0), firstFree_(0), items_(nullptr) {
  for (int i = 1; i <= source.GetCount(); ++i) {
    NamedObject* child = source.GetAt(i);
    if (child == nullptr) continue;
    NamedObject* copy = child->Clone();
    if (copy != nullptr && Add(copy) == 0) delete copy;
  }
}

Node::~Node() {
  for (int i = 0; i < count_; ++i) delete items_[i];
  delete[] items_;
}

InterfaceHandle* Node::GetInterface(int id) {
  if (id == IidNode) return MakeHandle<NodeHandle>(this);
  return NamedObject::GetInterface(id);
}

Node* Node::Clone() const { return new (std::nothrow) Node(*this); }

int Node::Add(NamedObject* child) {
  if (child == nullptr) return 0;
  if (child->GetName() != nullptr && Find(child->GetName()) != nullptr) return 0;
  if (firstFree_ > count_) firstFree_ = 0;
  if (firstFree_ >= 1) {
    const int index = firstFree_;
    items_[index - 1] = child;
    firstFree_ = FirstFree();
    return index;
  }
  if (count_ == capacity_) {
    // Room grows geometrically, so that filling a node costs linear copying
    // (a request body of many items must not cost quadratic time).
    const int room = capacity_ < 4 ? 4 : capacity_ * 2;
    NamedObject** grown = new (std::nothrow) NamedObject*[room];
    if (grown == nullptr) return 0;
    for (int i = 0; i < count_; ++i) grown[i] = items_[i];
    delete[] items_;
    items_ = grown;
    capacity_ = room;
  }
  items_[count_] = child;
  return ++count_;
}

int Node::RemoveAt(int index) {
  if (!InRange(index) || items_[index - 1] == nullptr) return 0;
  delete items_[index - 1];
  items_[index - 1] = nullptr;
  firstFree_ = FirstFree();
  return index;
}

int Node::RemoveByName(const char* name) { return RemoveAt(IndexOf(name)); }

int Node::Remove(NamedObject* object) {
  if (object == nullptr) return 0;
  for (int i = 1; i <= count_; ++i) {
    if (items_[i - 1] == object) return RemoveAt(i);
  }
  return 0;
}

NamedObject* Node::GetAt(int index) const { return InRange(index) ? items_[index - 1] : nullptr; }

NamedObject* Node::Find(const char* name) const { return GetAt(IndexOf(name)); }

int Node::IndexOf(const char* name) const {
  if (name == nullptr) return 0;
  for (int i = 1; i <= count_; ++i) {
    const NamedObject* child = items_[i - 1];
    if (child == nullptr || child->GetName() == nullptr) continue;
    if (child->HasName(name)) return i;
  }
  return 0;
}

int Node::FirstFree() const {
  for (int i = 1; i <= count_; ++i) {
    if (items_[i - 1] == nullptr) return i;
  }
  return 0;
}

NamedObject* Node::DetachAt(int index, NamedObject* object) {
  if (!InRange(index)) return nullptr;
  NamedObject* former = items_[index - 1];
  items_[index - 1] = object;
  firstFree_ = FirstFree();
  return former;
}

NamedObject* Node::DetachByName(const char* name, NamedObject* object) {
  return DetachAt(IndexOf(name), object);
}

int Node::ReplaceAt(int index, NamedObject* object) {
  if (!InRange(index)) return 0;
  delete items_[index - 1];
  items_[index - 1] = object;
  firstFree_ = FirstFree();
  return index;
}

int Node::ReplaceByName(const char* name, NamedObject* object) {
  return ReplaceAt(IndexOf(name), object);
}

void Node::Swap(int index1, int index2) {
  if (!InRange(index1) || !InRange(index2)) return;
  NamedObject* first = items_[index1 - 1];
  items_[index1 - 1] = items_[index2 - 1];
  items_[index2 - 1] = first;
  firstFree_ = FirstFree();
}

void Node::SwapByName(const char* name1, const char* name2) {
  Swap(IndexOf(name1), IndexOf(name2));
}

int Node::Compact() {
  // Packs the children in place; the room behind them stays for later adds.
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    if (items_[i] != nullptr) items_[kept++] = items_[i];
  }
  for (int i = kept; i < count_; ++i) items_[i] = nullptr;
  count_ = kept;
  firstFree_ = 0;
  return count_;
}

}  // namespace corvane
