/*
 * Checks the configuration tree in memory, with no file loaded or saved. A section keeps
 * subsections and value lists in one row of slots counted from 1, and both kinds share one set of
 * names, compared without regard to letter case. Lookups that fail answer shared placeholder
 * objects, recognised here by their address, so calls can be chained without null checks; the
 * FindOrCreate methods answer null instead. Typed adds append values to a list, while typed sets
 * change the value already there. As the placeholders are shared by all tests, one that writes to
 * them has to clean up afterwards.
 */
#include "config/section.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "config/group.h"
#include "config/placeholders.h"
#include "object/comparator.h"

namespace corvane {
namespace {

// The last argument tells a value list from a section. The flags are compared with 0 and not with
// 1, so any nonzero answer counts as set.
TEST(Group, FlagsByConstructor) {
  Group placeholderList(1, 1);
  EXPECT_NE(placeholderList.IsNull(), 0);
  EXPECT_NE(placeholderList.IsValueList(), 0);
  Group named("g", 1);
  EXPECT_EQ(named.IsNull(), 0);
  EXPECT_NE(named.IsValueList(), 0);
  Group namedSection("g", 0);
  EXPECT_EQ(namedSection.IsNull(), 0);
  EXPECT_EQ(namedSection.IsValueList(), 0);
}

TEST(Group, MarkNullSticksAndCopiesCarryBothFlags) {
  Group group("g", 1);
  group.MarkNull();
  EXPECT_NE(group.IsNull(), 0);
  // The clone belongs to the caller, hence the delete at the end.
  Group* clone = group.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->IsNull(), 0);
  EXPECT_NE(clone->IsValueList(), 0);
  EXPECT_STREQ(clone->GetName(), "g");
  delete clone;
}

TEST(Section, ConstructorsSetFlagsAndBinding) {
  Section placeholder;
  EXPECT_NE(placeholder.IsNull(), 0);
  EXPECT_EQ(placeholder.IsValueList(), 0);
  EXPECT_EQ(placeholder.IsBound(), 0);

  Section named("MAIN");
  EXPECT_EQ(named.IsNull(), 0);
  EXPECT_EQ(named.IsBound(), 0);
  EXPECT_EQ(named.GetMode(), 0);

  // A bound section uses the path as its name, and the third argument comes back as its mode.
  Section bound(kBoundToFile, "/etc/site.cfg", 3);
  EXPECT_STREQ(bound.GetName(), "/etc/site.cfg");
  EXPECT_NE(bound.IsBound(), 0);
  EXPECT_EQ(bound.GetMode(), 3);
  EXPECT_EQ(bound.IsNull(), 0);
}

TEST(Section, PlaceholdersAreDistinctSharedAndMarkedNull) {
  BuildConfigPlaceholders();
  // The same address on each call is what lets the other tests recognise a failed lookup by
  // comparing pointers.
  EXPECT_EQ(&EmptySection(), &EmptySection());
  EXPECT_NE(EmptySection().IsNull(), 0);
  EXPECT_EQ(EmptySection().IsBound(), 0);
  EXPECT_EQ(EmptySection().GetName(), nullptr);
  EXPECT_NE(EmptyValueList().IsNull(), 0);
  EXPECT_NE(EmptyValue().IsEmpty(), 0);
}

// A section with a list "Port", a subsection "Sub" and a list "Host".
class Tree : public ::testing::Test {
 protected:
  // The order matters: Port takes slot 1, Sub slot 2 and Host slot 3, and the tests below use
  // these numbers. GoogleTest builds a new fixture for each test, so a removal in one does not
  // reach the next.
  void SetUp() override {
    root.SetInt("Port", 80);
    root.AddSection("Sub");
    root.SetString("Host", "example");
  }
  Section root{"root"};
};

TEST_F(Tree, LookupsByKindAnswerPlaceholdersForEveryFailure) {
  EXPECT_EQ(&root.GetSection("Port"), &EmptySection());     // held by a list
  EXPECT_EQ(&root.GetValueList("Sub"), &EmptyValueList());  // held by a section
  EXPECT_EQ(&root.GetSection("missing"), &EmptySection());
  EXPECT_EQ(&root.GetSection(nullptr), &EmptySection());
  EXPECT_EQ(&root.GetValueList(nullptr), &EmptyValueList());
  // Valid positions run from 1 to GetCount(), here 3, so 0 and 4 are the nearest ones outside.
  EXPECT_EQ(&root.GetSectionAt(0), &EmptySection());
  EXPECT_EQ(&root.GetSectionAt(root.GetCount() + 1), &EmptySection());
  EXPECT_EQ(&root.GetValueListAt(0), &EmptyValueList());
  EXPECT_EQ(&root.GetValueListAt(root.GetCount() + 1), &EmptyValueList());
  // Slot 1 is in range but holds a list, and slot 2 a section. The wrong kind is answered just
  // like a missing child.
  EXPECT_EQ(&root.GetSectionAt(1), &EmptySection());
  EXPECT_EQ(&root.GetValueListAt(2), &EmptyValueList());
  EXPECT_NE(root.GetSection("Port").IsNull(), 0);
  // The 0 comes from the placeholder and looks the same as a stored 0; IsNull() tells the two
  // apart.
  EXPECT_EQ(root.GetValueList("missing").GetInt(), 0);  // chained getter
}

TEST_F(Tree, LookupsFindTheirKindInAnyLetterCase) {
  EXPECT_EQ(root.GetValueList("PORT").GetInt(), 80);
  // The lookup ignores letter case, but the child keeps the spelling it was added with.
  EXPECT_STREQ(root.GetSection("sub").GetName(), "Sub");
  EXPECT_EQ(&root.GetSectionAt(2), &root.GetSection("SUB"));
  EXPECT_EQ(&root.GetValueListAt(1), &root.GetValueList("port"));
}

TEST_F(Tree, RemovedSlotAnswersPlaceholderAndIsReused) {
  // The answer is the slot that was freed, or 0 when the name is not found. The count stays 3
  // because the slot remains, empty, and Host keeps its position 3.
  EXPECT_EQ(root.RemoveByName("SUB"), 2);
  EXPECT_EQ(root.GetCount(), 3);
  EXPECT_EQ(&root.GetSectionAt(2), &EmptySection());
  EXPECT_EQ(&root.GetValueListAt(2), &EmptyValueList());
  EXPECT_EQ(root.RemoveByName("Sub"), 0);
  // A new child fills the free slot 2 instead of going to the end as slot 4.
  root.AddSection("Next");
  EXPECT_EQ(root.IndexOf("next"), 2);
}

TEST_F(Tree, FindOrCreateAnswersTheExistingChildOrNullForTheOtherKind) {
  Section& sub = root.GetSection("Sub");
  EXPECT_EQ(root.FindOrCreateSection("SUB"), &sub);
  EXPECT_EQ(root.FindOrCreateSection("Port"), nullptr);
  EXPECT_EQ(root.FindOrCreateValueList("Sub"), nullptr);
  EXPECT_EQ(root.FindOrCreateValueList("port"), &root.GetValueList("Port"));
  EXPECT_EQ(root.GetCount(), 3);
  // Both adds are refused because the other kind holds the name, yet each still answers `root` so
  // that calls chain. Only the unchanged count shows the refusal.
  EXPECT_EQ(&root.AddSection("Port").AddValueList("Sub"), &root);
  EXPECT_EQ(root.GetCount(), 3);
}

// Null and "" both mean no name, so there is nothing to find and each call adds a child. Such a
// child is not marked null, although the placeholder section has no name either.
TEST(Section, FindOrCreateWithoutANameAddsAnUnnamedChildEachTime) {
  Section root("root");
  Section* a = root.FindOrCreateSection(nullptr);
  Section* b = root.FindOrCreateSection("");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(root.GetCount(), 2);
  EXPECT_EQ(a->IsNull(), 0);
}

TEST_F(Tree, TypedAddAndSetFailWhenASectionHoldsTheListName) {
  EXPECT_EQ(root.AddInt("Sub", 1, nullptr), 0);
  EXPECT_EQ(root.SetInt("Sub", 1), 0);
  EXPECT_EQ(root.SetString("Sub", "x"), 0);
  // The refused calls must not have put anything into the subsection that holds the name.
  EXPECT_EQ(root.GetSection("Sub").GetCount(), 0);
  EXPECT_EQ(root.GetCount(), 3);
}

TEST(Section, SetIntCreatesTheListThenChangesItsValue) {
  Section s("s");
  EXPECT_EQ(s.SetInt("Port", 80), 1);
  // The reference is kept across the second SetInt, which has to change the value in place: the
  // same list then answers 81 and still counts one value.
  ValueList& port = s.GetValueList("Port");
  ASSERT_EQ(port.GetCount(), 1);
  EXPECT_EQ(port.GetValue(1).GetName(), nullptr);
  EXPECT_EQ(s.SetInt("port", 81), 1);
  EXPECT_EQ(port.GetCount(), 1);
  EXPECT_EQ(port.GetInt(), 81);
  EXPECT_EQ(s.GetCount(), 1);
}

TEST(Section, TypedSetsReachEveryKind) {
  const unsigned char data[] = {4, 5};
  Section s("s");
  EXPECT_EQ(s.SetDouble("d", 0.5), 1);
  EXPECT_EQ(s.SetFloat("f", 1.5f), 1);
  EXPECT_EQ(s.SetInt64("l", -3), 1);
  EXPECT_EQ(s.SetString("t", "x"), 1);
  EXPECT_EQ(s.SetBytes("b", data, 2), 1);
  // 0.5 and 1.5 are exact in binary, so comparing with == is sound here.
  EXPECT_EQ(s.GetValueList("d").GetDouble(), 0.5);
  EXPECT_EQ(s.GetValueList("f").GetFloat(), 1.5f);
  EXPECT_EQ(s.GetValueList("l").GetInt64(), -3);
  EXPECT_STREQ(s.GetValueList("t").GetString(), "x");
  EXPECT_EQ(s.GetValueList("b").GetBytesLength(), 2);
}

TEST(Section, TypedAddsKeepUnkeyedValuesAndDropRepeatedKeys) {
  const unsigned char data[] = {1};
  Section s("s");
  EXPECT_EQ(s.AddInt("Port", 80, nullptr), 1);
  // Without a key there is nothing to collide with, so 81 becomes a second value, while GetInt()
  // goes on answering the first, 80.
  EXPECT_EQ(s.AddInt("Port", 81, nullptr), 1);
  EXPECT_EQ(s.AddInt("Key", 1, "a"), 1);
  // "A" is the same key as "a". The first value stays, and the next line shows that a value of
  // another type does not replace it either.
  s.AddInt("Key", 2, "A");
  s.AddString("Key", "x", "a");
  // One list may mix types: four values without a key and one under "raw" make five.
  s.AddFloat("Mixed", 1.0f, nullptr);
  s.AddDouble("Mixed", 2.0, nullptr);
  s.AddInt64("Mixed", 3, nullptr);
  s.AddString("Mixed", "4", nullptr);
  s.AddBytes("Mixed", data, 1, "raw");
  EXPECT_EQ(s.GetValueList("Port").GetCount(), 2);
  EXPECT_EQ(s.GetValueList("Port").GetInt(), 80);
  EXPECT_EQ(s.GetValueList("Key").GetCount(), 1);
  EXPECT_EQ(s.GetValueList("Key").FindValue("a").GetInt(), 1);
  EXPECT_EQ(s.GetValueList("Mixed").GetCount(), 5);
  EXPECT_EQ(s.GetValueList("Mixed").FindValue("RAW").GetBytesLength(), 1);
}

TEST(Section, SearchesByValueSkipSubsectionsAndEmptySlots) {
  Section s("s");
  s.AddSection("First");
  // Holds the same 7 as list A. A search that went down into subsections would answer "x" instead.
  s.FindOrCreateSection("First")->SetInt("x", 7);  // inside the subsection
  s.SetString("Gone", "MIRROR");
  s.SetInt("A", 7);
  s.SetString("B", "Mirror");
  s.SetDouble("C", 0.25);
  s.SetFloat("D", 0.5f);
  s.SetInt64("E", 1LL << 40);
  // Done after all the adds, since a later add would have filled the free slot. "Gone" stood
  // before "B" and matches "mIRROR" too, so the search below must pass over its empty slot.
  s.RemoveByName("Gone");
  EXPECT_STREQ(s.FindValueListByInt(7).GetName(), "A");
  EXPECT_STREQ(s.FindValueListByString("mIRROR").GetName(), "B");
  EXPECT_STREQ(s.FindValueListByDouble(0.25).GetName(), "C");
  EXPECT_STREQ(s.FindValueListByFloat(0.5f).GetName(), "D");
  EXPECT_STREQ(s.FindValueListByInt64(1LL << 40).GetName(), "E");
  EXPECT_EQ(&s.FindValueListByInt(8), &EmptyValueList());
  EXPECT_EQ(&s.FindValueListByString("none"), &EmptyValueList());
}

TEST(Section, SearchMatchesAListWithoutAValueOfTheKindByTheDefault) {
  Section s("s");
  s.AddSection("Sub");         // a subsection first: never a match
  s.SetString("Text", "abc");  // no Int value: GetInt() answers 0
  s.SetInt("Zero", 0);
  // Text holds no number, answers the default 0 and comes before Zero, so it wins. A search for a
  // default value can thus find a list that never stored it.
  EXPECT_STREQ(s.FindValueListByInt(0).GetName(), "Text");
  EXPECT_STREQ(s.FindValueListByString("").GetName(), "Zero");
  EXPECT_STREQ(s.FindValueListByDouble(0.0).GetName(), "Text");
}

// Accepts only children whose name does not begin with "x".
class SkipX : public NameComparator {
 public:
  // Objects without a name are accepted, and testing for null first is what makes reading the
  // first character possible. The comparison is case-sensitive: a name beginning with "X" passes.
  int Accepts(RefObject* object) override {
    const NamedObject* named = dynamic_cast<const NamedObject*>(object);
    return named == nullptr || named->GetName() == nullptr || named->GetName()[0] != 'x';
  }
};

TEST(Section, CopyFilteredOfABoundSectionIsAnUnboundDeepCopy) {
  Section bound(kBoundToFile, "/tmp/c.cfg", 2);
  bound.SetInt("a", 1);
  bound.SetInt("gone", 2);
  bound.AddSection("sub");
  bound.GetSection("sub").SetString("t", "x");
  // Leaves an empty slot between "a" and "sub". The copy closes the gap, so "sub" moves from
  // position 3 to 2.
  bound.RemoveByName("gone");
  NameComparator all;
  Section* copy = bound.CopyFiltered(&all);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetName(), "/tmp/c.cfg");
  // The copy keeps the path as its name but loses binding and mode, unlike Clone(), which keeps
  // both.
  EXPECT_EQ(copy->IsBound(), 0);
  EXPECT_EQ(copy->GetMode(), 0);
  EXPECT_EQ(copy->IsNull(), 0);
  EXPECT_EQ(copy->GetCount(), 2);  // the empty slot is not copied
  EXPECT_EQ(copy->GetValueList("a").GetInt(), 1);
  EXPECT_NE(&copy->GetSection("sub"), &bound.GetSection("sub"));
  // Writing to the copy and then reading the original proves that the subsections were copied too,
  // not shared.
  copy->GetSection("sub").SetString("t", "changed");
  EXPECT_STREQ(bound.GetSection("sub").GetValueList("t").GetString(), "x");
  delete copy;
}

TEST(Section, CopyFilteredKeepsOnlyAcceptedChildren) {
  Section s("s");
  s.SetInt("keep", 1);
  s.SetInt("xdrop", 2);
  // AddSection() answers `s` and not the new child, so "sub" lies beside "xsub" and not inside it.
  // That makes four children, of which the filter drops two.
  s.AddSection("xsub").AddSection("sub");
  SkipX filter;
  Section* copy = s.CopyFiltered(&filter);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetCount(), 2);
  EXPECT_EQ(copy->IndexOf("keep"), 1);
  EXPECT_EQ(copy->IndexOf("sub"), 2);
  delete copy;
  // A null filter accepts all children.
  Section* everything = s.CopyFiltered(nullptr);
  EXPECT_EQ(everything->GetCount(), 4);
  delete everything;
}

TEST(Section, CloneOfABoundSectionStaysBoundToTheSameFile) {
  Section bound(kBoundToFile, "/tmp/c.cfg", 5);
  bound.SetInt("a", 1);
  bound.AddSection("sub");
  Section* clone = bound.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->IsBound(), 0);
  EXPECT_EQ(clone->GetMode(), 5);
  EXPECT_STREQ(clone->GetName(), "/tmp/c.cfg");
  EXPECT_EQ(clone->GetValueList("a").GetInt(), 1);
  EXPECT_EQ(clone->GetSection("sub").IsNull(), 0);
  // The children are cloned as well, so deleting the clone leaves those of `bound` alone.
  EXPECT_NE(&clone->GetSection("sub"), &bound.GetSection("sub"));
  delete clone;
}

TEST(Section, SetOnEmptySectionIsSeenByLaterFailedLookups) {
  Section root("root");
  Section& placeholder = root.GetSection("missing");
  ASSERT_EQ(&placeholder, &EmptySection());
  // The set succeeds although the lookup failed, because the placeholder is an ordinary section
  // that can be written to. The value then shows up under any missing name, as "other" proves.
  EXPECT_EQ(placeholder.SetInt("Shared", 9), 1);
  EXPECT_EQ(root.GetSection("other").GetValueList("Shared").GetInt(), 9);
  // Put the shared placeholder back as it was for the other tests.
  EmptySection().RemoveByName("Shared");
  // Removing leaves an empty slot that still counts; Compact() drops it and brings the count from
  // 1 to 0.
  EmptySection().Compact();
  EXPECT_EQ(EmptySection().GetCount(), 0);
}

}  // namespace
}  // namespace corvane
