// A node large enough to keep a name index must answer every lookup as a
// scan of its slots would, after every operation that changes a slot or
// renames a child it holds; small nodes must answer alike.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text_functions.h"
#include "object/comparator.h"
#include "object/name_index.h"
#include "object/node.h"
#include "object/testing/tracked_objects.h"

namespace corvane {
namespace {

using testing_support::Slots;
using NodePtr = std::unique_ptr<Node>;

// Large enough for an index, with room to spare.
constexpr int kLarge = 40;

std::string NameOf(int i) { return "Child" + std::to_string(i); }

// What IndexOf must answer: the first slot whose child's name equals
// `name` without regard to A-Z letter case.
int ScanIndexOf(const Node& node, const char* name) {
  if (name == nullptr) return 0;
  for (int i = 1; i <= node.GetCount(); ++i) {
    const NamedObject* child = node.GetAt(i);
    if (child != nullptr && child->GetName() != nullptr && NamesEqual(child->GetName(), name)) {
      return i;
    }
  }
  return 0;
}

int ScanFirstFree(const Node& node) {
  for (int i = 1; i <= node.GetCount(); ++i) {
    if (node.GetAt(i) == nullptr) return i;
  }
  return 0;
}

// Checks lookups of every name in `names` (each also in upper case) and of
// every child's own name, and the first empty slot, against a scan.
void ExpectAgreesWithScan(const Node& node, const std::vector<std::string>& names,
                          const std::string& context) {
  std::vector<std::string> probes = names;
  for (const std::string& name : names) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    probes.push_back(upper);
  }
  for (int i = 1; i <= node.GetCount(); ++i) {
    const NamedObject* child = node.GetAt(i);
    if (child != nullptr && child->GetName() != nullptr) probes.push_back(child->GetName());
  }
  for (const std::string& probe : probes) {
    ASSERT_EQ(node.IndexOf(probe.c_str()), ScanIndexOf(node, probe.c_str()))
        << context << ": " << probe << " in " << Slots(node);
    ASSERT_EQ(node.Find(probe.c_str()), node.GetAt(ScanIndexOf(node, probe.c_str())))
        << context << ": " << probe;
  }
  ASSERT_EQ(node.FirstFree(), ScanFirstFree(node)) << context;
  ASSERT_EQ(node.FirstFreeField(), ScanFirstFree(node)) << context;
}

NodePtr BuildLarge(int count) {
  NodePtr node(new Node("root"));
  for (int i = 1; i <= count; ++i) node->Add(new NamedObject(NameOf(i).c_str()));
  return node;
}

std::vector<std::string> ProbeNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count + 5; ++i) names.push_back(NameOf(i));
  for (const char* extra : {"fresh", "renamed", "other", "absent"}) names.push_back(extra);
  return names;
}

TEST(NodeIndex, EveryOperationKeepsLookupsEqualToAScan) {
  // Each operation works on a node of kLarge (indexed) or 4 (scanned)
  // children named Child1...; the node is then checked against a scan.
  struct Case {
    const char* label;
    std::function<void(Node&)> apply;
  } cases[] = {
      {"Add appends", [](Node& n) { EXPECT_NE(n.Add(new NamedObject("fresh")), 0); }},
      {"Add refuses a duplicate in other case",
       [](Node& n) {
         NamedObject refused("CHILD3");
         EXPECT_EQ(n.Add(&refused), 0);
       }},
      {"RemoveAt", [](Node& n) { EXPECT_EQ(n.RemoveAt(2), 2); }},
      {"RemoveAt then Add fills the hole",
       [](Node& n) {
         n.RemoveAt(3);
         n.RemoveAt(2);
         EXPECT_EQ(n.Add(new NamedObject("fresh")), 2);
         EXPECT_EQ(n.Add(new NamedObject("other")), 3);
       }},
      {"RemoveByName", [](Node& n) { EXPECT_EQ(n.RemoveByName("child4"), 4); }},
      {"Remove by identity", [](Node& n) { EXPECT_EQ(n.Remove(n.GetAt(1)), 1); }},
      {"Remove of an object held elsewhere",
       [](Node& n) {
         NamedObject outsider("Child1");
         EXPECT_EQ(n.Remove(&outsider), 0);
       }},
      {"DetachAt with null",
       [](Node& n) {
         std::unique_ptr<NamedObject> back(n.DetachAt(1, nullptr));
         back->SetName("renamed");  // no longer the node's business
       }},
      {"DetachAt with a duplicate name",
       [](Node& n) { delete n.DetachAt(4, new NamedObject("child2")); }},
      {"DetachByName", [](Node& n) { delete n.DetachByName("Child3", new NamedObject("fresh")); }},
      {"ReplaceAt", [](Node& n) { EXPECT_EQ(n.ReplaceAt(2, new NamedObject("fresh")), 2); }},
      {"ReplaceAt with null", [](Node& n) { EXPECT_EQ(n.ReplaceAt(2, nullptr), 2); }},
      {"ReplaceByName", [](Node& n) { EXPECT_EQ(n.ReplaceByName("CHILD1", new NamedObject), 1); }},
      {"Swap of two children", [](Node& n) { n.Swap(1, 3); }},
      {"Swap with an empty slot",
       [](Node& n) {
         n.RemoveAt(2);
         n.Swap(1, 2);
       }},
      {"SwapByName", [](Node& n) { n.SwapByName("child4", "Child1"); }},
      {"Sort descending", [](Node& n) { n.Sort(nullptr, 1); }},
      {"Sort ascending after holes",
       [](Node& n) {
         n.RemoveAt(1);
         n.RemoveAt(3);
         n.Sort(nullptr, 0);
       }},
      {"Compact",
       [](Node& n) {
         n.RemoveAt(1);
         n.RemoveAt(3);
         n.Compact();
         EXPECT_EQ(n.FirstFreeField(), 0);
       }},
      {"SetName of a held child", [](Node& n) { n.GetAt(2)->SetName("renamed"); }},
      {"SetName to the name of an earlier sibling", [](Node& n) { n.GetAt(4)->SetName("CHILD2"); }},
      {"SetName to the name of a later sibling", [](Node& n) { n.GetAt(1)->SetName("child4"); }},
      {"SetName to no name", [](Node& n) { n.GetAt(3)->SetName(nullptr); }},
      {"SetName of an unnamed child",
       [](Node& n) {
         n.ReplaceAt(3, new NamedObject);
         n.GetAt(3)->SetName("fresh");
       }},
      {"SetName with its own name", [](Node& n) { n.GetAt(2)->SetName(n.GetAt(2)->GetName()); }},
  };
  for (int size : {kLarge, 4}) {
    for (const Case& c : cases) {
      const std::string context = std::string(c.label) + " on " + std::to_string(size);
      NodePtr node = BuildLarge(size);
      c.apply(*node);
      ExpectAgreesWithScan(*node, ProbeNames(size), context);
      // The index must also be right for what comes after.
      const int late = node->Add(new NamedObject("late"));
      EXPECT_NE(late, 0) << context;
      EXPECT_EQ(ScanIndexOf(*node, "late"), late) << context;
      ExpectAgreesWithScan(*node, ProbeNames(size), context + ", then Add");
    }
  }
}

TEST(NodeIndex, ChildRenamedInPlaceIsFoundUnderItsNewNameOnly) {
  for (int size : {kLarge, 3}) {
    NodePtr node = BuildLarge(size);
    NamedObject* child = node->GetAt(2);
    child->SetName("www.example.com|8080");
    EXPECT_EQ(node->IndexOf("WWW.EXAMPLE.COM|8080"), 2) << size;
    EXPECT_EQ(node->IndexOf("Child2"), 0) << size;
    // The old name is free again, the new one taken.
    NamedObject taken("www.EXAMPLE.com|8080");
    EXPECT_EQ(node->Add(&taken), 0) << size;
    EXPECT_EQ(node->Add(new NamedObject("child2")), size + 1) << size;
  }
}

TEST(NodeIndex, OnlyTheLettersAToZFoldAlike) {
  NodePtr node = BuildLarge(kLarge);
  EXPECT_NE(node->Add(new NamedObject("A[")), 0);
  EXPECT_NE(node->Add(new NamedObject("a{")), 0);  // [ and { differ by case bit only
  EXPECT_NE(node->Add(new NamedObject("\xC4")), 0);
  EXPECT_NE(node->Add(new NamedObject("\xE4")), 0);  // no folding beyond ASCII
  NamedObject refused("a[");
  EXPECT_EQ(node->Add(&refused), 0);
  EXPECT_EQ(node->IndexOf("a{"), kLarge + 2);
  EXPECT_EQ(node->IndexOf("\xE4"), kLarge + 4);
  EXPECT_EQ(node->IndexOf(""), 0);
  EXPECT_EQ(node->IndexOf(nullptr), 0);
}

TEST(NodeIndex, NamesEqualWithoutRegardToCaseHashAlike) {
  // The hash takes eight bytes a step: every byte value, at every place
  // of a step and of the shorter last step, must fold as the names
  // compare.
  for (std::size_t length = 1; length <= 17; ++length) {
    for (int c = 1; c < 256; ++c) {
      std::string lower(length, 'k');
      lower[length / 2] = static_cast<char>(c);
      lower[length - 1] = static_cast<char>(c);
      std::string upper = lower;
      for (char& b : upper) {
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
      }
      ASSERT_EQ(NameIndex::HashOf(lower.c_str()), NameIndex::HashOf(upper.c_str()))
          << length << " " << c;
    }
  }
  EXPECT_NE(NameIndex::HashOf("a["), NameIndex::HashOf("a{"));
  EXPECT_NE(NameIndex::HashOf("abcdefgh1"), NameIndex::HashOf("abcdefgh2"));
}

TEST(NodeIndex, CloneAndCopyHaveIndexesOfTheirOwn) {
  NodePtr node = BuildLarge(kLarge);
  node->RemoveAt(5);
  std::unique_ptr<Node> clone(node->Clone());
  clone->GetAt(1)->SetName("renamed");
  EXPECT_EQ(node->IndexOf("Child1"), 1);
  EXPECT_EQ(node->IndexOf("renamed"), 0);
  EXPECT_EQ(clone->IndexOf("renamed"), 1);
  EXPECT_EQ(clone->IndexOf("Child6"), 5);  // the clone has no hole
  ExpectAgreesWithScan(*clone, ProbeNames(kLarge), "clone");
}

TEST(NodeIndex, ChildrenMovedBetweenNodesAnswerToTheirNewNode) {
  NodePtr first = BuildLarge(kLarge);
  NodePtr second = BuildLarge(kLarge);
  NamedObject* moved = first->DetachAt(7, nullptr);
  moved->SetName("moved");
  EXPECT_EQ(second->ReplaceAt(3, moved), 3);
  moved->SetName("moved again");
  EXPECT_EQ(second->IndexOf("moved again"), 3);
  EXPECT_EQ(first->IndexOf("moved again"), 0);
  EXPECT_EQ(first->GetAt(7), nullptr);
  ExpectAgreesWithScan(*first, ProbeNames(kLarge), "first");
  ExpectAgreesWithScan(*second, ProbeNames(kLarge), "second");
}

TEST(NodeIndex, LongMixedSequenceAgreesWithAScanThroughout) {
  // A fixed pseudo-random mix of every slot-changing operation and of
  // renamings, on a node that grows past the index threshold and back.
  std::mt19937 random(20261215);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  NodePtr node(new Node("root"));
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back(NameOf(i));
  for (int step = 0; step < 2000; ++step) {
    const int count = node->GetCount();
    const int slot = count > 0 ? pick(count + 2) : 0;  // out of range now and then
    const char* name = names[static_cast<std::size_t>(pick(60))].c_str();
    switch (pick(10)) {
      case 0:
      case 1: {
        NamedObject* child = pick(8) == 0 ? new NamedObject : new NamedObject(name);
        if (node->Add(child) == 0) delete child;
        break;
      }
      case 2: node->RemoveAt(slot); break;
      case 3: node->RemoveByName(name); break;
      case 4: {
        NamedObject* incoming = pick(3) == 0 ? nullptr : new NamedObject(name);
        if (slot >= 1 && slot <= count) {
          delete node->DetachAt(slot, incoming);
        } else {
          EXPECT_EQ(node->DetachAt(slot, incoming), nullptr);
          delete incoming;
        }
        break;
      }
      case 5: {
        NamedObject* replacement = new NamedObject(name);
        if (node->ReplaceAt(slot, replacement) == 0) delete replacement;
        break;
      }
      case 6: node->Swap(slot, pick(count + 2)); break;
      case 7:
        if (NamedObject* child = node->GetAt(slot)) child->SetName(pick(6) == 0 ? nullptr : name);
        break;
      case 8:
        if (pick(20) == 0) node->Compact();
        break;
      default: node->Remove(node->GetAt(slot)); break;
    }
    ExpectAgreesWithScan(*node, names, "step " + std::to_string(step));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace corvane
