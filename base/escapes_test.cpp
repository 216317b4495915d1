/*
 * Checks the percent-encodings from three sides: chosen texts for each kind, every single byte
 * value, and buffers too small for the whole text. The first two go through Encoded, whose buffer
 * is large enough for their short texts, while the last calls AppendPercentEncoded directly to see
 * the terminating zero and the bytes behind the capacity.
 */
#include "base/escapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvane {
namespace {

// Starts with an empty output and returns just the `used` bytes, so neither the terminating zero
// nor the '#' filler shows up in a comparison. With the default capacity, texts are taken in until
// 252 bytes are used.
std::string Encoded(PercentKind kind, const std::string& text, std::size_t capacity = 256) {
  std::string out(capacity, '#');
  std::size_t used = 0;
  AppendPercentEncoded(&out[0], capacity, &used, text.data(), text.size(), kind);
  return out.substr(0, used);
}

// The text is a std::string so that "a\0b", built with its length of 3, keeps its zero byte; built
// from the bare literal it would end after the "a".
TEST(Escapes, EachKindKeepsItsBytesAndWritesTheRestAsUpperCaseHex) {
  struct Case {
    PercentKind kind;
    std::string text;
    const char* encoded;
  } cases[] = {
      {PercentKind::kUnreserved, "aZ09-._~", "aZ09-._~"},
      {PercentKind::kUnreserved, "a b&c=d/e", "a%20b%26c%3Dd%2Fe"},
      {PercentKind::kUnreserved, std::string("\x01\x1F\x7F", 3), "%01%1F%7F"},
      {PercentKind::kUnreserved, "\x80\xC3\xA4\xFF", "%80%C3%A4%FF"},
      {PercentKind::kUnreserved, "%", "%25"},
      {PercentKind::kUnreserved, std::string("a\0b", 3), "a%00b"},
      {PercentKind::kLink, "Site=a.test/x?y:z!", "Site=a.test/x?y:z!"},
      {PercentKind::kLink, "%&+# \"'<>", "%25%26%2B%23%20%22%27%3C%3E"},
      {PercentKind::kLink, "\t\n\x1F\x7F", "%09%0A%1F%7F"},
      {PercentKind::kLink, "\x80\xFF", "%80%FF"},
      {PercentKind::kLine, "a b=c&d<\"'>/~", "a b=c&d<\"'>/~"},
      {PercentKind::kLine, "50%\r\n\t", "50%25%0D%0A%09"},
      {PercentKind::kLine, "\x1F\x7F\x20", "%1F%7F "},
      {PercentKind::kLine, "\x80\xC3\xA4\xFF", "\x80\xC3\xA4\xFF"},
      {PercentKind::kLine, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded(c.kind, c.text), c.encoded) << c.encoded;
  }
}

TEST(Escapes, KeptBytesAgreeWithTheEncodingOfEveryByte) {
  for (PercentKind kind : {PercentKind::kUnreserved, PercentKind::kLink, PercentKind::kLine}) {
    // Counted in an int, since an unsigned char would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
      const unsigned char byte = static_cast<unsigned char>(b);
      char escaped[3];
      PercentByte(byte, escaped);
      // PercentByte writes no terminating zero, so the escaped string needs its length of 3.
      const std::string expected = PercentKeeps(kind, byte)
                                       ? std::string(1, static_cast<char>(byte))
                                       : std::string(escaped, 3);
      EXPECT_EQ(Encoded(kind, std::string(1, static_cast<char>(byte))), expected) << b;
      EXPECT_EQ(escaped[1], kHexDigits[b >> 4]);
      EXPECT_EQ(escaped[2], kHexDigits[b & 0xF]);
    }
    // No kind keeps the escape character itself.
    EXPECT_FALSE(PercentKeeps(kind, '%'));
  }
}

// The cut depends on the room left and not on the next byte. "&&" in 8 bytes gives two escapes,
// because after the first one 3 + 4 is still below 8; in 7 bytes the same sum is not below the
// capacity and the second is left out.
TEST(Escapes, CutFallsWhereFourBytesOrFewerAreLeftAndTheTextStaysTerminated) {
  struct Case {
    PercentKind kind;
    const char* before;
    const char* text;
    std::size_t capacity;
    const char* result;
    std::size_t taken;
  } cases[] = {
      {PercentKind::kUnreserved, "", "abcdef", 8, "abcd", 4},
      {PercentKind::kUnreserved, "", "a bcdef", 8, "a%20", 2},
      {PercentKind::kUnreserved, "", " abcdef", 8, "%20a", 2},
      {PercentKind::kUnreserved, "xy", "abc", 8, "xyab", 2},
      {PercentKind::kUnreserved, "xyzw", "abc", 8, "xyzw", 0},
      {PercentKind::kUnreserved, "xyzwv", "abc", 8, "xyzwv", 0},
      {PercentKind::kLine, "", "abc", 8, "abc", 3},
      {PercentKind::kLine, "", "\n\n\n", 8, "%0A%0A", 2},
      {PercentKind::kLink, "", "&&", 8, "%26%26", 2},
      {PercentKind::kLink, "", "&&", 7, "%26", 1},
      {PercentKind::kLink, "", "&&", 4, "", 0},
      {PercentKind::kLink, "", "ab", 0, "", 0},
  };
  for (const Case& c : cases) {
    char out[16];
    // The filler makes a stray write behind the capacity visible.
    std::memset(out, '#', sizeof out);
    std::strcpy(out, c.before);
    std::size_t used = std::strlen(c.before);
    const std::size_t taken =
        AppendPercentEncoded(out, c.capacity, &used, c.text, std::strlen(c.text), c.kind);
    EXPECT_EQ(std::string(out, used), c.result) << c.text << " in " << c.capacity;
    EXPECT_EQ(taken, c.taken) << c.text << " in " << c.capacity;
    // With capacity 0, `used` is 0 as well and no zero is owed.
    if (used < c.capacity) {
      EXPECT_EQ(out[used], '\0') << c.text << " in " << c.capacity;
    }
    // Nothing is written past the capacity.
    for (std::size_t i = c.capacity; i < sizeof out; ++i) {
      // strcpy above puts its own zero at the index strlen(c.before). With capacity 0 that is
      // index 0, already behind the capacity, so the check has to skip it.
      if (i > std::strlen(c.before)) {
        EXPECT_EQ(out[i], '#') << c.text << " in " << c.capacity;
      }
    }
  }
}

}  // namespace
}  // namespace corvane
