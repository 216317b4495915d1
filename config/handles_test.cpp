// Each handle kind forwards to its target: the same operations applied
// through a handle to one object and directly to a twin leave both equal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/group.h"
#include "config/placeholders.h"
#include "config/section.h"
#include "config/testing/test_archives.h"
#include "config/value.h"
#include "config/value_list.h"

namespace corvane {
namespace {

using testing_archives::RecordingArchive;

// GetInterface returns the base handle type, so the dynamic cast checks at run time that the id
// was answered with a handle of class H. A failed EXPECT does not end the test, so callers assert
// non-null again before they use the handle.
template <typename H>
H* HandleOf(RefObject& object, int id) {
  H* handle = dynamic_cast<H*>(object.GetInterface(id));
  EXPECT_NE(handle, nullptr);
  return handle;
}

// Records what the section writes as lines, so that two trees can be compared by content and order
// without a file.
std::vector<std::string> Written(Section& section) {
  RecordingArchive archive;
  section.WriteTo(&archive);
  return archive.lines;
}

// The flag is read as clear first, so the later change can only come from the handle; it is then
// read on the group itself and through the handle.
TEST(GroupHandle, MarkNullThroughTheHandleMarksTheGroup) {
  Group group("g", 0);
  GroupHandle* handle = HandleOf<GroupHandle>(group, IidGroup);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->IsNull(), 0);
  handle->MarkNull();
  EXPECT_NE(group.IsNull(), 0);
  EXPECT_NE(handle->IsNull(), 0);
  EXPECT_EQ(handle->GetCount(), 0);  // node operations come first
  handle->Release();
  EXPECT_EQ(group.RefCount(), 0);
}

// Every change is made in the same order on both sections, since the written lines are compared in
// order.
TEST(SectionHandle, OperationsHaveTheSameEffectAsOnTheSection) {
  const unsigned char data[] = {1, 2};
  Section direct("s"), viaHandle("s");
  SectionHandle* h = HandleOf<SectionHandle>(viaHandle, IidSection);
  ASSERT_NE(h, nullptr);

  direct.AddSection("A").AddValueList("L");
  h->AddSection("A").AddValueList("L");
  EXPECT_EQ(direct.SetInt("Port", 80), h->SetInt("Port", 80));
  direct.SetString("Host", "h");
  h->SetString("Host", "h");
  direct.SetDouble("D", 0.5);
  h->SetDouble("D", 0.5);
  direct.SetFloat("F", 1.5f);
  h->SetFloat("F", 1.5f);
  direct.SetInt64("I", -1);
  h->SetInt64("I", -1);
  direct.SetBytes("B", data, 2);
  h->SetBytes("B", data, 2);
  direct.AddInt("Port", 81, "k");
  h->AddInt("Port", 81, "k");
  // One list takes values of five kinds; only the bytes carry a key.
  direct.AddString("S", "t", nullptr);
  h->AddString("S", "t", nullptr);
  direct.AddDouble("S", 1.0, nullptr);
  h->AddDouble("S", 1.0, nullptr);
  direct.AddFloat("S", 2.0f, nullptr);
  h->AddFloat("S", 2.0f, nullptr);
  direct.AddInt64("S", 3, nullptr);
  h->AddInt64("S", 3, nullptr);
  direct.AddBytes("S", data, 1, "raw");
  h->AddBytes("S", data, 1, "raw");
  direct.FindOrCreateSection("A")->SetInt("inner", 1);
  h->FindOrCreateSection("A")->SetInt("inner", 1);
  direct.FindOrCreateValueList("L")->AddInt(nullptr, 4);
  h->FindOrCreateValueList("L")->AddInt(nullptr, 4);
  // Done before the lines are compared, so they cover the removal as well as its return value.
  EXPECT_EQ(direct.RemoveByName("D"), h->RemoveByName("D"));
  EXPECT_EQ(Written(direct), Written(viaHandle));

  // Comparing addresses shows that the handle answers with the target's own objects, not copies.
  // The differing letter case, as in "H" for the stored "h", must not matter.
  EXPECT_EQ(&h->GetSection("a"), &viaHandle.GetSection("A"));
  EXPECT_EQ(&h->GetSectionAt(1), &viaHandle.GetSectionAt(1));
  EXPECT_EQ(&h->GetValueList("port"), &viaHandle.GetValueList("Port"));
  EXPECT_EQ(&h->GetValueListAt(2), &viaHandle.GetValueListAt(2));
  EXPECT_EQ(&h->FindValueListByInt(80), &viaHandle.GetValueList("Port"));
  EXPECT_EQ(&h->FindValueListByString("H"), &viaHandle.GetValueList("Host"));
  EXPECT_EQ(&h->FindValueListByFloat(1.5f), &viaHandle.GetValueList("F"));
  EXPECT_EQ(&h->FindValueListByInt64(-1), &viaHandle.GetValueList("I"));
  // No list holds 7.0, so the answer is the shared placeholder rather than null.
  EXPECT_EQ(&h->FindValueListByDouble(7.0), &EmptyValueList());
  // A null filter leaves nothing out, and the copy is the caller's to delete.
  Section* copy = h->CopyFiltered(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Written(*copy), Written(direct));
  delete copy;

  RecordingArchive archive;
  EXPECT_EQ(h->WriteTo(&archive), 1);
  EXPECT_EQ(archive.lines, Written(direct));
  EXPECT_EQ(h->Load(), 0);  // not bound
  EXPECT_EQ(h->Save(), 0);
  EXPECT_EQ(h->ReadFrom(nullptr), 0);
  h->Release();
  // The handle held the only reference, so its release brings the count back to 0.
  EXPECT_EQ(viaHandle.RefCount(), 0);
}

TEST(ValueListHandle, OperationsHaveTheSameEffectAsOnTheList) {
  const unsigned char data[] = {3, 4, 5};
  ValueList direct("L"), viaHandle("L");
  ValueListHandle* h = HandleOf<ValueListHandle>(viaHandle, IidValueList);
  ASSERT_NE(h, nullptr);

  direct.AddInt("a", 1).AddFloat(nullptr, 1.5f).AddDouble(nullptr, 2.5);
  h->AddInt("a", 1).AddFloat(nullptr, 1.5f).AddDouble(nullptr, 2.5);
  direct.AddString(nullptr, "s").AddInt64(nullptr, 9).AddBytes("b", data, 3);
  h->AddString(nullptr, "s").AddInt64(nullptr, 9).AddBytes("b", data, 3);
  direct.AddInt("A", 2);  // refused in both
  h->AddInt("A", 2);
  // Each setter replaces the value of its own kind and leaves the others alone, which the getters
  // below confirm one by one.
  direct.SetInt(5).SetFloat(6.0f).SetDouble(7.0).SetString("t").SetInt64(8);
  h->SetInt(5).SetFloat(6.0f).SetDouble(7.0).SetString("t").SetInt64(8);
  // The bytes shrink from 3 to 2 here and to 1 with SetBytes, hence the length of 1 expected
  // below.
  direct.ResizeBytes(2);
  h->ResizeBytes(2);
  direct.SetBytes(data, 1);
  h->SetBytes(data, 1);
  // Each list gets a Value of its own, and the test deletes neither. GetDouble must still answer
  // 7.0 afterwards, not this 0.0.
  EXPECT_EQ(direct.AddValue(new Value(0.0)), h->AddValue(new Value(0.0)));

  RecordingArchive a, b;
  EXPECT_EQ(direct.WriteTo(&a), h->WriteTo(&b));
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(h->GetInt(), 5);
  EXPECT_EQ(h->GetFloat(), 6.0f);
  EXPECT_EQ(h->GetDouble(), 7.0);
  EXPECT_STREQ(h->GetString(), "t");
  EXPECT_EQ(h->GetInt64(), 8);
  EXPECT_EQ(h->GetBytesLength(), 1);
  EXPECT_EQ(h->GetBytes(), viaHandle.GetBytes());
  EXPECT_EQ(h->IndexOfKind(ValueKind::Int64), direct.IndexOfKind(ValueKind::Int64));
  EXPECT_EQ(&h->GetValue(1), &viaHandle.GetValue(1));
  EXPECT_EQ(&h->FindValue("A"), &viaHandle.FindValue("a"));
  EXPECT_EQ(h->IsNull(), 0);
  h->Release();
  EXPECT_EQ(viaHandle.RefCount(), 0);
}

TEST(ValueHandle, OperationsHaveTheSameEffectAsOnTheValue) {
  Value direct("x"), viaHandle("x");
  ValueHandle* h = HandleOf<ValueHandle>(viaHandle, IidValue);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->SetInt(7), direct.SetInt(7));
  EXPECT_STREQ(h->GetString(), direct.GetString());
  EXPECT_EQ(h->SetDouble(0.5), direct.SetDouble(0.5));
  // GetString gives a number as text, so a value set to the double 0.5 reads "0.5".
  EXPECT_STREQ(h->GetString(), "0.5");
  EXPECT_EQ(h->SetFloat(1.5f), direct.SetFloat(1.5f));
  EXPECT_EQ(h->SetInt64(-5), direct.SetInt64(-5));
  EXPECT_STREQ(h->GetString(), direct.GetString());
  EXPECT_STREQ(h->SetString("s"), "s");
  h->SetName("key");
  EXPECT_STREQ(viaHandle.GetName(), "key");

  EXPECT_EQ(h->SetKind(ValueKind::Int), direct.SetKind(ValueKind::Int));
  const char* text = "12abc";
  // The kind set before decides how the text is read: as an int, "12abc" gives 12, stopping at the
  // first letter. The result is compared by address, so it must be the very pointer passed in.
  EXPECT_EQ(h->SetFromText(text), text);
  direct.SetFromText(text);
  EXPECT_EQ(h->GetInt(), 12);
  EXPECT_EQ(h->GetInt(), direct.GetInt());
  EXPECT_EQ(h->IsEmpty(), 0);
  // The value holds the int 12, yet the getters of other number kinds answer zero instead of
  // converting it, and the bytes are null.
  EXPECT_EQ(h->GetFloat(), 0.0f);
  EXPECT_EQ(h->GetDouble(), 0.0);
  EXPECT_EQ(h->GetInt64(), 0);
  EXPECT_EQ(h->GetBytes(), nullptr);

  h->SetKind(ValueKind::Bytes);
  // The buffer returned through the handle must be the value's own storage, so writing into it
  // changes the value.
  unsigned char* buffer = h->ResizeBytes(4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(viaHandle.GetBytes(), buffer);
  EXPECT_EQ(h->GetBytesLength(), 4);
  h->Release();
  EXPECT_EQ(viaHandle.RefCount(), 0);
}

}  // namespace
}  // namespace corvane
