/*
 * Pins down how a named object stores, compares and copies its name, directly and through its
 * named handle. Each test builds its own objects; tables pair an input with the expected result,
 * and copies are renamed afterwards to show that source and copy share no text.
 */
#include "object/named_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace corvane {
namespace {

// Streaming a null char pointer is undefined, so names go through here on their way into a failure
// message.
const char* Show(const char* text) { return text != nullptr ? text : "(null)"; }

TEST(NamedObject, EmptyNameIsStoredAsNone) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {{nullptr, nullptr}, {"", nullptr}, {"a", "a"}, {"Mixed Case", "Mixed Case"}};
  for (const Case& c : cases) {
    NamedObject constructed(c.given);
    // Starting from another name shows that SetName replaces it, and that an empty text clears it,
    // where the constructor begins with nothing to replace.
    NamedObject renamed("previous");
    renamed.SetName(c.given);
    for (NamedObject* object : {&constructed, &renamed}) {
      if (c.stored == nullptr) {
        EXPECT_EQ(object->GetName(), nullptr) << Show(c.given);
      } else {
        EXPECT_STREQ(object->GetName(), c.stored);
        EXPECT_NE(object->GetName(), c.given);  // a heap copy, not the caller's text
      }
    }
  }
  EXPECT_EQ(NamedObject().GetName(), nullptr);
}

TEST(NamedObject, SetNameWithItsOwnNameKeepsIt) {
  NamedObject object("self");
  // The argument points into the buffer that SetName gives up, so the text must be copied before
  // that buffer is released.
  object.SetName(object.GetName());
  EXPECT_STREQ(object.GetName(), "self");
}

TEST(NamedObject, HasNameComparesWithoutLetterCase) {
  struct Case {
    const char* name;
    const char* text;
    int expected;
  } cases[] = {
      {nullptr, nullptr, 1}, {nullptr, "", 1},   {nullptr, "a", 0}, {"abc", nullptr, 0},
      {"abc", "", 0},        {"abc", "ABC", 1},  {"aBc", "AbC", 1}, {"abc", "abd", 0},
      {"abc", "ab", 0},      {"abc", "abcd", 0}, {"a-b", "A-B", 1}, {"a_b", "A[b", 0},
      {"\xC4", "\xE4", 0},  // bytes above ASCII are not folded
  };
  for (const Case& c : cases) {
    NamedObject object(c.name);
    EXPECT_EQ(object.HasName(c.text), c.expected) << Show(c.name) << " vs " << Show(c.text);
    EXPECT_EQ(object.MatchName(c.text), c.expected ? &object : nullptr)
        << Show(c.name) << " vs " << Show(c.text);
  }
}

TEST(NamedObject, CopyOwnsASeparateNameAndStartsWithoutReferences) {
  NamedObject source("origin");
  // With two references on the source, a copied count would show up as 2 instead of 0.
  source.AddRef();
  source.AddRef();
  NamedObject copy(source);
  EXPECT_EQ(copy.RefCount(), 0);
  EXPECT_EQ(copy.DeleteOnRelease(), 0);
  EXPECT_STREQ(copy.GetName(), "origin");
  EXPECT_NE(copy.GetName(), source.GetName());
  copy.SetName("renamed");
  EXPECT_STREQ(source.GetName(), "origin");
}

TEST(NamedObject, CloneIsAPlainIndependentNamedObject) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the list
  // without a common type.
  for (const char* name : {"origin", static_cast<const char*>(nullptr)}) {
    NamedObject source(name);
    source.AddRef();
    std::unique_ptr<NamedObject> clone(source.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(typeid(*clone), typeid(NamedObject));
    EXPECT_EQ(clone->RefCount(), 0);
    if (name == nullptr) {
      EXPECT_EQ(clone->GetName(), nullptr);
      continue;
    }
    EXPECT_STREQ(clone->GetName(), name);
    clone->SetName("renamed");
    EXPECT_STREQ(source.GetName(), name);
  }
}

TEST(NamedHandle, ForwardsEveryOperationToItsTarget) {
  NamedObject object("abc");
  NamedHandle* handle = static_cast<NamedHandle*>(object.GetInterface(IidNamed));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetName(), object.GetName());  // the very pointer
  EXPECT_EQ(handle->HasName("ABC"), 1);
  EXPECT_EQ(handle->HasName("abd"), 0);
  EXPECT_EQ(handle->MatchName("Abc"), &object);  // the object, not a handle
  EXPECT_EQ(handle->MatchName("x"), nullptr);

  handle->SetName("renamed");
  EXPECT_STREQ(object.GetName(), "renamed");
  handle->SetName("");
  EXPECT_EQ(object.GetName(), nullptr);
  handle->SetName("again");

  std::unique_ptr<NamedObject> clone(handle->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), &object);
  EXPECT_STREQ(clone->GetName(), "again");
  EXPECT_EQ(clone->RefCount(), 0);
  // This one reference is the handle's own: cloning through the handle adds none to the object,
  // and Release brings the count back to 0.
  EXPECT_EQ(object.RefCount(), 1);
  EXPECT_EQ(handle->Release(), 0);
  EXPECT_EQ(object.RefCount(), 0);
}

}  // namespace
}  // namespace corvane
