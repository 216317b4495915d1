// A node whose children are kept in another form until they are needed
// must answer every operation as if they had been there from the start:
// each operation that looks at the slots builds them first, exactly once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "object/node.h"

namespace corvane {
namespace {

// Children named in a list until the first look at the slots. The child
// named "gone" is removed again, so that a hole stays for FirstFree and
// Compact to find.
class ListedNode : public Node {
 public:
  // With deferred false the children are added here and not through BuildDeferred, so builds stays
  // 0 for such a node.
  ListedNode(std::vector<std::string> names, bool deferred)
      : Node("listed"), names_(std::move(names)) {
    if (deferred) {
      SetDeferred(true);
    } else {
      AddListed();
    }
  }
  int builds = 0;

 protected:
  void BuildDeferred() override {
    // Add and RemoveByName look at the slots themselves, so with the mark still set the first Add
    // would call this method again, without end.
    SetDeferred(false);
    ++builds;
    AddListed();
  }

 private:
  void AddListed() {
    for (const std::string& name : names_) {
      // An empty entry gives a child without a name. The result of Add is not looked at, so the
      // names must differ by more than letter case: a refused child would have no owner.
      Add(new NamedObject(name.empty() ? nullptr : name.c_str()));
    }
    RemoveByName("gone");  // leaves a hole
  }
  std::vector<std::string> names_;
};

// Gives the slots as text, such as "3: b _ A" for three slots with the second one empty; a child
// without a name shows as "-". Reading the slots is itself a look, so this builds a node that is
// still deferred.
std::string Slots(const Node& node) {
  std::string out = std::to_string(node.GetCount()) + ":";
  for (int i = 1; i <= node.GetCount(); ++i) {
    const NamedObject* child = node.GetAt(i);
    out += child == nullptr ? " _" : " " + std::string(child->GetName() ? child->GetName() : "-");
  }
  return out;
}

// Answers are text so that indices, children and names fit one comparison; children are reduced to
// words or names because the two nodes hold different objects.
struct Operation {
  const char* what;
  std::function<std::string(Node&)> apply;  // its answer, as text
};

// Eleven names take the node past the eight slots from which it keeps a name index. Removing
// "gone" empties slot 2 and leaves "A" in slot 3, where GetAt below needs a named child.
const std::vector<std::string> kNames = {"b", "gone", "A", "", "c", "d", "e", "f", "g", "h", "i"};

TEST(NodeDeferred, EveryOperationSeesTheChildrenAsIfTheyWereBuilt) {
  const std::vector<Operation> operations = {
      {"GetCount", [](Node& n) { return std::to_string(n.GetCount()); }},
      {"GetAt", [](Node& n) { return std::string(n.GetAt(3)->GetName()); }},
      {"Find", [](Node& n) { return std::string(n.Find("a") != nullptr ? "found" : "none"); }},
      {"IndexOf", [](Node& n) { return std::to_string(n.IndexOf("C")); }},
      {"FirstFree", [](Node& n) { return std::to_string(n.FirstFree()); }},
      {"FirstFreeField", [](Node& n) { return std::to_string(n.FirstFreeField()); }},
      {"Add", [](Node& n) { return std::to_string(n.Add(new NamedObject("new"))); }},
      {"Add of a name held",
       [](Node& n) {
         NamedObject* child = new NamedObject("B");
         const int index = n.Add(child);
         if (index == 0) delete child;
         return std::to_string(index);
       }},
      {"RemoveAt", [](Node& n) { return std::to_string(n.RemoveAt(1)); }},
      {"RemoveByName", [](Node& n) { return std::to_string(n.RemoveByName("d")); }},
      {"Remove of a stranger",
       [](Node& n) {
         // Removal goes by identity: the held "A" has an equal name, yet the answer must be 0, and
         // the node must not destroy this object on the stack.
         NamedObject stranger("a");
         return std::to_string(n.Remove(&stranger));
       }},
      {"DetachAt",
       [](Node& n) {
         std::unique_ptr<NamedObject> former(n.DetachAt(5, new NamedObject("x")));
         return std::string(former->GetName());
       }},
      {"DetachByName",
       [](Node& n) {
         std::unique_ptr<NamedObject> former(n.DetachByName("e", nullptr));
         return std::string(former != nullptr ? former->GetName() : "none");
       }},
      {"ReplaceAt", [](Node& n) { return std::to_string(n.ReplaceAt(2, new NamedObject("y"))); }},
      {"ReplaceByName",
       [](Node& n) {
         NamedObject* child = new NamedObject("z");
         const int index = n.ReplaceByName("f", child);
         if (index == 0) delete child;
         return std::to_string(index);
       }},
      {"Swap",
       [](Node& n) {
         n.Swap(1, 3);
         return std::string();
       }},
      {"SwapByName",
       [](Node& n) {
         n.SwapByName("g", "h");
         return std::string();
       }},
      {"Compact", [](Node& n) { return std::to_string(n.Compact()); }},
      {"Sort",
       [](Node& n) {
         n.Sort(nullptr, 0);
         return std::string();
       }},
      {"copy", [](Node& n) { return Slots(Node(n)); }},
      {"Clone",
       [](Node& n) {
         std::unique_ptr<Node> clone(n.Clone());
         // The copy leaves the hole out, so eleven slots become ten.
         return Slots(*clone);
       }},
  };
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.what);
    // Each operation gets a fresh pair, as one that changes the slots would disturb the next.
    ListedNode deferred(kNames, true);
    ListedNode built(kNames, false);
    EXPECT_EQ(op.apply(deferred), op.apply(built));
    EXPECT_EQ(deferred.builds, 1);
    EXPECT_EQ(Slots(deferred), Slots(built));
    // Slots has looked at the node again by now; a mark left set would have raised the count to 2.
    EXPECT_EQ(deferred.builds, 1);
  }
}

TEST(NodeDeferred, ANodeNeverLookedAtIsDestroyedUnbuilt) {
  ListedNode* deferred = new ListedNode(kNames, true);
  NamedObject* named = deferred;
  EXPECT_STREQ(named->GetName(), "listed");
  named->SetName("renamed");
  // The name belongs to the node and not to its slots, so reading and changing it builds nothing.
  // The count has to be read before the delete.
  EXPECT_EQ(deferred->builds, 0);
  delete named;
}

}  // namespace
}  // namespace corvane
