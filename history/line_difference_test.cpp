/*
 * Runs CompareLines on pairs of short texts and on one large text, and compares what it tells with
 * the expected unified text. The Unified sink collects the calls into a string, and Difference
 * wraps a whole run, handing back that string and, if asked, the count of changed lines. The table
 * covers hunk grouping, numbering and empty sides; the large text covers the matching of shared
 * starts and ends.
 */
#include "history/line_difference.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// The difference written out as a unified difference's hunks.
class Unified : public LineDifferenceSink {
 public:
  void Hunk(long oldFirst, long oldCount, long newFirst, long newCount) override {
    text += "@@ -" + std::to_string(oldFirst) + "," + std::to_string(oldCount) + " +" +
            std::to_string(newFirst) + "," + std::to_string(newCount) + " @@\n";
  }
  void Line(char mark, const char* line, std::size_t length) override {
    // The line is a stretch of the compared text with no terminating null, so it must be copied by
    // its length.
    text += mark + std::string(line, length) + "\n";
  }
  std::string text;
};

std::string Difference(const std::string& before, const std::string& after, int context,
                       long* changed = nullptr) {
  Unified unified;
  const long count =
      CompareLines(before.data(), before.size(), after.data(), after.size(), context, &unified);
  if (changed != nullptr) *changed = count;
  return unified.text;
}

TEST(LineDifference, ChangesAreToldAsHunksWithTheirContext) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
    int context;
    std::string expected;
    long changed;
  } kCases[] = {
      {"same", "a\nb\n", "a\nb\n", 3, "", 0},
      {"both empty", "", "", 3, "", 0},
      {"one line changed", "a\nb\nc\nd\ne\n", "a\nb\nC\nd\ne\n", 1,
       "@@ -2,3 +2,3 @@\n b\n-c\n+C\n d\n", 2},
      {"line added at the end", "a\nb\n", "a\nb\nc\n", 3, "@@ -1,2 +1,3 @@\n a\n b\n+c\n", 1},
      {"line removed at the start", "a\nb\nc\n", "b\nc\n", 0, "@@ -1,1 +0,0 @@\n-a\n", 1},
      {"into an empty file", "", "x\n", 3, "@@ -0,0 +1,1 @@\n+x\n", 1},
      {"no line feed at the end", "a\nb", "a\nb\n", 3, "@@ -1,2 +1,2 @@\n a\n-b\n+b\n", 2},
      {"changes far apart are two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n", "X\n2\n3\n4\n5\n6\n7\nY\n", 1,
       "@@ -1,2 +1,2 @@\n-1\n+X\n 2\n@@ -7,2 +7,2 @@\n 7\n-8\n+Y\n", 4},
      {"changes near each other are one", "1\n2\n3\n4\n", "X\n2\n3\nY\n", 1,
       "@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n-4\n+Y\n", 4},
      {"lines matched between changes", "a\nkeep\nb\n", "x\nkeep\ny\nz\n", 0,
       "@@ -1,1 +1,1 @@\n-a\n+x\n@@ -3,1 +3,2 @@\n-b\n+y\n+z\n", 5},
  };
  for (const auto& c : kCases) {
    long changed = 0;
    EXPECT_EQ(Difference(c.before, c.after, c.context, &changed), c.expected) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
  }
}

// A large file with one change in its middle is matched at its shared
// start and end: one small hunk.
TEST(LineDifference, ALargeFileWithOneChangeGivesOneSmallHunk) {
  std::string before;
  for (int i = 0; i < 200000; ++i) before += "    (int)Weight=" + std::to_string(i) + "\n";
  std::string after = before;
  const std::string line = "    (int)Weight=100000\n";
  after.replace(after.find(line), line.size(), "    (int)Weight=7\n");
  EXPECT_EQ(Difference(before, after, 1),
            "@@ -100000,3 +100000,3 @@\n     (int)Weight=99999\n-    (int)Weight=100000\n"
            "+    (int)Weight=7\n     (int)Weight=100001\n");
}

}  // namespace
}  // namespace corvane
