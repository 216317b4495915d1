// Test helpers for the object library: a named object that records its
// destruction, a builder for nodes with empty slots, and a one-line picture
// of a node's slots ("a,-,?" = child a, an empty slot, an unnamed child).
#ifndef CORVANE_OBJECT_TESTING_TRACKED_OBJECTS_H_
#define CORVANE_OBJECT_TESTING_TRACKED_OBJECTS_H_

#include <new>
#include <string>
#include <vector>

#include "object/node.h"

namespace corvane {
namespace testing_support {

using DestroyLog = std::vector<std::string>;

// Appends its name ("?" when it has none) to a log when destroyed.
class Tracked : public NamedObject {
 public:
  Tracked(const char* name, DestroyLog* log) : NamedObject(name), log_(log) {}
  Tracked(const Tracked& source) : NamedObject(source), log_(source.log_) {}
  ~Tracked() override {
    if (log_ != nullptr) log_->push_back(GetName() != nullptr ? GetName() : "?");
  }
  Tracked* Clone() const override { return new (std::nothrow) Tracked(*this); }

 private:
  DestroyLog* log_;
};

// Marks an empty slot in BuildNode's list.
constexpr const char* kHole = nullptr;
// Marks an unnamed child in BuildNode's list.
constexpr const char* kUnnamed = "";

// A heap node whose slots hold Tracked children named as listed; kHole
// leaves the slot empty, kUnnamed puts a child without a name there.
inline Node* BuildNode(const std::vector<const char*>& slots, DestroyLog* log = nullptr) {
  Node* node = new Node("root");
  std::vector<int> holes;
  int index = 0;
  for (const char* name : slots) {
    ++index;
    if (name == kHole) {
      const std::string placeholder = "#hole" + std::to_string(index);
      node->Add(new Tracked(placeholder.c_str(), nullptr));
      holes.push_back(index);
    } else {
      node->Add(new Tracked(name, log));
    }
  }
  for (int hole : holes) node->RemoveAt(hole);
  return node;
}

// "a,-,?": one entry per slot, "-" for an empty slot, "?" for no name.
inline std::string Slots(const Node& node) {
  std::string picture;
  for (int i = 1; i <= node.GetCount(); ++i) {
    if (i > 1) picture += ',';
    const NamedObject* child = node.GetAt(i);
    if (child == nullptr) {
      picture += '-';
    } else {
      picture += child->GetName() != nullptr ? child->GetName() : "?";
    }
  }
  return picture;
}

}  // namespace testing_support
}  // namespace corvane

#endif  // CORVANE_OBJECT_TESTING_TRACKED_OBJECTS_H_
