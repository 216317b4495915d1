/*
 * Runs ReadRequestBody on temporary files and checks three things: the bytes kept, the state
 * reported and how much of the stream was left unread. The last shows that a refused body is still
 * read as far as announced, and no further.
 */
#include "request/request_body.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace corvane {
namespace {

struct Read {
  std::string kept;
  BodyState state;
  long left;  // bytes of the stream not taken
};

// ReadRequestBody of a stream holding `content`, `announced` bytes.
Read ReadOf(const std::string& content, int announced) {
  std::FILE* stream = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), stream);
  std::rewind(stream);
  ReadRequestBody(stream, announced);
  // Copied by size, as the body has no terminator and may hold zero bytes. The copy also outlives
  // the next read, which releases the body.
  Read read{std::string(RequestBodyData(), RequestBodySize()), RequestBodyState(), 0};
  while (std::fgetc(stream) != EOF) ++read.left;
  std::fclose(stream);
  return read;
}

TEST(RequestBody, KeptUpToTheLimitAndReadToItsEndBeyond) {
  const std::string atLimit(kMostRequestBody, 'a');
  const std::string withZero("a\0b", 3);
  // In each row `left` is the content's length less the bytes taken. In the last one the limit
  // plus 3 bytes are sent and the limit plus 1 announced, so 2 stay.
  const struct {
    const char* what;
    std::string content;
    int announced;
    std::string kept;
    BodyState state;
    long left;
  } cases[] = {
      {"none announced", "a=1", 0, "", BodyState::kWhole, 3},
      {"less announced than sent", "a=12345", 3, "a=1", BodyState::kWhole, 4},
      {"zero bytes kept", withZero, 3, withZero, BodyState::kWhole, 0},
      {"more than a block", std::string(200000, 'b'), 200000, std::string(200000, 'b'),
       BodyState::kWhole, 0},
      {"the stream ends first", "a=1", 100, "a=1", BodyState::kCut, 0},
      {"huge announced, little sent", "a=1", INT_MAX, "", BodyState::kTooLarge, 0},
      {"exactly the limit", atLimit, kMostRequestBody, atLimit, BodyState::kWhole, 0},
      {"one byte over, read to its end", atLimit + "a", kMostRequestBody + 1, "",
       BodyState::kTooLarge, 0},
      {"over, the bytes beyond the announced left", atLimit + "abc", kMostRequestBody + 1, "",
       BodyState::kTooLarge, 2},
  };
  for (const auto& c : cases) {
    const Read read = ReadOf(c.content, c.announced);
    // Compared inside EXPECT_TRUE so that a failure prints a size and not megabytes of body.
    EXPECT_TRUE(read.kept == c.kept) << c.what << ": kept " << read.kept.size() << " bytes";
    EXPECT_EQ(static_cast<int>(read.state), static_cast<int>(c.state)) << c.what;
    EXPECT_EQ(read.left, c.left) << c.what;
  }
}

TEST(RequestBody, EachReadReplacesTheLast) {
  ReadOf("first", 5);
  // Announcing nothing reads nothing, yet it must still drop "first".
  const Read second = ReadOf("x", 0);
  EXPECT_EQ(second.kept, "");
  EXPECT_EQ(static_cast<int>(second.state), static_cast<int>(BodyState::kWhole));
  // Leaves kTooLarge behind, which the following read has to clear.
  ReadOf("abc", kMostRequestBody + 1);
  EXPECT_EQ(ReadOf("again", 5).kept, "again");
}

}  // namespace
}  // namespace corvane
