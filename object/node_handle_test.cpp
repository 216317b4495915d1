// NodeHandle forwards every operation to its node and passes results through
// unchanged; the ...Copy operations insert a clone of another handle's target.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "object/node.h"
#include "object/testing/tracked_objects.h"

namespace corvane {
namespace {

using testing_support::BuildNode;
using testing_support::DestroyLog;
using testing_support::kHole;
using testing_support::Slots;
using testing_support::Tracked;

using NodePtr = std::unique_ptr<Node>;

std::string Show(int result) { return std::to_string(result); }
// A null pointer and a child without a name give different texts, so one cannot pass for the other
// in a comparison.
std::string Show(const NamedObject* object) {
  if (object == nullptr) return "null";
  return object->GetName() != nullptr ? object->GetName() : "?";
}
// Describes a child handed back to the caller, then destroys it.
std::string ShowOwned(NamedObject* object) {
  // Takes ownership at once; the text is complete before the child is destroyed on return.
  std::unique_ptr<NamedObject> owned(object);
  return "owned " + Show(object);
}
// Adds a new child named `name`, destroying it when the node refuses it.
template <typename N>
int AddNamed(N& node, const char* name) {
  // Node and NodeHandle share no base that declares Add, hence the template; either way the caller
  // keeps a refused child and has to destroy it.
  NamedObject* child = new NamedObject(name);
  const int index = node.Add(child);
  if (index == 0) delete child;
  return index;
}

// One operation, written once and run both through a handle and directly.
struct ForwardCase {
  const char* label;
  std::function<std::string(NodeHandle&)> viaHandle;
  std::function<std::string(Node&)> direct;
};
template <typename F>
ForwardCase Both(const char* label, F operation) {
  // The generic lambda is copied into both members and instantiated once for NodeHandle and once
  // for Node, so both runs execute the same source text.
  return {label, operation, operation};
}

TEST(NodeHandle, ForwardsEveryOperationAndPassesResultsThrough) {
  // Each case starts from the slots c, empty, a, b. Adding "d" therefore fills slot 2, adding "B"
  // is refused with 0 because of b, and RemoveAt(2) meets the hole and gives 0.
  const ForwardCase cases[] = {
      Both("Add", [](auto& n) { return Show(AddNamed(n, "d")); }),
      Both("Add duplicate", [](auto& n) { return Show(AddNamed(n, "B")); }),
      Both("Remove", [](auto& n) { return Show(n.Remove(n.GetAt(3))); }),
      Both("RemoveByName", [](auto& n) { return Show(n.RemoveByName("C")); }),
      Both("RemoveAt", [](auto& n) { return Show(n.RemoveAt(4)); }),
      Both("RemoveAt hole", [](auto& n) { return Show(n.RemoveAt(2)); }),
      Both("Find", [](auto& n) { return Show(n.Find("A")); }),
      Both("GetAt", [](auto& n) { return Show(n.GetAt(4)); }),
      Both("IndexOf", [](auto& n) { return Show(n.IndexOf("b")); }),
      Both("FirstFree", [](auto& n) { return Show(n.FirstFree()); }),
      Both("GetCount", [](auto& n) { return Show(n.GetCount()); }),
      Both("DetachByName",
           [](auto& n) { return ShowOwned(n.DetachByName("a", new NamedObject("x"))); }),
      Both("DetachAt", [](auto& n) { return ShowOwned(n.DetachAt(1, nullptr)); }),
      Both("ReplaceByName",
           [](auto& n) { return Show(n.ReplaceByName("b", new NamedObject("y"))); }),
      Both("ReplaceAt", [](auto& n) { return Show(n.ReplaceAt(2, new NamedObject("z"))); }),
      Both("Compact", [](auto& n) { return Show(n.Compact()); }),
      Both("SwapByName",
           [](auto& n) {
             // There is no result to show, so the empty text matches trivially and the comparison
             // of the slots below does the checking.
             n.SwapByName("a", "b");
             return std::string();
           }),
      Both("Swap",
           [](auto& n) {
             n.Swap(1, 2);
             return std::string();
           }),
      Both("Sort",
           [](auto& n) {
             n.Sort(nullptr, 0);
             return std::string();
           }),
      Both("Sort descending",
           [](auto& n) {
             n.Sort(nullptr, 1);
             return std::string();
           }),
  };
  for (const ForwardCase& c : cases) {
    // Two nodes of equal content: one is changed directly and serves as the model for the one
    // changed through the handle.
    NodePtr direct(BuildNode({"c", kHole, "a", "b"}));
    NodePtr target(BuildNode({"c", kHole, "a", "b"}));
    NodeHandle* handle = static_cast<NodeHandle*>(target->GetInterface(IidNode));
    ASSERT_NE(handle, nullptr);
    const std::string expected = c.direct(*direct);
    EXPECT_EQ(c.viaHandle(*handle), expected) << c.label;
    EXPECT_EQ(Slots(*target), Slots(*direct)) << c.label;
    // The handle does not offer the stored index, so it is read from the nodes; it shows that the
    // bookkeeping of holes followed the change too.
    EXPECT_EQ(target->FirstFreeField(), direct->FirstFreeField()) << c.label;
    // The one reference is the handle's own: forwarding may neither take nor drop any.
    EXPECT_EQ(target->RefCount(), 1) << c.label;
    // The handle has to let go while its target lives; the target is destroyed at the end of this
    // pass.
    handle->Release();
  }
}

TEST(NodeHandle, LendsTheVeryObjectsOfItsNode) {
  NodePtr node(BuildNode({"a", "b"}));
  NodeHandle* handle = static_cast<NodeHandle*>(node->GetInterface(IidNode));
  ASSERT_NE(handle, nullptr);
  // On two character pointers EXPECT_EQ compares addresses, so equal text in a copied string would
  // not pass.
  EXPECT_EQ(handle->GetName(), node->GetName());
  EXPECT_EQ(handle->GetAt(2), node->GetAt(2));
  EXPECT_EQ(handle->Find("A"), node->GetAt(1));
  EXPECT_EQ(handle->MatchName("ROOT"), node.get());
  handle->Release();
}

// A node "root" with slots a, -, c, and a Tracked source named `sourceName`.
struct CopyFixture {
  explicit CopyFixture(const char* sourceName)
      : node(BuildNode({"a", kHole, "c"}, &log)), source(sourceName, &log) {
    handle = static_cast<NodeHandle*>(node->GetInterface(IidNode));
    sourceHandle = static_cast<NamedHandle*>(source.GetInterface(IidNamed));
  }
  // This body runs before the members are destroyed, so both targets are still alive when their
  // handles let go.
  ~CopyFixture() {
    sourceHandle->Release();
    handle->Release();
  }
  // The clone in `index` is a new Tracked of the source's name.
  void ExpectCloneAt(int index) const {
    const NamedObject* child = node->GetAt(index);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, &source);
    // typeid of the dereferenced pointer gives the dynamic type, so a clone cut down to a plain
    // NamedObject would fail here.
    EXPECT_EQ(typeid(*child), typeid(Tracked));
    EXPECT_TRUE(child->HasName(source.GetName()));
  }

  // Declared first, and so destroyed last: the node's children and the source write to it when
  // they are destroyed.
  DestroyLog log;
  NodePtr node;
  Tracked source;
  NodeHandle* handle;
  NamedHandle* sourceHandle;
};

TEST(NodeHandle, AddCopyInsertsACloneOfTheSourceTarget) {
  CopyFixture f("n");
  // The clone lands in slot 2, the hole between a and c.
  EXPECT_EQ(f.handle->AddCopy(f.sourceHandle), 2);
  f.ExpectCloneAt(2);
  EXPECT_EQ(f.source.RefCount(), 1);  // only the source handle's reference
  EXPECT_TRUE(f.log.empty());
}

TEST(NodeHandle, AddCopyDestroysACloneThatTheNodeRefuses) {
  CopyFixture f("A");
  EXPECT_EQ(f.handle->AddCopy(f.sourceHandle), 0);
  EXPECT_EQ(f.log, DestroyLog{"A"});  // the refused clone, not leaked
  EXPECT_EQ(Slots(*f.node), "a,-,c");
  // A null source gives a null clone, which Add refuses with 0; deleting null then does nothing.
  EXPECT_EQ(f.handle->AddCopy(nullptr), 0);
}

TEST(NodeHandle, DetachCopyHandsBackTheFormerChild) {
  CopyFixture f("n");
  // The former child records its destruction in f.log, so its owner is declared after f and goes
  // first.
  std::unique_ptr<NamedObject> former(f.handle->DetachAtCopy(1, f.sourceHandle));
  EXPECT_EQ(Show(former.get()), "a");
  f.ExpectCloneAt(1);
  // Names are not tested, so a second clone of the same name goes in.
  std::unique_ptr<NamedObject> c(f.handle->DetachByNameCopy("C", f.sourceHandle));
  EXPECT_EQ(Show(c.get()), "c");
  f.ExpectCloneAt(3);
  // Null here means that the slot was empty, not that the call failed: the clone has gone in, as
  // the next line shows.
  EXPECT_EQ(f.handle->DetachAtCopy(2, f.sourceHandle), nullptr);  // a hole gets filled
  EXPECT_EQ(Slots(*f.node), "n,n,n");
  EXPECT_EQ(f.node->FirstFreeField(), 0);
  EXPECT_TRUE(f.log.empty());  // nothing destroyed: the former children are ours
}

TEST(NodeHandle, ReplaceCopyDestroysTheFormerChild) {
  CopyFixture f("n");
  EXPECT_EQ(f.handle->ReplaceAtCopy(3, f.sourceHandle), 3);
  EXPECT_EQ(f.log, DestroyLog{"c"});
  f.ExpectCloneAt(3);
  EXPECT_EQ(f.handle->ReplaceByNameCopy("A", f.sourceHandle), 1);
  // The log keeps the order of destruction. The parentheses stop the macro from taking the comma
  // between the braces as a separator of its arguments.
  EXPECT_EQ(f.log, (DestroyLog{"c", "a"}));
  EXPECT_EQ(Slots(*f.node), "n,-,n");
}

TEST(NodeHandle, CopyOperationsWithoutASlotMakeNoClone) {
  CopyFixture f("n");
  // The slots run from 1 to 3, so 0 and 4 are the nearest indices out of range on either side.
  EXPECT_EQ(f.handle->DetachAtCopy(0, f.sourceHandle), nullptr);
  EXPECT_EQ(f.handle->DetachAtCopy(4, f.sourceHandle), nullptr);
  EXPECT_EQ(f.handle->DetachByNameCopy("absent", f.sourceHandle), nullptr);
  EXPECT_EQ(f.handle->ReplaceAtCopy(0, f.sourceHandle), 0);
  EXPECT_EQ(f.handle->ReplaceAtCopy(4, f.sourceHandle), 0);
  EXPECT_EQ(f.handle->ReplaceByNameCopy("absent", f.sourceHandle), 0);
  EXPECT_EQ(Slots(*f.node), "a,-,c");
  // A clone made and then destroyed again would have left its name here.
  EXPECT_TRUE(f.log.empty());  // and the leak checker finds no stray clone
}

TEST(NodeHandle, CopyOfANodeIsDeep) {
  NodePtr node(BuildNode({}));
  Node source("sub");
  source.Add(new NamedObject("x"));
  NodeHandle* handle = static_cast<NodeHandle*>(node->GetInterface(IidNode));
  // A NodeHandle is also a NamedHandle, which is all that AddCopy asks of its source.
  NamedHandle* sourceHandle = static_cast<NamedHandle*>(source.GetInterface(IidNode));
  EXPECT_EQ(handle->AddCopy(sourceHandle), 1);
  // The cast succeeds only if cloning through the base type kept the class Node.
  Node* copy = dynamic_cast<Node*>(node->GetAt(1));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Slots(*copy), "x");
  // Each node destroys its own children, so a child shared by both would be destroyed twice.
  EXPECT_NE(copy->GetAt(1), source.GetAt(1));
  sourceHandle->Release();
  handle->Release();
}

}  // namespace
}  // namespace corvane
