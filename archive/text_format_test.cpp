/*
 * Checks the name, key and text predicates against tables and single strings, and pins the length
 * limits at their exact edges. The last test works from the constants alone and ties the safe
 * depth to the longest line, so changing one limit can fail it although no predicate changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/text_format.h"

namespace corvane {
namespace {

TEST(TextFormat, NamePredicatesRejectWhatWouldChangeTheStructure) {
  // The table stores bare pointers, so these strings must outlive it; one sits at the limit of 255
  // characters and the other is one past it.
  const std::string max(kMaxNameLength, 'a');
  const std::string over(kMaxNameLength + 1, 'a');
  const struct {
    const char* text;
    bool node, list, array, key, arrayKey;
  } cases[] = {
      {"shop.test|8080", true, true, true, true, true},
      {"a.test:8080", false, true, false, true, false},
      {"a;b", false, true, false, true, true},
      {"a=b", true, false, false, false, false},
      {"a[b", true, false, false, true, true},
      {"a]b", true, true, true, false, false},
      {"a\nb", false, false, false, false, false},
      {"a\rb", false, false, false, false, false},
      {" lead", false, true, false, true, true},
      {"trail ", true, true, true, true, true},
      {"", false, false, false, true, true},
      {max.c_str(), true, true, true, true, true},
      {over.c_str(), false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidNodeName(c.text), c.node) << c.text;
    EXPECT_EQ(IsValidListName(c.text), c.list) << c.text;
    EXPECT_EQ(IsValidArrayName(c.text), c.array) << c.text;
    EXPECT_EQ(IsValidKey(c.text), c.key) << c.text;
    EXPECT_EQ(IsValidArrayKey(c.text), c.arrayKey) << c.text;
  }
  // Null is no name at all but stands for an absent key, so the two pairs of predicates answer
  // differently.
  EXPECT_FALSE(IsValidNodeName(nullptr));
  EXPECT_FALSE(IsValidListName(nullptr));
  EXPECT_TRUE(IsValidKey(nullptr));
  EXPECT_TRUE(IsValidArrayKey(nullptr));
}

TEST(TextFormat, StringTextPredicate) {
  EXPECT_TRUE(IsValidStringText(nullptr));
  EXPECT_TRUE(IsValidStringText(""));
  EXPECT_TRUE(IsValidStringText("c:\\logs\\redir.log ; = [ ] : {"));
  EXPECT_TRUE(IsValidStringText(std::string(kMaxTextLength, 't').c_str()));
  EXPECT_FALSE(IsValidStringText(std::string(kMaxTextLength + 1, 't').c_str()));
  EXPECT_FALSE(IsValidStringText("a\nb"));
  EXPECT_FALSE(IsValidStringText("a\r"));
}

TEST(TextFormat, NamePartLengthCountsTheBrackets) {
  EXPECT_EQ(NamePartLength("Port", nullptr), 4);
  EXPECT_EQ(NamePartLength("Port", ""), 4);
  EXPECT_EQ(NamePartLength("Port", "k"), 7);
}

TEST(TextFormat, EveryValidValueLineFitsUpToTheSafeDepth) {
  // "(string)" or "(double)" is the longest tag with its parentheses.
  int longest = kMaxSafeDepth * kIndentWidth + 8 + kMaxNameLength + 1 + kMaxTextLength + 1;
  // 61 * 4 + 8 + 255 + 1 + 511 + 1 is 1020, within 1022; one more level of 4 makes 1024, which no
  // longer fits.
  EXPECT_LE(longest, kMaxLineLength);
  EXPECT_GT(longest + kIndentWidth, kMaxLineLength);
}

}  // namespace
}  // namespace corvane
