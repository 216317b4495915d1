/*
 * Checks ValueList through its public methods, from flags and lookups to cloning and writing.
 * Lists are built with the chained adders, whose order fixes the slot numbers that the checks use.
 * Misses are checked by comparing addresses with EmptyValue(), which tells the shared placeholder
 * from a real value that happens to hold a default. The WriteTo tests pass in a RecordingArchive
 * and compare its text lines, so they cover both which archive calls are made and their order.
 */
#include "config/value_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/placeholders.h"
#include "config/testing/test_archives.h"

namespace corvane {
namespace {

using testing_archives::RecordingArchive;
using Lines = std::vector<std::string>;

// The missing name makes a list null, not the missing values: both lists here are empty.
TEST(ValueList, FlagsByConstructor) {
  ValueList unnamed;
  EXPECT_NE(unnamed.IsNull(), 0);
  EXPECT_NE(unnamed.IsValueList(), 0);
  ValueList named("Port");
  EXPECT_EQ(named.IsNull(), 0);
  EXPECT_NE(named.IsValueList(), 0);
  EXPECT_STREQ(named.GetName(), "Port");
}

TEST(ValueList, FailedLookupsAnswerEmptyValue) {
  ValueList list("L");
  list.AddInt("a", 1).AddInt("b", 2).AddInt("c", 3);
  // Removal leaves a gap and does not shift later slots, so the value 3 is still read from slot 3
  // at the end.
  list.RemoveAt(2);
  EXPECT_EQ(&list.GetValue(0), &EmptyValue());
  EXPECT_EQ(&list.GetValue(2), &EmptyValue());  // removed slot
  EXPECT_EQ(&list.GetValue(4), &EmptyValue());  // past the end
  EXPECT_EQ(&list.GetValue(-1), &EmptyValue());
  EXPECT_EQ(&list.FindValue("b"), &EmptyValue());
  EXPECT_EQ(&list.FindValue(nullptr), &EmptyValue());
  EXPECT_EQ(&list.FindValue(""), &EmptyValue());
  EXPECT_EQ(list.GetValue(3).GetInt(), 3);
}

TEST(ValueList, FindValueIgnoresLetterCase) {
  ValueList list("L");
  list.AddString("Host", "h");
  EXPECT_STREQ(list.FindValue("HOST").GetString(), "h");
  EXPECT_STREQ(list.FindValue("host").GetString(), "h");
}

TEST(ValueList, TypedGettersReadTheFirstValueOfTheirKind) {
  ValueList list("L");
  // The string takes slot 1 and the two Ints slots 2 and 3, so 81 has to be read by its slot, as
  // GetInt() stops at 80.
  list.AddString(nullptr, "first").AddInt(nullptr, 80).AddInt(nullptr, 81);
  list.AddDouble(nullptr, 0.5).AddInt64(nullptr, -9).AddFloat(nullptr, 1.5f);
  EXPECT_EQ(list.GetInt(), 80);
  EXPECT_EQ(list.GetValue(3).GetInt(), 81);
  EXPECT_STREQ(list.GetString(), "first");
  EXPECT_EQ(list.GetDouble(), 0.5);
  EXPECT_EQ(list.GetInt64(), -9);
  EXPECT_EQ(list.GetFloat(), 1.5f);
  EXPECT_EQ(list.IndexOfKind(ValueKind::Int), 2);
  EXPECT_EQ(list.IndexOfKind(ValueKind::Bytes), 0);
}

TEST(ValueList, TypedGettersDefaultWithoutTheKind) {
  ValueList list("L");
  // With an Int present, the defaults below also show that the getters do not convert from another
  // kind.
  list.AddInt(nullptr, 1);
  ASSERT_NE(list.GetString(), nullptr);
  EXPECT_STREQ(list.GetString(), "");
  EXPECT_EQ(list.GetBytes(), nullptr);
  EXPECT_EQ(list.GetBytesLength(), 0);
  EXPECT_EQ(list.GetDouble(), 0.0);
  EXPECT_EQ(list.GetFloat(), 0.0f);
  EXPECT_EQ(list.GetInt64(), 0);
  EXPECT_EQ(list.ResizeBytes(3), nullptr);
}

TEST(ValueList, AddRefusesANameAlreadyPresentInAnyCase) {
  ValueList list("L");
  list.AddInt("port", 1);
  // The name decides whatever the kind, so the string and the double are refused as well and the
  // first value keeps its 1.
  list.AddInt("PORT", 2).AddString("Port", "x").AddDouble("pOrT", 3.0);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.FindValue("port").GetInt(), 1);
}

TEST(ValueList, UnnamedValuesAreAlwaysTaken) {
  ValueList list("L");
  list.AddInt(nullptr, 1).AddInt(nullptr, 2).AddInt("", 3);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetValue(3).GetName(), nullptr);  // an empty name is no name
}

TEST(ValueList, AddValueAnswersTheSlotOrLeavesTheValueWithTheCaller) {
  ValueList list("L");
  Value* a = new Value(1);
  a->SetName("a");
  EXPECT_EQ(list.AddValue(a), 1);
  // This value can live on the stack because the list is expected to refuse it. One that the list
  // takes must come from new, as the list then owns it.
  Value duplicate(2);
  duplicate.SetName("A");
  EXPECT_EQ(list.AddValue(&duplicate), 0);  // still ours, destroyed here
  EXPECT_EQ(list.AddValue(nullptr), 0);
  EXPECT_EQ(&list.GetValue(1), a);
}

TEST(ValueList, SetIntCreatesOneValueThenChangesIt) {
  ValueList list("L");
  list.SetInt(5);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetValue(1).GetName(), nullptr);
  EXPECT_EQ(list.GetInt(), 5);
  // This call has to find the value added by the first one; adding again would raise the count to
  // 2.
  list.SetInt(6);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetInt(), 6);
}

TEST(ValueList, SettersKeepNameAndSlotOfTheFirstValue) {
  ValueList list("L");
  list.AddString(nullptr, "x").AddDouble("d", 1.0).AddInt64("big", 1).AddFloat("f", 1.0f);
  // The list holds one value of each kind set here, so the setters change values in place and the
  // count stays at 4.
  list.SetDouble(2.0).SetInt64(-2).SetFloat(3.0f).SetString("y");
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.FindValue("d").GetDouble(), 2.0);
  EXPECT_EQ(list.FindValue("big").GetInt64(), -2);
  EXPECT_EQ(list.FindValue("f").GetFloat(), 3.0f);
  EXPECT_STREQ(list.GetValue(1).GetString(), "y");
}

// The two lists take different paths through SetString: the first changes its value in place, the
// second goes through AddString.
TEST(ValueList, SetStringOfNull) {
  ValueList existing("L");
  existing.AddString(nullptr, "old");
  existing.SetString(nullptr);
  EXPECT_STREQ(existing.GetString(), "0");
  ValueList fresh("L");
  fresh.SetString(nullptr);
  ASSERT_EQ(fresh.GetCount(), 1);
  EXPECT_EQ(fresh.GetValue(1).GetKind(), ValueKind::String);
  EXPECT_STREQ(fresh.GetString(), "");
}

TEST(ValueList, RemovedSlotIsReusedByTheNextAdd) {
  ValueList list("L");
  list.AddInt(nullptr, 1).AddInt(nullptr, 2).AddInt(nullptr, 3);
  EXPECT_EQ(list.RemoveAt(2), 2);
  // The count is of slots, not of values, so it stays at 3 after the removal. The next add fills
  // slot 2 instead of opening slot 4.
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_NE(list.GetValue(2).IsEmpty(), 0);
  list.AddInt(nullptr, 4);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetValue(2).GetInt(), 4);
}

TEST(ValueList, SetBytesReplacesTheFirstBytesValueInItsSlot) {
  const unsigned char old[] = {1, 2};
  const unsigned char fresh[] = {7, 8, 9};
  ValueList list("L");
  // The Bytes value sits between two Ints, so a replacement that reuses slot 2 can be told from
  // one appended as slot 4.
  list.AddInt(nullptr, 0).AddBytes("named", old, 2).AddInt(nullptr, 1);
  list.SetBytes(fresh, 3);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.IndexOfKind(ValueKind::Bytes), 2);
  EXPECT_EQ(list.GetValue(2).GetName(), nullptr);
  ASSERT_EQ(list.GetBytesLength(), 3);
  EXPECT_EQ(list.GetBytes()[2], 9);

  ValueList none("N");
  none.SetBytes(fresh, 3);
  EXPECT_EQ(none.GetBytesLength(), 3);
}

TEST(ValueList, ResizeBytesReachesTheFirstBytesValue) {
  const unsigned char data[] = {1, 2, 3};
  ValueList list("L");
  list.AddBytes(nullptr, data, 3);
  ASSERT_NE(list.ResizeBytes(1), nullptr);
  EXPECT_EQ(list.GetBytesLength(), 1);
  EXPECT_EQ(list.GetBytes()[0], 1);
}

TEST(ValueList, CloneDropsEmptySlotsAndCopiesValues) {
  ValueList list("L");
  list.AddString("a", "x").AddInt(nullptr, 2).AddInt(nullptr, 3);
  // The gap makes slot numbers differ between source and clone: the value 3 is in slot 3 of the
  // list but in slot 2 of the clone.
  list.RemoveAt(2);
  ValueList* clone = list.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetCount(), 2);
  EXPECT_STREQ(clone->GetName(), "L");
  EXPECT_EQ(clone->IsNull(), 0);
  EXPECT_NE(clone->IsValueList(), 0);
  EXPECT_EQ(clone->GetValue(2).GetInt(), 3);
  // Changing the clone's value and then reading the source shows that the two do not share value
  // objects.
  clone->FindValue("a").SetString("y");
  EXPECT_STREQ(list.FindValue("a").GetString(), "x");
  delete clone;

  // The null flag has to be copied too, or the clone of a placeholder would pass for a real list.
  ValueList placeholder;
  ValueList* placeholderClone = placeholder.Clone();
  EXPECT_NE(placeholderClone->IsNull(), 0);
  delete placeholderClone;
}

TEST(ValueList, EmptyValueListAnswersDefaults) {
  ValueList& empty = EmptyValueList();
  EXPECT_NE(empty.IsNull(), 0);
  EXPECT_EQ(empty.GetName(), nullptr);
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(&empty.GetValue(1), &EmptyValue());
  EXPECT_EQ(&empty.FindValue("x"), &EmptyValue());
  EXPECT_EQ(empty.GetInt(), 0);
  EXPECT_STREQ(empty.GetString(), "");
}

TEST(ValueListWriteTo, WritesEveryKindWithKeysInSlotOrder) {
  const unsigned char data[] = {1, 2, 3};
  ValueList list("L");
  list.AddInt(nullptr, 80).AddString("k", "text").AddBytes("blob", data, 3);
  list.AddFloat(nullptr, 1.5f).AddDouble(nullptr, 0.25).AddInt64("big", -4);
  RecordingArchive archive;
  // Six slots answer 7, but eight lines are recorded, because the Bytes value takes three of them:
  // begin, bytes and end.
  EXPECT_EQ(list.WriteTo(&archive), 7);
  EXPECT_EQ(archive.lines,
            (Lines{"int L=80", "string L[k]=text", "array L[blob]", "bytes 1,2,3", "endarray",
                   "float L=1.500000", "double L=0.250000", "int64 L[big]=-4"}));
}

// The slots end up as Int 1, None, Int 3 and empty. All four count towards the answer of 5, while
// two of them give a line.
TEST(ValueListWriteTo, SkipsEmptySlotsAndNoneValues) {
  ValueList list("L");
  list.AddInt(nullptr, 1).AddInt(nullptr, 2).AddInt(nullptr, 3);
  list.RemoveAt(2);
  list.AddValue(new Value());  // kind None, into the empty slot
  list.AddInt(nullptr, 4);
  list.RemoveAt(4);
  RecordingArchive archive;
  EXPECT_EQ(list.WriteTo(&archive), 5);
  EXPECT_EQ(archive.lines, (Lines{"int L=1", "int L=3"}));
}

// The answer tells the cases apart: 0 when there is no list name or no archive, 1 when a named
// list has no slots.
TEST(ValueListWriteTo, UnnamedListWritesNothingNamedEmptyListAnswersOne) {
  RecordingArchive archive;
  ValueList unnamed;
  unnamed.AddInt(nullptr, 1);
  EXPECT_EQ(unnamed.WriteTo(&archive), 0);
  ValueList named("L");
  EXPECT_EQ(named.WriteTo(&archive), 1);
  EXPECT_TRUE(archive.lines.empty());
  EXPECT_EQ(named.WriteTo(nullptr), 0);
}

TEST(ValueListWriteTo, RefusedArrayWritesNoBytesOrEndLine) {
  const unsigned char data[] = {1};
  ValueList list("Blob");
  list.AddBytes(nullptr, data, 1).AddInt(nullptr, 2);
  RecordingArchive archive;
  // A refusal must end that one value and not the walk, so the Int after it is still written under
  // the same list name.
  archive.refuseArrays.insert("Blob");
  list.WriteTo(&archive);
  EXPECT_EQ(archive.lines, (Lines{"int Blob=2"}));
}

TEST(ValueListWriteTo, BytesValueOfLengthZeroWritesNoArray) {
  // An array without byte lines would read back as nothing at all.
  const unsigned char data[] = {7};
  ValueList list("Blob");
  // The empty value comes first, so the test also shows that skipping it does not keep the next
  // array from being written.
  list.AddBytes("empty", nullptr, 0).AddBytes(nullptr, data, 1);
  RecordingArchive archive;
  list.WriteTo(&archive);
  EXPECT_EQ(archive.lines, (Lines{"array Blob", "bytes 7", "endarray"}));
}

}  // namespace
}  // namespace corvane
