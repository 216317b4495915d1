// Which header combinations mark a request as sent from another site.
#include "admin/cross_site.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace corvane {
namespace {

// Checks the verdict of IsCrossSite against a table of header combinations, and checks that
// RequestSourceFromEnvironment fills its four texts from the gateway variables. The table hands
// its headers straight to IsCrossSite, so the verdict is tested without touching the environment.
// Only the second test sets variables, and it removes them before it ends by checking the result
// of a second read. The two tests share no state and can run in any order.
struct Case {
  const char* what;
  // Filled by position. All four fields are const char*, so a changed field order in RequestSource
  // would still build, and the rows would then test other headers than they name.
  RequestSource headers;  // Origin, Host, Sec-Fetch-Site, Referer
  bool crossSite;
};

TEST(CrossSite, EachHeaderCombination) {
  const Case cases[] = {
      // No browser headers at all: a command-line client or a script.
      {"nothing sent", {nullptr, nullptr, nullptr, nullptr}, false},
      {"only a Host", {nullptr, "admin.test", nullptr, nullptr}, false},
      {"empty headers count as not sent", {"", "admin.test", "", ""}, false},

      // Origin decides when it is sent.
      {"same origin", {"http://admin.test", "admin.test", nullptr, nullptr}, false},
      {"same origin, host in other letter case",
       {"http://Admin.TEST", "admin.test", nullptr, nullptr}, false},
      {"http default port written in Host", {"http://admin.test", "admin.test:80", nullptr, nullptr},
       false},
      {"http default port written in Origin",
       {"http://admin.test:80", "admin.test", nullptr, nullptr}, false},
      {"https default port", {"https://admin.test", "admin.test:443", nullptr, nullptr}, false},
      {"https without ports", {"HTTPS://admin.test", "admin.test", nullptr, nullptr}, false},
      {"same explicit port", {"http://admin.test:8080", "admin.test:8080", nullptr, nullptr},
       false},
      {"IPv6 literal", {"http://[::1]:8080", "[::1]:8080", nullptr, nullptr}, false},
      {"Origin with a trailing slash", {"http://admin.test/", "admin.test", nullptr, nullptr},
       false},
      {"a cross-site fetch mark outweighs the same Origin",
       {"http://admin.test", "admin.test", "cross-site", "http://evil.test/"}, true},
      {"other host", {"http://evil.test", "admin.test", nullptr, nullptr}, true},
      {"host that only ends like ours", {"http://evil-admin.test", "admin.test", nullptr, nullptr},
       true},
      {"host that only begins like ours", {"http://admin.test.evil", "admin.test", nullptr, nullptr},
       true},
      {"other port", {"http://admin.test:8080", "admin.test", nullptr, nullptr}, true},
      {"other explicit port", {"http://admin.test:8080", "admin.test:8081", nullptr, nullptr}, true},
      {"https page, http port", {"https://admin.test", "admin.test:80", nullptr, nullptr}, true},
      {"http page, https port", {"http://admin.test", "admin.test:443", nullptr, nullptr}, true},
      {"null Origin", {"null", "admin.test", nullptr, nullptr}, true},
      {"Origin without a scheme", {"admin.test", "admin.test", nullptr, nullptr}, true},
      {"Origin without a host", {"http://", "admin.test", nullptr, nullptr}, true},
      {"Origin with a port that is no number", {"http://admin.test:x", "admin.test", nullptr, nullptr},
       true},
      {"Origin with a port out of range",
       {"http://admin.test:65617", "admin.test:82", nullptr, nullptr}, true},
      {"Origin with user information", {"http://admin.test@evil.test", "admin.test", nullptr, nullptr},
       true},
      {"Origin but no Host to compare with", {"http://admin.test", nullptr, nullptr, nullptr}, true},
      {"same Origin and a same-origin fetch mark",
       {"http://admin.test", "admin.test", "same-origin", nullptr}, false},
      {"same Origin, but a sibling subdomain's fetch mark",
       {"http://admin.test", "admin.test", "same-site", nullptr}, true},

      // Sec-Fetch-Site: only the tool's own pages and the user's own typing pass.
      {"fetch from the same origin", {nullptr, "admin.test", "same-origin", nullptr}, false},
      {"fetch typed by the user", {nullptr, "admin.test", "none", nullptr}, false},
      {"fetch marks in capitals", {nullptr, "admin.test", "Same-Origin", nullptr}, false},
      {"fetch from a sibling subdomain", {nullptr, "admin.test", "same-site", nullptr}, true},
      {"fetch from another site", {nullptr, "admin.test", "cross-site", nullptr}, true},
      {"fetch mark in capitals", {nullptr, "admin.test", "Cross-Site", nullptr}, true},
      {"a fetch mark of no known kind", {nullptr, "admin.test", "elsewhere", nullptr}, true},

      // Without Origin: Referer.
      {"Referer from our own page",
       {nullptr, "admin.test", nullptr, "http://admin.test/cgi-bin/corvane-admin?Action=General"},
       false},
      {"Referer with our own port", {nullptr, "admin.test:8080", nullptr, "http://admin.test:8080/x"},
       false},
      {"Referer and same-origin fetch", {nullptr, "admin.test", "same-origin", "http://admin.test/"},
       false},
      {"Referer from another host", {nullptr, "admin.test", nullptr, "http://evil.test/form.html"},
       true},
      {"Referer from another port", {nullptr, "admin.test", nullptr, "http://admin.test:8080/"},
       true},
      {"Referer that is no URL", {nullptr, "admin.test", nullptr, "somewhere"}, true},
      {"Referer but no Host", {nullptr, nullptr, nullptr, "http://admin.test/"}, true},
      {"own Referer, cross-site fetch", {nullptr, "admin.test", "cross-site", "http://admin.test/"},
       true},
      {"same-site fetch, foreign Referer",
       {nullptr, "admin.test", "same-site", "http://other.admin.test/"}, true},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row, and `what`
  // is the only thing in the output that tells which row it was.
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrossSite(c.headers), c.crossSite) << c.what;
  }
}

// Each variable gets a text of its own, so two fields filled from each other's variable would show
// up as a mismatch.
TEST(CrossSite, HeadersComeFromTheGatewayVariables) {
  // The last argument 1 replaces a value that the test process may have inherited. With 0 an
  // existing HTTP_HOST would stay and the comparisons below would fail.
  setenv("HTTP_ORIGIN", "http://o.test", 1);
  setenv("HTTP_HOST", "h.test", 1);
  setenv("HTTP_SEC_FETCH_SITE", "same-site", 1);
  setenv("HTTP_REFERER", "http://r.test/", 1);
  const RequestSource source = RequestSourceFromEnvironment();
  // These comparisons have to come before the variables are removed: the texts are borrowed from
  // the environment, so `source` must not be read after unsetenv.
  EXPECT_STREQ(source.origin, "http://o.test");
  EXPECT_STREQ(source.host, "h.test");
  EXPECT_STREQ(source.fetchSite, "same-site");
  EXPECT_STREQ(source.referer, "http://r.test/");
  // The variables are removed, not set to empty texts, because the case wanted here is a header
  // that was not sent at all. It also keeps them from reaching tests that run later in the same
  // process.
  for (const char* name : {"HTTP_ORIGIN", "HTTP_HOST", "HTTP_SEC_FETCH_SITE", "HTTP_REFERER"}) {
    unsetenv(name);
  }
  // A second read is needed, since `source` still holds the pointers taken while the variables
  // were set.
  const RequestSource none = RequestSourceFromEnvironment();
  // Stricter than IsCrossSite needs, which treats an empty text like a null one: a variable that
  // is not set must give a null pointer.
  EXPECT_EQ(none.origin, nullptr);
  EXPECT_EQ(none.host, nullptr);
  EXPECT_EQ(none.fetchSite, nullptr);
  EXPECT_EQ(none.referer, nullptr);
}

}  // namespace
}  // namespace corvane
