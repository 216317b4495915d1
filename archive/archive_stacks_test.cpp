/*
 * Checks both stacks through their public methods: order, the cut copy, growth, and reuse after
 * emptying. The name tests watch Capacity to see whether a push had to reallocate, then read older
 * names back to show that they were carried over. The position test goes past 32 bits and through
 * several doublings.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_stacks.h"

namespace corvane {
namespace {

TEST(NameStack, StartsEmptyWithTheInitialBuffer) {
  NameStack stack;
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Capacity(), 260);
  EXPECT_EQ(stack.At(0), nullptr);
  EXPECT_EQ(stack.Top(), nullptr);
  // A null output of size 0 only means that no copy is wanted; the 0 answered here comes from the
  // empty stack.
  EXPECT_EQ(stack.Pop(nullptr, 0), 0);
}

TEST(NameStack, PushAtAndPopInOrder) {
  NameStack stack;
  ASSERT_EQ(stack.Push("MAIN"), 1);
  ASSERT_EQ(stack.Push("site"), 1);
  // An empty name is still an entry: it takes one zero byte at offset 10, and "m1" follows at 11.
  ASSERT_EQ(stack.Push(""), 1);
  ASSERT_EQ(stack.Push("m1"), 1);
  EXPECT_STREQ(stack.At(0), "MAIN");
  EXPECT_STREQ(stack.At(1), "site");
  EXPECT_STREQ(stack.At(2), "");
  EXPECT_STREQ(stack.At(3), "m1");
  EXPECT_EQ(stack.At(4), nullptr);
  EXPECT_EQ(stack.At(-1), nullptr);
  char out[8];
  const char* expected[] = {"m1", "", "site", "MAIN"};
  for (const char* name : expected) {
    EXPECT_STREQ(stack.Top(), name);
    ASSERT_EQ(stack.Pop(out, sizeof out), 1);
    EXPECT_STREQ(out, name);
  }
  EXPECT_EQ(stack.Count(), 0);
}

TEST(NameStack, PopCutsTheCopyToTheOutputBuffer) {
  NameStack stack;
  stack.Push("abcdefgh");
  // Filled with x so that the terminator in out[3] can only come from Pop.
  char out[4] = {'x', 'x', 'x', 'x'};
  stack.Pop(out, sizeof out);
  EXPECT_STREQ(out, "abc");
}

TEST(NameStack, GrowsWhenFullAndKeepsEveryName) {
  NameStack stack;
  // 25 names of 9 characters fill 250 bytes, plus the final zero: 251.
  for (int i = 0; i < 25; ++i)
    ASSERT_EQ(stack.Push(("name-" + std::to_string(1000 + i)).c_str()), 1);
  EXPECT_EQ(stack.Capacity(), 260);
  ASSERT_EQ(stack.Push("12345678"), 1);  // needs 250 + 8 + 2 = 260: still fits
  EXPECT_EQ(stack.Capacity(), 260);
  // The 26 names end at offset 259, and 259 + 1 + 2 = 262.
  ASSERT_EQ(stack.Push("x"), 1);  // needs 262
  EXPECT_GE(stack.Capacity(), 262);
  // Lengths run from 0 to 299, so empty names recur among long ones and the pops below must step
  // back over them.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(stack.Push(std::string(i % 300, 'n').c_str()), 1);
  EXPECT_EQ(stack.Count(), 2027);
  for (int i = 1999; i >= 0; --i) {
    ASSERT_EQ(stack.Top(), std::string(i % 300, 'n'));
    stack.Pop(nullptr, 0);
  }
  EXPECT_STREQ(stack.Top(), "x");
  EXPECT_STREQ(stack.At(0), "name-1000");
  EXPECT_STREQ(stack.At(24), "name-1024");
}

TEST(NameStack, PoppingTheOnlyNameStartsOverAtTheFront) {
  NameStack stack;
  stack.Push("only");
  stack.Pop(nullptr, 0);
  stack.Push("next");
  EXPECT_EQ(stack.At(0), stack.Top());
  EXPECT_STREQ(stack.At(0), "next");
  stack.Reset();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Capacity(), 260);
}

TEST(PositionStack, KeepsSixtyFourBitPositions) {
  PositionStack stack;
  EXPECT_EQ(stack.Top(), 0);
  EXPECT_EQ(stack.Pop(), 0);
  ASSERT_EQ(stack.Push(5), 1);
  // Needs more than 32 bits, so a narrowed position would come back wrong.
  ASSERT_EQ(stack.Push(int64_t{1} << 40), 1);
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_EQ(stack.Top(), int64_t{1} << 40);
  EXPECT_EQ(stack.Pop(), int64_t{1} << 40);
  EXPECT_EQ(stack.Pop(), 5);
  EXPECT_EQ(stack.Count(), 0);
  // Deep nesting grows the stack; the positions come back in reverse.
  for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(stack.Push(i * 3), 1);
  // By now the capacity has gone from 16 to 1024 in six doublings.
  EXPECT_EQ(stack.Top(), 999 * 3);
  for (int64_t i = 999; i >= 0; --i) ASSERT_EQ(stack.Pop(), i * 3);
  stack.Push(1);
  stack.Push(2);
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Top(), 0);
}

}  // namespace
}  // namespace corvane
