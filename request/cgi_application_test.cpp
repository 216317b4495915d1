/*
 * Drives the frame through a small derived application and compares the exact bytes it writes. The
 * application writes a marker for header, work and footer and records each action code, so a test
 * sees both the order of the output and whether an action ran. Output and SCRIPT_NAME are shared
 * by the whole process, so the fixture resets them around each test, and TakeOutput empties the
 * output between checks. The tests cover the choice between image and action, the header block
 * with early and late statuses, link encoding and the error fragment.
 */
#include "request/cgi_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "request/output.h"
#include "request/testing/request_util.h"
#include "resources/resource_table.h"

namespace corvane {
namespace {

// The expected answer for an image that is not found: an image head announcing length 0, with no
// data after it.
const std::string kMissingImage = ImageHead(0);

std::string LogoResponse() {
  const ResourceBlock* logo = FindResource(kLogoImageId);
  // The size is passed explicitly because image data may contain zero bytes, at which a C string
  // would end.
  return ImageHead(logo->size) + std::string(reinterpret_cast<const char*>(logo->data), logo->size);
}

// The actions of the application below: the frame looks names up through it.
constexpr int kActionGeneral = 201;
constexpr int kActionEditSites = 203;
constexpr int kActionAddSite = 204;
constexpr int kActionRemoveSite = 205;
constexpr struct {
  const char* name;
  int code;
} kActions[] = {{"General", kActionGeneral},
                {"EditSites", kActionEditSites},
                {"AddSite", kActionAddSite},
                {"RemoveSite", kActionRemoveSite}};

// Records the action codes it is asked to handle and frames its page.
class RecordingApplication : public CgiApplication {
 public:
  int ActionCodeOf(const char* name) const override {
    for (const auto& row : kActions) {
      // The null check comes first, since a std::string must not be built from null. The
      // comparison is exact, letter case included.
      if (name != nullptr && std::string(name) == row.name) return row.code;
    }
    return NoAction;
  }
  const char* ErrorMessageOf(int code) const override {
    // The markup in the message shows whether the error fragment passes it on unescaped.
    return code == 1 ? "A <b>known</b> error." : nullptr;
  }
  void HandleAction(int code, RequestParamList&, RequestParamList&, RequestParamList&) override {
    // NoAction is recorded as well, so a request handled without a known action (one entry, -1)
    // differs from one that never reached HandleAction (no entry).
    codes.push_back(code);
    WriteText("<content>");
  }
  void WriteHeader(RequestParamList&, RequestParamList&, RequestParamList&) override {
    WriteText("<header>");
  }
  void WriteFooter(RequestParamList&, RequestParamList&, RequestParamList&) override {
    WriteText("<footer>");
  }
  std::vector<int> codes;
};

class CgiApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops whatever an earlier test left in the shared output.
    TakeOutput();
    setenv("SCRIPT_NAME", "/cgi/x.exe", 1);
  }
  void TearDown() override {
    TakeOutput();
    unsetenv("SCRIPT_NAME");
  }

  // Runs the whole frame for the query (and form body) text; the output.
  std::string RunWith(const std::string& query, const std::string& form = "") {
    // Fresh lists for each run keep parameters of one query from leaking into the next. The cookie
    // list stays empty.
    RequestParamList formList, queryList, cookieList;
    FillList(formList, form);
    FillList(queryList, query);
    EXPECT_EQ(app.Run(0, nullptr, nullptr, formList, queryList, cookieList), 0);
    return TakeOutput();
  }

  // Built anew with the fixture for each test, so CurrentApplication names it when the test body
  // starts.
  RecordingApplication app;
};

TEST_F(CgiApplicationTest, ConstructionRecordsTheApplication) {
  EXPECT_EQ(CurrentApplication, &app);
  EXPECT_STREQ(app.ContentType(), "text/html");
  EXPECT_STREQ(app.ActionParam(), "Action");
  {
    CgiApplication other;
    EXPECT_EQ(CurrentApplication, &other);
  }
  // Destroying the inner object clears the pointer; it does not go back to `app`, which is still
  // alive.
  EXPECT_EQ(CurrentApplication, nullptr);
}

TEST_F(CgiApplicationTest, PageIsContentTypeHeaderWorkFooter) {
  EXPECT_EQ(RunWith("Action=General"), PageHead() + "<header><content><footer>");
  EXPECT_EQ(app.codes, std::vector<int>{kActionGeneral});
}

// The first of two Action parameters wins, an action in the form body is ignored, and an image
// parameter with an empty value does not keep the action from running.
TEST_F(CgiApplicationTest, ActionComesFromTheQueryOnly) {
  const struct {
    const char* query;
    const char* form;
    int code;
  } cases[] = {
      {"Action=General", "", kActionGeneral},
      {"action=General", "", kActionGeneral},  // the parameter name folds case
      {"Action=general", "", NoAction},
      {"Action=General2", "", NoAction},
      {"", "", NoAction},
      {"", "Action=DoConfig", NoAction},
      {"Action=EditSites&Action=General", "", kActionEditSites},
      {"_$Image$Int$_=&Action=AddSite", "", kActionAddSite},
      {"_$Image$Str$_=&Action=RemoveSite", "", kActionRemoveSite},
  };
  for (const auto& c : cases) {
    // All rows share one application, so the codes of the row before must go first.
    app.codes.clear();
    RunWith(c.query, c.form);
    EXPECT_EQ(app.codes, std::vector<int>{c.code}) << c.query << " / " << c.form;
  }
}

TEST_F(CgiApplicationTest, ImageRequestsAreOnlyTheImage) {
  const std::string logo = LogoResponse();
  // The answer to a number that comes to 0: the page is framed as usual, but "<content>" is
  // missing because HandleAction is not called.
  const std::string page = PageHead() + "<header><footer>";
  // Names are decoded twice, once with the query and once by the frame: "%2523103" goes by
  // "%23103" to "#103", while "%23103" is "#103" after the first pass and the second leaves it
  // alone. "%2541" ends as "A", which names no image.
  const struct {
    const char* query;
    std::string response;
  } cases[] = {
      {"_$Image$Int$_=103&Action=General", logo},
      {"_$Image$Int$_=65639", logo},   // low 16 bits
      {"_$Image$Int$_=-65433", logo},  // low 16 bits of a negative number
      {"_$Image$Int$_=103abc", logo},  // leading digits
      {"_$Image$Str$_=%2523103", logo},
      {"_$Image$Str$_=%23103", logo},
      {"_$Image$Int$_=104", kMissingImage},
      {"_$Image$Int$_=65536", kMissingImage},  // not 0, but no image 0
      {"_$Image$Str$_=logo", kMissingImage},
      {"_$Image$Str$_=%2541", kMissingImage},
      {"_$Image$Str$_=%2523", kMissingImage},
      {"_$Image$Int$_=0&Action=General", page},
      {"_$Image$Int$_=abc&Action=General", page},
      {"_$Image$Int$_=-0", page},
  };
  for (const auto& c : cases) {
    app.codes.clear();
    // An image response must hold no page head, header or footer, even though Run writes those
    // around ProcessRequest.
    EXPECT_EQ(RunWith(c.query), c.response) << c.query;
    EXPECT_TRUE(app.codes.empty()) << c.query;
  }
}

TEST_F(CgiApplicationTest, ContentTypeEndsTheHeaderBlock) {
  app.WriteContentType("text/html");
  EXPECT_EQ(TakeOutput(), PageHead());
}

TEST_F(CgiApplicationTest, AStatusAndItsAllowedMethodsJoinTheHeaderBlock) {
  // No header block exists yet, so the status is only stored until WriteContentType writes it.
  app.SetResponseStatus("405 Method Not Allowed", "POST");
  app.WriteContentType("text/html");
  EXPECT_EQ(TakeOutput(),
            std::string("Content-Type: text/html; charset=utf-8\nStatus: 405 Method Not Allowed\n"
                        "Allow: POST\n") +
                kProtection + "\n");
  // The stored status outlives a header block, so without this reset the next block would announce
  // 405 again.
  app.SetResponseStatus(nullptr, nullptr);
  app.WriteContentType("text/html");
  EXPECT_EQ(TakeOutput(), PageHead());
}

// An outcome known only after the page is begun still reaches the header
// block, unless the block announces a status of its own already.
TEST_F(CgiApplicationTest, AStatusSetAfterTheHeaderBlockIsPutIntoIt) {
  app.SetResponseStatus(nullptr, nullptr);
  app.WriteContentType("text/html");
  WriteText("<p>page</p>\n");
  // The line must land after Content-Type and ahead of the protective lines, although the page
  // text is already written.
  app.SetResponseStatus("403 Forbidden", nullptr);
  EXPECT_EQ(TakeOutput(),
            std::string("Content-Type: text/html; charset=utf-8\nStatus: 403 Forbidden\n") +
                kProtection + "\n<p>page</p>\n");
  // Nothing is inserted here, because status_ still holds the 403 from above; the new status waits
  // for the next header block.
  app.SetResponseStatus("405 Method Not Allowed", "POST");
  app.WriteContentType("text/html");
  app.SetResponseStatus("403 Forbidden", nullptr);
  EXPECT_EQ(TakeOutput(),
            std::string("Content-Type: text/html; charset=utf-8\nStatus: 405 Method Not Allowed\n"
                        "Allow: POST\n") +
                kProtection + "\n");
  app.SetResponseStatus(nullptr, nullptr);
}

TEST_F(CgiApplicationTest, ActionLinks) {
  app.WriteActionLink("General");
  EXPECT_EQ(TakeOutput(), "/cgi/x.exe?Action=General");
  app.WriteActionLink("");
  EXPECT_EQ(TakeOutput(), "/cgi/x.exe?Action=");
  // "|" and the first "=" of the item need no encoding, so the text appears unchanged.
  app.WriteActionLinkWith("DoSiteSettings", "SiteURL=%s", "a.test|8080");
  EXPECT_EQ(TakeOutput(), "/cgi/x.exe?Action=DoSiteSettings&SiteURL=a.test|8080");
  app.WriteImageLink(103);
  EXPECT_EQ(TakeOutput(), "/cgi/x.exe?_$Image$Int$_=103");
}

TEST_F(CgiApplicationTest, LinkTextsArePercentEncodedExactlyWhereNeeded) {
  // A hex escape takes every hex digit that follows it, so the characters after \x01 and \xe9 must
  // not be hex digits; "k" and "z" are not. The blank in the action becomes %20, not "+".
  app.WriteActionLinkWith("Do It", "MirrorURL=%s", "a%b&c+d#e f\"g'h<i>j\x01k\x7f\xe9z");
  EXPECT_EQ(TakeOutput(),
            "/cgi/x.exe?Action=Do%20It&MirrorURL="
            "a%25b%26c%2Bd%23e%20f%22g%27h%3Ci%3Ej%01k%7F%E9z");
  // The counterpart of the check above: punctuation that must pass through untouched, including
  // "=", "?" and "/".
  app.WriteActionLinkWith("X", "k=%s", "~!$()*,-./:;=?@[]^_`{|}09AZaz");
  EXPECT_EQ(TakeOutput(), "/cgi/x.exe?Action=X&k=~!$()*,-./:;=?@[]^_`{|}09AZaz");
}

TEST_F(CgiApplicationTest, EncodedKeyComesBackThroughTheDecoder) {
  // Holds characters that a decoder would change if they were left bare, such as "+", "%" and "&".
  const std::string key = "a b&c+d#e%f=g\"h'i<j>k\tl\xe9|80";
  app.WriteActionLinkWith("DoSiteSettings", "SiteURL=%s", key.c_str());
  const std::string link = TakeOutput();
  RequestParamList query;
  // Only the part after "?" is query text; the script name must not end up in the first
  // parameter's name.
  FillList(query, link.substr(link.find('?') + 1));
  EXPECT_STREQ(query.GetParam("Action").GetText(), "DoSiteSettings");
  EXPECT_EQ(query.GetParam("SiteURL").GetText(), key);
}

TEST_F(CgiApplicationTest, LongLinkTextIsWrittenWhole) {
  // Far longer than the 256-byte piece that WriteQueryText fills, so the text crosses many piece
  // boundaries without loss or repetition.
  const std::string key(5000, 'k');
  app.WriteActionLinkWith("DoSiteSettings", "SiteURL=%s", key.c_str());
  EXPECT_EQ(TakeOutput(), "/cgi/x.exe?Action=DoSiteSettings&SiteURL=" + key);
}

TEST_F(CgiApplicationTest, ScriptNameIsHtmlEscaped) {
  // The script name is escaped for HTML, not percent-encoded, so its "&" becomes "&amp;" while the
  // "?" written after it stays bare.
  setenv("SCRIPT_NAME", "/a\"b<c>&'.exe", 1);
  app.WriteActionLink("General");
  EXPECT_EQ(TakeOutput(), "/a&quot;b&lt;c&gt;&amp;&#39;.exe?Action=General");
  app.WriteImageLink(103);
  EXPECT_EQ(TakeOutput(), "/a&quot;b&lt;c&gt;&amp;&#39;.exe?_$Image$Int$_=103");
}

TEST_F(CgiApplicationTest, MissingScriptNameLeavesARelativeLink) {
  // getenv then returns null, and nothing is written ahead of "?".
  unsetenv("SCRIPT_NAME");
  app.WriteActionLink("General");
  EXPECT_EQ(TakeOutput(), "?Action=General");
}

TEST_F(CgiApplicationTest, ErrorFragments) {
  app.WriteErrorPage(1);
  EXPECT_EQ(TakeOutput(),
            "<html><body>An error #1 occured!<br>Error message: A <b>known</b> error."
            "</body></html>");
  // Code 9 has no message, so ErrorMessageOf returns null and an empty text stands in its place.
  app.WriteErrorPage(9);
  EXPECT_EQ(TakeOutput(), "<html><body>An error #9 occured!<br>Error message: </body></html>");
}

TEST_F(CgiApplicationTest, RunKeepsTheEntryArguments) {
  char arg0[] = "prog";
  char* argv[] = {arg0, nullptr};
  char* envp[] = {nullptr};
  RequestParamList form, query, cookies;
  app.Run(1, argv, envp, form, query, cookies);
  EXPECT_EQ(app.Argc(), 1);
  // Pointers are compared, not contents: Run keeps the arrays it was given without copying them,
  // so they must outlive their use through the application.
  EXPECT_EQ(app.Argv(), argv);
  EXPECT_EQ(app.Envp(), envp);
}

}  // namespace
}  // namespace corvane
