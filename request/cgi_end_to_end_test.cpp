// Runs the frame test program as a web server would and checks the whole
// response, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/request_body.h"
#include "request/testing/cgi_process.h"
#include "request/testing/request_util.h"
#include "resources/resource_table.h"

namespace corvane {
namespace {

// The build supplies the macro as a string literal, the path of the program that RunCgi starts.
const char kProgram[] = CORVANE_FRAME_TEST_APP;

// The closing links as they look when SCRIPT_NAME is /cgi/t and the form holds no key, so SiteURL
// stays empty. Tests that post a key spell the links out instead.
const char kLinks[] =
    "<a href=\"/cgi/t?Action=DoSiteSettings&SiteURL=\"><img "
    "src=\"/cgi/t?_$Image$Int$_=103\"></a>\n";

// Expects the content between the header and footer lines, after the response head from PageHead.
std::string Page(const std::string& content) {
  return PageHead() + "<header>\n" + content + "<footer>\n";
}

// The announced length is separate from the body so that a test can make the two disagree. A null
// contentLength or cookies leaves its variable out of the environment altogether, which differs
// from setting it empty.
CgiResult Request(const std::string& query, const std::string& body = "",
                  const char* contentLength = nullptr, const char* cookies = nullptr) {
  std::vector<std::string> env = {"SCRIPT_NAME=/cgi/t", "QUERY_STRING=" + query};
  if (contentLength != nullptr) env.push_back(std::string("CONTENT_LENGTH=") + contentLength);
  if (cookies != nullptr) env.push_back(std::string("HTTP_COOKIE=") + cookies);
  return RunCgi(kProgram, env, body);
}

TEST(CgiEndToEnd, PostedFormWithQueryAndCookies) {
  // The body is exactly 37 characters long, so a changed body needs a changed length or its end is
  // cut off.
  const CgiResult r = Request("Action=DoGeneral&x=1&X=2", "a=1&b=John+Smith%21&a=3&key=s.test|81",
                              "37", "c=1; d=2 ;e=3");
  EXPECT_EQ(r.exitCode, 0);
  // Values of a repeated name are gathered in order, and names that differ only in letter case
  // share the first spelling: x=1 and X=2 give x:[1][2]. In cookies the blank before a name is
  // dropped, but the one after a value stays, hence d:[2 ].
  EXPECT_EQ(r.response, Page("action 101\n"
                             "form a:[1][3] b:[John Smith!] key:[s.test|81]\n"
                             "query Action:[DoGeneral] x:[1][2]\n"
                             "cookies c:[1] d:[2 ] e:[3]\n"
                             "<a href=\"/cgi/t?Action=DoSiteSettings&SiteURL=s.test|81\">"
                             "<img src=\"/cgi/t?_$Image$Int$_=103\"></a>\n"));
}

TEST(CgiEndToEnd, NoRequestAtAll) {
  // Bypasses Request because that helper sets SCRIPT_NAME and QUERY_STRING. Without a script name
  // the links begin at the question mark.
  const CgiResult r = RunCgi(kProgram, {}, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.response,
            PageHead() +
                "<header>\naction -1\nform\nquery\ncookies\n"
                "<a href=\"?Action=DoSiteSettings&SiteURL=\"><img src=\"?_$Image$Int$_=103\"></a>\n"
                "<footer>\n");
}

TEST(CgiEndToEnd, BodyIsReadOnlyAsFarAsAnnouncedAndAvailable) {
  // Must outlive the cases, because one of them keeps the pointer from c_str().
  const std::string most = std::to_string(kMostRequestBody);
  // A length of 3 cuts "a=12345&b=2" to "a=1", so the form holds a:[1] and no b. A length that is
  // negative, zero, missing or not a number gives an empty form, even though a body was sent.
  const struct {
    const char* what;
    const char* length;
    std::string body;
    std::string form;
  } cases[] = {
      {"announced more than sent", "100000", "a=1&b=2", "form a:[1] b:[2]\n"},
      {"announced the most kept", most.c_str(), "a=1", "form a:[1]\n"},
      {"announced less than sent", "3", "a=12345&b=2", "form a:[1]\n"},
      {"negative", "-5", "a=1", "form\n"},
      {"not a number", "abc", "a=1", "form\n"},
      {"zero", "0", "a=1", "form\n"},
      {"absent", nullptr, "a=1", "form\n"},
  };
  for (const auto& c : cases) {
    const CgiResult r = Request("", c.body, c.length);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.response, Page("action -1\n" + c.form + "query\ncookies\n" + kLinks)) << c.what;
  }
}

// Every body is read to its end before anything is answered, the one over
// the limit too: a server still writing it would cut the answer off.
TEST(CgiEndToEnd, BodyIsReadWholeAndOneOverTheLimitIsAnswered413) {
  // The 6 characters taken off are those of "a=1&b=", so atLimit is exactly kMostRequestBody bytes
  // long and one more character goes over.
  const std::string padding(kMostRequestBody - 6, 'x');
  const std::string atLimit = "a=1&b=" + padding;
  const std::string tooLarge =
      "Content-Type: text/html; charset=utf-8\nStatus: 413 Content Too Large\n" +
      std::string(kProtection) +
      "\n<!DOCTYPE html><html lang=\"en\"><title>Too large</title><p>A request may send at "
      "most " +
      std::to_string(kMostRequestBody) + " bytes - nothing was changed.</p></html>\n";
  const struct {
    const char* what;
    std::string body;
    std::string response;
  } cases[] = {
      {"a body larger than a pipe holds", "a=1&b=" + std::string(200000, 'y'),
       Page("action -1\nform a:[1] b:[" + std::string(200000, 'y') + "]\nquery\ncookies\n" +
            kLinks)},
      {"the longest body kept", atLimit,
       Page("action -1\nform a:[1] b:[" + padding + "]\nquery\ncookies\n" + kLinks)},
      {"one byte over", atLimit + "x", tooLarge},
      {"far over", atLimit + std::string(kMostRequestBody, 'z'), tooLarge},
  };
  for (const auto& c : cases) {
    const std::string length = std::to_string(c.body.size());
    const CgiResult r = Request("", c.body, length.c_str());
    EXPECT_EQ(r.exitCode, 0) << c.what;
    // Counts what the program accepted from the pipe; a program that quit early would leave part
    // of the body unsent.
    EXPECT_EQ(r.bodySent, c.body.size()) << c.what << ": the program ended before the body";
    // Compares with == rather than EXPECT_EQ so that a failure prints at most 300 characters of a
    // very long response.
    EXPECT_TRUE(r.response == c.response) << c.what << ": " << r.response.substr(0, 300);
  }
  // What is announced decides, however little comes.
  EXPECT_EQ(Request("", "a=1", "2147483647").response, tooLarge);
}

TEST(CgiEndToEnd, ActionInTheFormIsNoAction) {
  // Only the query chooses the action: the posted name appears as an ordinary form field and the
  // action stays -1.
  const CgiResult r = Request("", "Action=DoConfig", "15");
  EXPECT_EQ(r.response,
            Page("action -1\nform Action:[DoConfig]\nquery\ncookies\n" + std::string(kLinks)));
}

TEST(CgiEndToEnd, EscapesMarkupInPagesAndLinks) {
  // The key decodes to <b>"q" &. The page must show it with HTML entities and the link must
  // percent-encode it, with the blank as %20 and not as a plus sign.
  const CgiResult r = Request("Action=General", "key=%3Cb%3E%22q%22+%26", "22");
  EXPECT_EQ(r.response,
            Page("action 201\nform key:[&lt;b&gt;&quot;q&quot; &amp;]\nquery Action:[General]\n"
                 "cookies\n"
                 "<a href=\"/cgi/t?Action=DoSiteSettings&SiteURL=%3Cb%3E%22q%22%20%26\">"
                 "<img src=\"/cgi/t?_$Image$Int$_=103\"></a>\n"));
}

TEST(CgiEndToEnd, ImageResponsesAreExactlyTheImage) {
  const ResourceBlock* logo = FindResource(kLogoImageId);
  // Stops the test here, since the next statement reads through the pointer.
  ASSERT_NE(logo, nullptr);
  const std::string logoResponse =
      ImageHead(logo->size) + std::string(reinterpret_cast<const char*>(logo->data), logo->size);
  const std::string missing = ImageHead(0);
  // 65639 is 65536 + 103, so its low 16 bits name the logo. %2523103 becomes %23103 and then #103,
  // so it needs decoding twice. An unknown image gets an empty image response, but an identifier
  // of 0 or one that is no number gets the ordinary page.
  const struct {
    const char* query;
    std::string response;
  } cases[] = {
      {"_$Image$Int$_=103", logoResponse},   {"Action=General&_$Image$Int$_=103", logoResponse},
      {"_$Image$Int$_=65639", logoResponse}, {"_$Image$Str$_=%2523103", logoResponse},
      {"_$Image$Int$_=104", missing},        {"_$Image$Str$_=logo", missing},
      {"_$Image$Int$_=0", Page("")},         {"_$Image$Int$_=abc", Page("")},
  };
  for (const auto& c : cases) {
    const CgiResult r = Request(c.query);
    EXPECT_EQ(r.exitCode, 0) << c.query;
    EXPECT_EQ(r.response, c.response) << c.query;
  }
}

}  // namespace
}  // namespace corvane
