#include "base/text_functions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TextFunctions, CompareNoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},    {"Main", "mAIN", 0},   {"a", "b", -1},    {"B", "a", 1},
      {"", nullptr, 0},     {nullptr, nullptr, 0}, {"a", nullptr, 1}, {"ab", "abc", -1},
      {"\xC4", "\xE4", -1},  // bytes above ASCII are not folded
      {"[", "a", -1},        // folding is to lower case
  };
  for (const Case& c : cases) {
    const int r = CompareNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign)
        << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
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
  EXPECT_FALSE(NamesEqual("a", ""));
  EXPECT_TRUE(NamesEqual("REDIRLIST", "redirlist"));
}

TEST(TextFunctions, DuplicateTextCopiesAndAcceptsNull) {
  EXPECT_EQ(DuplicateText(nullptr), nullptr);
  char* copy = DuplicateText("abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  ReleaseText(copy);
  EXPECT_EQ(TextLength(nullptr), 0u);
  EXPECT_EQ(TextLength("four"), 4u);
}

TEST(TextFunctions, Utf8IsWellFormedOrNot) {
  const struct {
    const char* text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"m\xC3\xBCnchen", true},            // U+00FC
      {"\xE6\x9D\xB1\xE4\xBA\xAC", true},  // two CJK characters
      {"\xF0\x9F\x98\x80", true},          // above the BMP
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last one
      {"m\xFCnchen", false},               // Latin-1
      {"\xC3", false},                     // cut short at the end
      {"\xC3x", false},                    // cut short by ASCII
      {"\x80", false},                     // a stray continuation byte
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong, three bytes
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
  EXPECT_TRUE(IsUtf8(nullptr));
}

}  // namespace
}  // namespace corvane
