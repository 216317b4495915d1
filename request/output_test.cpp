/*
 * Checks the response buffer by writing through the public functions and comparing what TakeOutput
 * hands back. The buffer is shared by the whole program, so the fixture empties it before and
 * after each case; that also ends a raw response, which would otherwise swallow the text of the
 * next case.
 */
#include "request/output.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeOutput(); }
  void TearDown() override { TakeOutput(); }
};

TEST_F(OutputTest, HtmlEscapesTheFiveCharacters) {
  WriteHtml("a&b<c>d\"e'f");
  EXPECT_EQ(TakeOutput(), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  WriteHtml(nullptr);
  WriteHtml("");
  WriteHtml("plain");
  EXPECT_EQ(TakeOutput(), "plain");
}

TEST_F(OutputTest, TextIsVerbatimAndNullWritesNothing) {
  WriteText("<b>\n");
  WriteText(nullptr);
  WriteTextPart("abcdef", 3);
  EXPECT_EQ(TakeOutput(), "<b>\nabc");
}

TEST_F(OutputTest, FormatHasNoLengthLimit) {
  const std::string long_text(20000, 'x');
  WriteFormat("[%s|%d]", long_text.c_str(), 42);
  EXPECT_EQ(TakeOutput(), "[" + long_text + "|42]");
}

TEST_F(OutputTest, RawResponseDiscardsTextBeforeAndAfter) {
  WriteText("Content-Type: text/html\n\n<html>");
  BeginRawResponse();
  // The fourth byte is zero, so the size is given outright: 3 + 1 + 5 = 9.
  WriteBytes("img\0bytes", 9);
  WriteText("</html>");
  WriteHtml("x");
  WriteFormat("%d", 1);
  EXPECT_EQ(TakeOutput(), std::string("img\0bytes", 9));
  WriteText("again");  // a take starts afresh
  EXPECT_EQ(TakeOutput(), "again");
}

}  // namespace
}  // namespace corvane
