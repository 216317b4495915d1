/*
 * Checks lookups in parameter lists that FillList builds from form-style text. Many checks compare
 * addresses instead of texts, because a placeholder and a value sent empty read the same and only
 * their identity tells them apart.
 */
#include "request/request_param.h"

#include <gtest/gtest.h>

#include "request/testing/request_util.h"

namespace corvane {
namespace {

TEST(RequestParamList, MissingParamIsTheSharedPlaceholder) {
  RequestParamList list;
  FillList(list, "a=1");
  RequestParam& missing = list.GetParam("b");
  EXPECT_EQ(&missing, &EmptyRequestParam());
  EXPECT_EQ(missing.GetText(), EmptyText());
  EXPECT_EQ(&missing.GetValue(1), &EmptyRequestValue());
  EXPECT_EQ(&list.GetParam(nullptr), &EmptyRequestParam());
}

TEST(RequestParamList, NamesMatchWithoutRegardToCase) {
  RequestParamList list;
  FillList(list, "Action=General");
  EXPECT_STREQ(list.GetParam("ACTION").GetText(), "General");
  EXPECT_STREQ(list.GetParam("action").GetText(), "General");
}

TEST(RequestParamList, UnnamedParamIsNeverFound) {
  RequestParamList list;
  // Of the three items, "=x" is the one not stored: it has a value but nothing before the equals
  // sign.
  FillList(list, "&=x&a=1");
  ASSERT_EQ(list.GetCount(), 2);  // the empty item and a
  EXPECT_EQ(&list.GetParam(""), &EmptyRequestParam());
  EXPECT_EQ(&list.GetParam(nullptr), &EmptyRequestParam());
}

TEST(RequestParam, EmptyValueIsAValueOfItsOwn) {
  RequestParamList list;
  FillList(list, "x=");
  RequestParam& x = list.GetParam("x");
  EXPECT_NE(&x, &EmptyRequestParam());
  EXPECT_STREQ(x.GetText(), "");
  // The text is "" either way; the address proves that the sent value was kept.
  EXPECT_NE(&x.GetValue(1), &EmptyRequestValue());
}

TEST(RequestParam, ValuesOutOfRangeAreThePlaceholder) {
  RequestParamList list;
  FillList(list, "x=1&x=2");
  RequestParam& x = list.GetParam("x");
  EXPECT_STREQ(x.GetValue(1).GetText(), "1");
  EXPECT_STREQ(x.GetValue(2).GetText(), "2");
  // With two values held, 0 and 3 are the nearest slots outside the range.
  for (int index : {-1, 0, 3, 100}) {
    EXPECT_EQ(&x.GetValue(index), &EmptyRequestValue()) << index;
  }
}

TEST(RequestValue, TextIsNeverNull) {
  RequestValue none;
  EXPECT_EQ(none.GetText(), EmptyText());
  RequestValue some("v");
  EXPECT_STREQ(some.GetText(), "v");
  // GetText looks at the name on each call, so clearing it later brings back the shared empty
  // text.
  some.SetName(nullptr);
  EXPECT_EQ(some.GetText(), EmptyText());
}

TEST(RequestLists, BuiltOnceAndPlaceholderHoldsTheEmptyValue) {
  BuildRequestLists();
  // The address is kept to show that a second build does not replace the list.
  RequestParamList* form = &FormParams();
  BuildRequestLists();
  EXPECT_EQ(&FormParams(), form);
  EXPECT_NE(&FormParams(), &QueryParams());
  EXPECT_NE(&QueryParams(), &CookieParams());
  EXPECT_EQ(EmptyRequestParam().GetCount(), 1);
  EXPECT_EQ(EmptyRequestParam().GetAt(1), &EmptyRequestValue());
  EXPECT_EQ(EmptyRequestParam().GetName(), nullptr);
  EXPECT_EQ(EmptyRequestValue().GetName(), nullptr);
}

}  // namespace
}  // namespace corvane
