/*
 * Exercises Node as the owner of children in slots numbered from 1, where removing a child leaves
 * an empty slot that keeps its number until something fills it or Compact closes it up. Many tests
 * build a tree with BuildNode, change it, and compare the text from Slots, in which "-" stands for
 * an empty slot and "?" for an unnamed child. The DestroyLog given to tracked children gathers
 * their names in order of destruction, which tells a destroyed child from one moved or handed
 * back. Steps within a test build on the state left by earlier ones, so their order matters.
 */
#include "object/node.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "object/testing/tracked_objects.h"

namespace corvane {
namespace {

using testing_support::BuildNode;
using testing_support::DestroyLog;
using testing_support::kHole;
using testing_support::kUnnamed;
using testing_support::Slots;
using testing_support::Tracked;

using NodePtr = std::unique_ptr<Node>;

TEST(Node, AddAppendsAndRefusesNullAndDuplicatesInAnyLetterCase) {
  Node node;
  EXPECT_EQ(node.GetCount(), 0);
  EXPECT_EQ(node.Add(new NamedObject("Main")), 1);
  EXPECT_EQ(node.Add(new NamedObject("other")), 2);
  for (const char* duplicate : {"Main", "MAIN", "main", "OTHER"}) {
    // A refused object stays with the caller. This one lives on the stack, so a node that took it
    // would later delete memory that never came from the heap.
    NamedObject refused(duplicate);
    EXPECT_EQ(node.Add(&refused), 0) << duplicate;
  }
  EXPECT_EQ(node.Add(nullptr), 0);
  EXPECT_EQ(Slots(node), "Main,other");
  EXPECT_EQ(node.FirstFree(), 0);
}

TEST(Node, ChildrenWithoutNamesAreNeverDuplicates) {
  Node node;
  EXPECT_EQ(node.Add(new NamedObject), 1);
  // An empty name counts as no name, so this child does not clash with the one before it.
  EXPECT_EQ(node.Add(new NamedObject("")), 2);
  EXPECT_EQ(Slots(node), "?,?");
}

TEST(Node, RemoveAtLeavesAHoleThatAddFillsFirst) {
  DestroyLog log;
  NodePtr node(BuildNode({"a", "b", "c"}, &log));
  EXPECT_EQ(node->RemoveAt(2), 2);
  EXPECT_EQ(log, DestroyLog{"b"});
  EXPECT_EQ(node->GetCount(), 3);
  EXPECT_EQ(node->GetAt(2), nullptr);
  EXPECT_EQ(node->FirstFree(), 2);
  EXPECT_EQ(node->FirstFreeField(), 2);

  EXPECT_EQ(node->Add(new Tracked("d", &log)), 2);
  EXPECT_EQ(node->FirstFreeField(), 0);
  // Emptying 3 and then 1 must bring the lowest free slot back to 1. The next Add takes 1, the
  // search then passes the occupied slot 2 and stops at 3, and once that is filled "g" can only be
  // appended as 4.
  EXPECT_EQ(node->RemoveAt(3), 3);
  EXPECT_EQ(node->RemoveAt(1), 1);
  EXPECT_EQ(Slots(*node), "-,d,-");
  EXPECT_EQ(node->Add(new Tracked("e", &log)), 1);
  EXPECT_EQ(node->FirstFreeField(), 3);
  EXPECT_EQ(node->Add(new Tracked("f", &log)), 3);
  EXPECT_EQ(node->Add(new Tracked("g", &log)), 4);
  EXPECT_EQ(Slots(*node), "e,d,f,g");
}

TEST(Node, RemoveAtAnswersZeroForMissingSlots) {
  DestroyLog log;
  NodePtr node(BuildNode({"a", kHole, "c"}, &log));
  // 0 and -1 lie below the first slot, 2 is the hole, and 4 and 100 lie past the end. The answer 0
  // is never a valid slot number.
  for (int index : {0, -1, 2, 4, 100}) {
    EXPECT_EQ(node->RemoveAt(index), 0) << index;
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Slots(*node), "a,-,c");
}

TEST(Node, RemoveByNameAndRemoveByIdentity) {
  DestroyLog log;
  NodePtr node(BuildNode({"a", "b", "c"}, &log));
  EXPECT_EQ(node->RemoveByName("B"), 2);
  EXPECT_EQ(node->RemoveByName("b"), 0);
  EXPECT_EQ(node->RemoveByName(nullptr), 0);

  Tracked lookalike("c", nullptr);  // same name, different object: left alone
  EXPECT_EQ(node->Remove(&lookalike), 0);
  // Slot 2 is empty by now, and a null argument must not be matched with it.
  EXPECT_EQ(node->Remove(nullptr), 0);
  EXPECT_EQ(node->Remove(node->GetAt(3)), 3);
  EXPECT_EQ(log, (DestroyLog{"b", "c"}));
  EXPECT_EQ(Slots(*node), "a,-,-");
}

TEST(Node, LookupsSkipHolesAndUnnamedChildren) {
  NodePtr node(BuildNode({kUnnamed, kHole, "Main", "main2"}));
  // Index 0 means not found. An empty name must not find the unnamed child in slot 1, nor "mai"
  // find "Main" by its beginning.
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"main", 3}, {"MAIN2", 4}, {"", 0}, {nullptr, 0}, {"absent", 0}, {"mai", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(node->IndexOf(c.name), c.index) << (c.name ? c.name : "(null)");
    // For a name that is not found this compares with GetAt(0), which is null, so a failed Find
    // must answer null.
    EXPECT_EQ(node->Find(c.name), node->GetAt(c.index));
  }
  for (int index : {0, -1, 2, 5}) EXPECT_EQ(node->GetAt(index), nullptr) << index;
  EXPECT_NE(node->GetAt(1), nullptr);
  EXPECT_EQ(node->FirstFree(), 2);
  // The count takes in the hole: three children and one empty slot make 4.
  EXPECT_EQ(node->GetCount(), 4);
}

TEST(Node, CompactSqueezesOutHolesKeepingOrder) {
  // The result is the number of children left, which is also the new slot count. In the last case
  // "a" moves from slot 3 to 1, "b" from 5 to 2 and "c" from 6 to 3.
  struct Case {
    std::vector<const char*> slots;
    const char* after;
    int result;
  } cases[] = {
      {{"a", kHole, "b", kHole}, "a,b", 2},
      {{kHole}, "", 0},
      {{kHole, kHole, kHole}, "", 0},
      {{"a", "b"}, "a,b", 2},
      {{}, "", 0},
      {{kHole, kHole, "a", kHole, "b", "c"}, "a,b,c", 3},
  };
  for (const Case& c : cases) {
    DestroyLog log;
    NodePtr node(BuildNode(c.slots, &log));
    const std::string before = Slots(*node);
    EXPECT_EQ(node->Compact(), c.result) << before;
    EXPECT_EQ(Slots(*node), c.after) << before;
    EXPECT_EQ(node->GetCount(), c.result) << before;
    EXPECT_EQ(node->FirstFreeField(), 0) << before;
    // Children are moved to lower slots, not destroyed and rebuilt, so nothing may be logged.
    EXPECT_TRUE(log.empty()) << before;
  }
}

TEST(Node, AddAfterCompactAppends) {
  NodePtr node(BuildNode({kHole, "a"}));
  node->Compact();
  // Slot 1 was the hole before Compact and holds "a" now. A free slot number kept from before
  // would send "b" there instead of to slot 2.
  EXPECT_EQ(node->Add(new NamedObject("b")), 2);
  EXPECT_EQ(Slots(*node), "a,b");
}

TEST(Node, DetachAtHandsTheChildBackUndestroyed) {
  DestroyLog log;
  NodePtr node(BuildNode({"a", "b"}, &log));
  // The caller owns what DetachAt returns, hence the unique_ptr. Passing null as the replacement
  // leaves slot 1 empty.
  std::unique_ptr<NamedObject> detached(node->DetachAt(1, nullptr));
  ASSERT_NE(detached, nullptr);
  EXPECT_STREQ(detached->GetName(), "a");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Slots(*node), "-,b");
  EXPECT_EQ(node->FirstFreeField(), 1);
}

TEST(Node, DetachAtIntoAHoleFillsItWithoutNameTest) {
  NodePtr node(BuildNode({"a", kHole, "c"}));
  EXPECT_EQ(node->DetachAt(2, new NamedObject("A")), nullptr);  // names are not tested
  EXPECT_EQ(Slots(*node), "a,A,c");
  EXPECT_EQ(node->FirstFreeField(), 0);
  EXPECT_EQ(node->Add(new NamedObject("d")), 4);
}

TEST(Node, DetachAtOutOfRangeChangesNothing) {
  NodePtr node(BuildNode({"a", "b"}));
  NamedObject stays("x");
  // Null is also the answer when a hole is filled, so the result alone does not tell whether the
  // node took the object. Here it did not, and the stack object stays with the test.
  for (int index : {0, 3, -1}) EXPECT_EQ(node->DetachAt(index, &stays), nullptr) << index;
  EXPECT_EQ(node->DetachByName("absent", &stays), nullptr);
  EXPECT_EQ(Slots(*node), "a,b");

  std::unique_ptr<NamedObject> b(node->DetachByName("B", new NamedObject("y")));
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->GetName(), "b");
  EXPECT_EQ(Slots(*node), "a,y");
}

TEST(Node, ReplaceAtDestroysTheFormerChild) {
  DestroyLog log;
  NodePtr node(BuildNode({"a", "b"}, &log));
  EXPECT_EQ(node->ReplaceAt(1, new Tracked("c", &log)), 1);
  EXPECT_EQ(log, DestroyLog{"a"});
  EXPECT_EQ(Slots(*node), "c,b");

  // A null replacement acts like a removal: "b" is destroyed and slot 2 becomes the first free
  // one.
  EXPECT_EQ(node->ReplaceAt(2, nullptr), 2);
  EXPECT_EQ(Slots(*node), "c,-");
  EXPECT_EQ(node->FirstFreeField(), 2);
  EXPECT_EQ(node->ReplaceAt(2, new Tracked("C", &log)), 2);  // names are not tested
  EXPECT_EQ(node->FirstFreeField(), 0);
  // Both "c" in slot 1 and "C" in slot 2 match this name, and the lower slot is the one replaced.
  EXPECT_EQ(node->ReplaceByName("c", new Tracked("d", &log)), 1);
  EXPECT_EQ(Slots(*node), "d,C");

  NamedObject stays("x");
  for (int index : {0, 3}) EXPECT_EQ(node->ReplaceAt(index, &stays), 0) << index;
  EXPECT_EQ(node->ReplaceByName("absent", &stays), 0);
  EXPECT_EQ(log, (DestroyLog{"a", "b", "c"}));
  EXPECT_EQ(Slots(*node), "d,C");
}

TEST(Node, SwapExchangesSlotsWhenBothAreInRange) {
  struct Case {
    int first;
    int second;
    const char* after;
    // The first free slot must follow a hole that moves: swapping 1 and 2 carries the hole from 2
    // to 1. In the last three cases one index is out of range, so nothing changes.
    int firstFree;
  } cases[] = {
      {1, 3, "c,-,a", 2}, {1, 2, "-,a,c", 1}, {2, 2, "a,-,c", 2},
      {0, 1, "a,-,c", 2}, {1, 4, "a,-,c", 2}, {-1, 3, "a,-,c", 2},
  };
  for (const Case& c : cases) {
    NodePtr node(BuildNode({"a", kHole, "c"}));
    node->Swap(c.first, c.second);
    EXPECT_EQ(Slots(*node), c.after) << c.first << "," << c.second;
    EXPECT_EQ(node->FirstFreeField(), c.firstFree) << c.first << "," << c.second;
  }
}

TEST(Node, SwapByNameFindsBothSlotsWithoutLetterCase) {
  NodePtr node(BuildNode({"a", "b", "c"}));
  node->SwapByName("C", "a");
  EXPECT_EQ(Slots(*node), "c,b,a");
  // One name that cannot be found is enough to leave both slots as they are.
  node->SwapByName("b", "absent");
  node->SwapByName(nullptr, "b");
  EXPECT_EQ(Slots(*node), "c,b,a");
}

TEST(Node, CloneIsADeepCopyWithoutHoles) {
  DestroyLog log;
  NodePtr source(BuildNode({"a", kHole, kUnnamed}, &log));
  Node* sub = new Node("sub");
  sub->Add(new Tracked("x", &log));
  source->Add(sub);  // fills the hole: a, sub, ?
  source->RemoveAt(1);
  // Gives the source a count of 1, so that the clone's count of 0 below shows that counts are not
  // copied.
  source->AddRef();
  EXPECT_EQ(Slots(*source), "-,sub,?");

  NodePtr clone(source->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(typeid(*clone), typeid(Node));
  EXPECT_STREQ(clone->GetName(), "root");
  // Compares pointers, not text: the clone must hold its own copy of the name.
  EXPECT_NE(clone->GetName(), source->GetName());
  EXPECT_EQ(clone->RefCount(), 0);
  EXPECT_EQ(Slots(*clone), "sub,?");
  EXPECT_EQ(clone->FirstFreeField(), 0);

  // The source's hole at slot 1 is not copied, so the subtree moves from slot 2 to slot 1 in the
  // clone.
  Node* subCopy = dynamic_cast<Node*>(clone->GetAt(1));
  ASSERT_NE(subCopy, nullptr);
  EXPECT_NE(subCopy, sub);
  EXPECT_EQ(Slots(*subCopy), "x");
  EXPECT_NE(subCopy->GetAt(1), sub->GetAt(1));
  EXPECT_EQ(typeid(*subCopy->GetAt(1)), typeid(Tracked));  // each child's own Clone
  EXPECT_EQ(typeid(*clone->GetAt(2)), typeid(Tracked));

  subCopy->GetAt(1)->SetName("renamed");
  EXPECT_STREQ(sub->GetAt(1)->GetName(), "x");
  // Drops the "a" logged by RemoveAt above. The copies write to the same log as their originals,
  // so only the clone's destruction is recorded from here on.
  log.clear();
  clone.reset();
  EXPECT_EQ(log, (DestroyLog{"renamed", "?"}));  // the source's children untouched
  EXPECT_EQ(Slots(*source), "-,sub,?");
}

TEST(Node, CloneLeavesOutChildrenThatAddRefuses) {
  DestroyLog log;
  NodePtr source(BuildNode({"a", "b"}, &log));
  source->ReplaceAt(2, new Tracked("A", &log));  // ReplaceAt admits the duplicate
  // Drops the "b" that ReplaceAt destroyed, leaving the log to show only what Clone does.
  log.clear();
  NodePtr clone(source->Clone());
  EXPECT_EQ(Slots(*clone), "a");
  EXPECT_EQ(log, DestroyLog{"A"});  // the refused clone was destroyed, not leaked
}

TEST(Node, DestructionDestroysSubtreesInSlotOrder) {
  DestroyLog log;
  Node* root = BuildNode({"a", kHole, "c"}, &log);
  Node* sub = new Node("sub");
  sub->Add(new Tracked("x", &log));
  sub->Add(new Tracked("y", &log));
  // The subtree lands in the hole at slot 2, so "x" and "y" must be logged between "a" and "c".
  // The plain Node "sub" itself leaves no entry.
  EXPECT_EQ(root->Add(sub), 2);
  delete root;
  EXPECT_EQ(log, (DestroyLog{"a", "x", "y", "c"}));
}

}  // namespace
}  // namespace corvane
