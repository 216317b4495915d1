/*
 * Pins down how the text helpers treat null, empty and mixed-case input. Comparisons are checked
 * by sign or equality, and the one copy made is released in its test.
 */
#include "text/text_functions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TextFunctions, CompareNoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},    {"Main", "mAIN", 0}, {"a", "b", -1},     {"B", "a", 1},
      {"", nullptr, 0},     {nullptr, nullptr, 0}, {"a", nullptr, 1}, {"ab", "abc", -1},
      {"\xC4", "\xE4", -1},  // bytes above ASCII are not folded
      {"[", "a", -1},        // folding is to lower case
  };
  for (const Case& c : cases) {
    const int r = CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as only its sign is expected: "a" against "b" and "ab"
    // against "abc" differ by different amounts.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
  }
}

TEST(TextFunctions, CompareExactIsCaseSensitive) {
  EXPECT_EQ(CompareExact("General", "General"), 0);
  EXPECT_NE(CompareExact("General", "general"), 0);
  EXPECT_EQ(CompareExact(nullptr, ""), 0);
}

TEST(TextFunctions, AbsentNameEqualsOnlyAbsentName) {
  EXPECT_TRUE(NamesEqual(nullptr, nullptr));
  EXPECT_TRUE(NamesEqual("", nullptr));
  EXPECT_FALSE(NamesEqual(nullptr, "a"));
  // An ordinary comparison would also tell these apart; the point is that empty counts as absent
  // on either side.
  EXPECT_FALSE(NamesEqual("a", ""));
  EXPECT_TRUE(NamesEqual("REDIRLIST", "redirlist"));
}

TEST(TextFunctions, DuplicateTextCopiesAndAcceptsNull) {
  // Null in gives null out, not an empty copy.
  EXPECT_EQ(DuplicateText(nullptr), nullptr);
  char* copy = DuplicateText("abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  ReleaseText(copy);
  EXPECT_EQ(TextLength(nullptr), 0u);
  EXPECT_EQ(TextLength("four"), 4u);
}

}  // namespace
}  // namespace corvane
