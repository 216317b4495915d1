/*
 * Runs ReadDecimal over a table of texts and bounds and checks all four result fields, then tries
 * an explicit end and a null text. Many rows come in pairs, one number at the bound and the next
 * one above it, where the overflow check must switch.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

// The widest bound, so that only a number past 64 bits counts as over.
constexpr std::uint64_t kAll = UINT64_MAX;

// At the widest bound the last digit decides: the value before it is 1844674407370955161, which
// equals (most - 5) / 10 but exceeds (most - 6) / 10, so the number ending in 615 fits and the one
// ending in 616 is over.
TEST(Decimal, ReadsTheDigitsAtTheCursorSaturatedAtTheBound) {
  struct Case {
    const char* text;
    std::uint64_t most;
    std::uint64_t value;
    std::size_t digits;
    std::size_t stop;  // where the digits end, from the start
    bool over;
  } cases[] = {
      {"", kAll, 0, 0, 0, false},
      {"x1", kAll, 0, 0, 0, false},
      {" 1", kAll, 0, 0, 0, false},  // blanks are the caller's
      {"-1", kAll, 0, 0, 0, false},  // and so is a sign
      {"0", kAll, 0, 1, 1, false},
      {"007", kAll, 7, 3, 3, false},
      {"000000000000000000000000000001", 1, 1, 30, 30, false},  // zeros never overflow
      {"12ab", kAll, 12, 2, 2, false},
      {"80/x", kAll, 80, 2, 2, false},
      {"65535", 65535, 65535, 5, 5, false},
      {"65536", 65535, 65535, 5, 5, true},
      {"655350", 65535, 65535, 6, 6, true},
      {"99999999999x", 65535, 65535, 11, 11, true},  // every digit is read past the bound
      {"5", 4, 4, 1, 1, true},
      {"0", 0, 0, 1, 1, false},
      {"1", 0, 0, 1, 1, true},
      {"9223372036854775807", INT64_MAX, INT64_MAX, 19, 19, false},
      {"9223372036854775808", INT64_MAX, INT64_MAX, 19, 19, true},  // 2^63
      {"9223372036854775808", kAll, 9223372036854775808ULL, 19, 19, false},
      {"18446744073709551615", kAll, kAll, 20, 20, false},
      {"18446744073709551616", kAll, kAll, 20, 20, true},  // 2^64 wraps no further
      {"99999999999999999999999999", kAll, kAll, 26, 26, true},
      {"2147483647", 2147483647, 2147483647, 10, 10, false},
      {"2147483648", 2147483647, 2147483647, 10, 10, true},
  };
  for (const Case& c : cases) {
    const DecimalRun run = ReadDecimal(c.text, c.most);
    EXPECT_EQ(run.value, c.value) << c.text << " up to " << c.most;
    EXPECT_EQ(run.digits, c.digits) << c.text << " up to " << c.most;
    // Comparing pointers shows that the digits beyond the bound are passed as well.
    EXPECT_EQ(run.end, c.text + c.stop) << c.text << " up to " << c.most;
    EXPECT_EQ(run.over, c.over) << c.text << " up to " << c.most;
  }
}

TEST(Decimal, StopsAtTheEndItIsGiven) {
  const char text[] = "12345";
  struct Case {
    std::size_t length;
    std::uint64_t value;
  } cases[] = {{0, 0}, {1, 1}, {3, 123}, {5, 12345}};
  for (const Case& c : cases) {
    // Except at length 5, another digit follows the end, so only the given end can stop the reader
    // there.
    const DecimalRun run = ReadDecimal(text, text + c.length, kAll);
    EXPECT_EQ(run.value, c.value) << c.length;
    EXPECT_EQ(run.digits, c.length) << c.length;
    EXPECT_EQ(run.end, text + c.length) << c.length;
    EXPECT_FALSE(run.over) << c.length;
  }
}

TEST(Decimal, NullReadsAsEmpty) {
  // Text and end are both null here, so the loop must stop before it reads through the pointer.
  const DecimalRun run = ReadDecimal(nullptr, kAll);
  EXPECT_EQ(run.digits, 0u);
  EXPECT_EQ(run.value, 0u);
  EXPECT_FALSE(run.over);
}

}  // namespace
}  // namespace corvane
