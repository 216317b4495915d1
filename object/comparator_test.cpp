/*
 * Checks name ordering, the relations derived from it and Node::Sort. One table of expected
 * answers runs through a NameComparator and through its handle, so both must agree on every row; a
 * comparator that orders by reference count covers the derivations apart from names. The sorting
 * tests compare a node's slots written out as text, in which - is an empty slot and ? a child
 * without a name.
 */
#include "object/comparator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "object/node.h"
#include "object/testing/tracked_objects.h"

namespace corvane {
namespace {

using testing_support::BuildNode;
using testing_support::DestroyLog;
using testing_support::kHole;
using testing_support::kUnnamed;
using testing_support::Slots;

// The objects a comparison can meet, by role.
struct Objects {
  RefObject plain;            // answers no named interface
  NameComparator comparator;  // answers 20, not 17
  NamedObject unnamed;        // named interface, no name
  NamedObject unnamed2;
  NamedObject alpha{"Alpha"};
  NamedObject alphaUpper{"ALPHA"};
  NamedObject a{"a"};
  NamedObject b{"b"};

  RefObject* all[8] = {&plain, &comparator, &unnamed, &unnamed2, &alpha, &alphaUpper, &a, &b};
};

// Max and Min are expected by position, because the two sides may compare equal and still be
// different objects, as Alpha and ALPHA are.
enum Pick { kFirst, kSecond };

RefObject* Resolve(Objects& o, const char* role) {
  const std::string r = role;
  if (r == "null") return nullptr;
  if (r == "plain") return &o.plain;
  if (r == "comparator") return &o.comparator;
  if (r == "unnamed") return &o.unnamed;
  if (r == "unnamed2") return &o.unnamed2;
  if (r == "Alpha") return &o.alpha;
  if (r == "ALPHA") return &o.alphaUpper;
  if (r == "a") return &o.a;
  return &o.b;
}

// The expected answers hold for the pair in the order given; the reversed pair, such as b and a
// after a and b, needs its own row.
struct Case {
  const char* left;
  const char* right;
  int greaterOrEqual, lessOrEqual, less, greater, equal;
  Pick max, min;
};

// From low to high: no named interface (null included), names without case,
// then named objects that have no name.
const Case kCases[] = {
    // left        right        GE LE Ls Gr Eq  Max      Min
    {"null", "null", 0, 1, 1, 0, 1, kSecond, kFirst},
    {"a", "null", 1, 0, 0, 1, 0, kFirst, kSecond},
    {"null", "a", 0, 1, 1, 0, 0, kSecond, kFirst},
    {"plain", "null", 0, 1, 1, 0, 1, kSecond, kFirst},
    {"comparator", "a", 0, 1, 1, 0, 0, kSecond, kFirst},
    {"a", "plain", 1, 0, 0, 1, 0, kFirst, kSecond},
    {"unnamed", "a", 1, 0, 0, 1, 0, kFirst, kSecond},
    {"a", "unnamed", 0, 1, 1, 0, 0, kSecond, kFirst},
    {"unnamed", "unnamed2", 1, 1, 0, 0, 1, kFirst, kFirst},
    {"unnamed", "null", 1, 0, 0, 1, 0, kFirst, kSecond},
    {"Alpha", "ALPHA", 1, 1, 0, 0, 1, kFirst, kFirst},
    {"ALPHA", "Alpha", 1, 1, 0, 0, 1, kFirst, kFirst},
    {"a", "b", 0, 1, 1, 0, 0, kSecond, kFirst},
    {"b", "a", 1, 0, 0, 1, 0, kFirst, kSecond},
    {"Alpha", "b", 0, 1, 1, 0, 0, kSecond, kFirst},
};

// Runs every case through `c`, which is a comparator or a comparator handle.
template <typename C>
void CheckCases(C& c, Objects& o) {
  for (const Case& k : kCases) {
    RefObject* x = Resolve(o, k.left);
    RefObject* y = Resolve(o, k.right);
    const std::string label = std::string(k.left) + " vs " + k.right;
    EXPECT_EQ(c.GreaterOrEqual(x, y), k.greaterOrEqual) << label;
    EXPECT_EQ(c.LessOrEqual(x, y), k.lessOrEqual) << label;
    EXPECT_EQ(c.Less(x, y), k.less) << label;
    EXPECT_EQ(c.Greater(x, y), k.greater) << label;
    EXPECT_EQ(c.Equal(x, y), k.equal) << label;
    EXPECT_EQ(c.Max(x, y), k.max == kFirst ? x : y) << label;
    EXPECT_EQ(c.Min(x, y), k.min == kFirst ? x : y) << label;
    // Each name comparison takes handles on its arguments, and a handle counts as a reference. A
    // count above 0 here means one was not released, whichever return path the comparison took.
    for (RefObject* object : o.all) {
      EXPECT_EQ(object->RefCount(), 0) << label << ": a handle stayed alive";
    }
  }
}

TEST(NameComparator, OrdersByNameWithNullAndUnnamedAtTheEnds) {
  Objects objects;
  NameComparator comparator;
  CheckCases(comparator, objects);
}

// The handle itself holds one reference on the comparator, so its count is 1 until Release. That
// comparator is a separate object from the one in `objects`, whose count CheckCases requires to be
// 0.
TEST(ComparatorHandle, ForwardsEveryComparison) {
  Objects objects;
  NameComparator comparator;
  ComparatorHandle* handle = static_cast<ComparatorHandle*>(comparator.GetInterface(IidComparator));
  ASSERT_NE(handle, nullptr);
  CheckCases(*handle, objects);
  EXPECT_EQ(handle->Accepts(nullptr), 1);
  EXPECT_EQ(comparator.RefCount(), 1);
  handle->Release();
  EXPECT_EQ(comparator.RefCount(), 0);
}

TEST(NameComparator, AcceptsEveryObject) {
  Objects objects;
  NameComparator comparator;
  EXPECT_EQ(comparator.Accepts(nullptr), 1);
  for (RefObject* object : objects.all) EXPECT_EQ(comparator.Accepts(object), 1);
}

// Orders objects by their reference count; counts how often Equal is asked.
class CountComparator : public Comparator {
 public:
  int GreaterOrEqual(RefObject* a, RefObject* b) override {
    return a->RefCount() >= b->RefCount() ? 1 : 0;
  }
  int Equal(RefObject* a, RefObject* b) override {
    ++equalCalls;
    return a->RefCount() == b->RefCount() ? 1 : 0;
  }
  int equalCalls = 0;
};

TEST(Comparator, DerivesTheRelationsFromTheTwoPrimitives) {
  RefObject low;
  RefObject high;
  // The extra reference makes the counts 0 and 1, the only thing that tells the two objects apart
  // here; it is given back at the end.
  high.AddRef();
  CountComparator c;
  EXPECT_EQ(c.LessOrEqual(&low, &high), 1);
  EXPECT_EQ(c.equalCalls, 0);  // Equal is asked only when GreaterOrEqual holds
  // GreaterOrEqual(high, low) is 1 >= 0, so LessOrEqual must go on to ask Equal, which raises the
  // calls to 1.
  EXPECT_EQ(c.LessOrEqual(&high, &low), 0);
  EXPECT_EQ(c.equalCalls, 1);
  EXPECT_EQ(c.Less(&low, &high), 1);
  EXPECT_EQ(c.Greater(&high, &low), 1);
  EXPECT_EQ(c.Max(&low, &high), &high);
  EXPECT_EQ(c.Min(&low, &high), &low);
  EXPECT_EQ(c.Max(&low, &low), &low);
  EXPECT_EQ(c.Accepts(&low), 1);
  high.Release();
}

// Each row gives the slots before, the direction, the slots after and the first empty slot, 0 for
// none. Ascending, a hole counts as the lowest and comes first (a, hole, b gives -,a,b and 1);
// descending, it ends up last, at slot 3.
TEST(NodeSort, OrdersSlotsByNameWithHolesAndUnnamedChildren) {
  struct Case {
    std::vector<const char*> slots;
    int descending;
    const char* after;
    int firstFree;
  } cases[] = {
      {{"b", "C", "a"}, 0, "a,b,C", 0},
      {{"b", "C", "a"}, 1, "C,b,a", 0},
      {{"a", kHole, "b"}, 0, "-,a,b", 1},
      {{"a", kHole, "b"}, 1, "b,a,-", 3},
      {{kUnnamed, "b", "a"}, 0, "a,b,?", 0},
      {{kUnnamed, "b", "a"}, 1, "?,b,a", 0},
      {{kUnnamed, kHole, "a"}, 0, "-,a,?", 1},
      {{"x"}, 0, "x", 0},
      {{kHole}, 1, "-", 1},
      {{}, 0, "", 0},
  };
  for (const Case& c : cases) {
    DestroyLog log;
    std::unique_ptr<Node> node(BuildNode(c.slots, &log));
    const std::string before = Slots(*node);
    node->Sort(nullptr, c.descending);
    EXPECT_EQ(Slots(*node), c.after) << before << " descending " << c.descending;
    EXPECT_EQ(node->FirstFreeField(), c.firstFree) << before;
    EXPECT_TRUE(log.empty()) << before;  // sorting moves children, never destroys them
  }
}

// Orders by name backwards.
class ReverseNames : public NameComparator {
 public:
  // Only this primitive is turned round; Equal does not depend on the order of its sides, so
  // LessOrEqual, which an ascending Sort calls, is reversed as well.
  int GreaterOrEqual(RefObject* a, RefObject* b) override {
    return NameComparator::GreaterOrEqual(b, a);
  }
};

TEST(NodeSort, UsesTheGivenComparatorAndLeavesItToTheCaller) {
  std::unique_ptr<Node> node(BuildNode({"b", "a", "c"}));
  ReverseNames reverse;
  node->Sort(&reverse, 0);
  EXPECT_EQ(Slots(*node), "c,b,a");
  // The comparator lives on the stack, so Sort must neither delete it nor keep a reference to it.
  EXPECT_EQ(reverse.RefCount(), 0);

  NodeHandle* handle = static_cast<NodeHandle*>(node->GetInterface(IidNode));
  handle->Sort(nullptr, 0);
  EXPECT_EQ(Slots(*node), "a,b,c");
  handle->Release();
}

}  // namespace
}  // namespace corvane
