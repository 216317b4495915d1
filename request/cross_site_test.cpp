// Which header combinations mark a request as sent from another site.
#include "request/cross_site.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace corvane {
namespace {

// One row of the tables below. The headers are filled by position, in the order RequestSource
// declares them. Its last three members default to null, so a row may stop after the Referer,
// which stands for a server that says nothing of the connection.
struct Case {
  // Printed when the row fails, since the loop alone would not tell which one it was.
  const char* what;
  // Origin, Host, Sec-Fetch-Site, Referer, and SERVER_PORT, HTTPS and
  // REQUEST_SCHEME when given.
  RequestSource headers;
  // The expected result: true means the request is refused as coming from elsewhere.
  bool crossSite;
};

// These rows leave the server's own variables null, so the scheme of the request is unknown and is
// not compared; a wrong scheme shows only through the port. For "https page, http port" the Origin
// gets port 443 by default while the Host says 80, so the request is cross-site. For "https
// without ports" the Host has no port either and takes the Origin's default of 443, so the two
// match.
TEST(CrossSite, EachHeaderCombination) {
  const Case cases[] = {
      // No browser headers at all: a command-line client or a script.
      {"nothing sent", {nullptr, nullptr, nullptr, nullptr}, false},
      {"only a Host", {nullptr, "admin.test", nullptr, nullptr}, false},
      {"empty headers count as not sent", {"", "admin.test", "", ""}, false},

      // Origin decides when it is sent.
      {"same origin", {"http://admin.test", "admin.test", nullptr, nullptr}, false},
      {"same origin, host in other letter case",
       {"http://Admin.TEST", "admin.test", nullptr, nullptr},
       false},
      {"http default port written in Host",
       {"http://admin.test", "admin.test:80", nullptr, nullptr},
       false},
      {"http default port written in Origin",
       {"http://admin.test:80", "admin.test", nullptr, nullptr},
       false},
      {"https default port", {"https://admin.test", "admin.test:443", nullptr, nullptr}, false},
      {"https without ports", {"HTTPS://admin.test", "admin.test", nullptr, nullptr}, false},
      {"same explicit port",
       {"http://admin.test:8080", "admin.test:8080", nullptr, nullptr},
       false},
      {"IPv6 literal", {"http://[::1]:8080", "[::1]:8080", nullptr, nullptr}, false},
      {"Origin with a trailing slash",
       {"http://admin.test/", "admin.test", nullptr, nullptr},
       false},
      {"a cross-site fetch mark outweighs the same Origin",
       {"http://admin.test", "admin.test", "cross-site", "http://evil.test/"},
       true},
      {"other host", {"http://evil.test", "admin.test", nullptr, nullptr}, true},
      {"host that only ends like ours",
       {"http://evil-admin.test", "admin.test", nullptr, nullptr},
       true},
      {"host that only begins like ours",
       {"http://admin.test.evil", "admin.test", nullptr, nullptr},
       true},
      {"other port", {"http://admin.test:8080", "admin.test", nullptr, nullptr}, true},
      {"other explicit port",
       {"http://admin.test:8080", "admin.test:8081", nullptr, nullptr},
       true},
      {"https page, http port", {"https://admin.test", "admin.test:80", nullptr, nullptr}, true},
      {"http page, https port", {"http://admin.test", "admin.test:443", nullptr, nullptr}, true},
      {"null Origin", {"null", "admin.test", nullptr, nullptr}, true},
      {"Origin without a scheme", {"admin.test", "admin.test", nullptr, nullptr}, true},
      {"Origin without a host", {"http://", "admin.test", nullptr, nullptr}, true},
      {"Origin with a port that is no number",
       {"http://admin.test:x", "admin.test", nullptr, nullptr},
       true},
      {"Origin with a port out of range",
       {"http://admin.test:65617", "admin.test:82", nullptr, nullptr},
       true},
      {"Origin with user information",
       {"http://admin.test@evil.test", "admin.test", nullptr, nullptr},
       true},
      {"Origin but no Host to compare with",
       {"http://admin.test", nullptr, nullptr, nullptr},
       true},
      {"same Origin and a same-origin fetch mark",
       {"http://admin.test", "admin.test", "same-origin", nullptr},
       false},
      {"same Origin, but a sibling subdomain's fetch mark",
       {"http://admin.test", "admin.test", "same-site", nullptr},
       true},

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
      {"Referer with our own port",
       {nullptr, "admin.test:8080", nullptr, "http://admin.test:8080/x"},
       false},
      {"Referer and same-origin fetch",
       {nullptr, "admin.test", "same-origin", "http://admin.test/"},
       false},
      {"Referer from another host",
       {nullptr, "admin.test", nullptr, "http://evil.test/form.html"},
       true},
      {"Referer from another port",
       {nullptr, "admin.test", nullptr, "http://admin.test:8080/"},
       true},
      {"Referer that is no URL", {nullptr, "admin.test", nullptr, "somewhere"}, true},
      {"Referer but no Host", {nullptr, nullptr, nullptr, "http://admin.test/"}, true},
      {"own Referer, cross-site fetch",
       {nullptr, "admin.test", "cross-site", "http://admin.test/"},
       true},
      {"same-site fetch, foreign Referer",
       {nullptr, "admin.test", "same-site", "http://other.admin.test/"},
       true},
  };
  for (const Case& c : cases) {
    // Uses EXPECT so that one wrong row does not hide the result of those after it.
    EXPECT_EQ(IsCrossSite(c.headers), c.crossSite) << c.what;
  }
}

// What the server says of the connection fills in what the Host leaves
// out: a server or proxy in between may pass the host name alone.
TEST(CrossSite, TheOwnOriginTakesThePortAndSchemeTheRequestCameInOn) {
  const Case cases[] = {
      {"Host without a port, the port it came in on",
       {"http://127.0.0.1:18182", "127.0.0.1", nullptr, nullptr, "18182", nullptr, "http"},
       false},
      {"Host without a port, another port",
       {"http://127.0.0.1:18183", "127.0.0.1", nullptr, nullptr, "18182", nullptr, "http"},
       true},
      {"Host without a port, a page on the default port of the same host",
       {"http://127.0.0.1", "127.0.0.1", nullptr, nullptr, "18182", nullptr, "http"},
       true},
      {"Host without a port, no scheme said",
       {"http://127.0.0.1:18182", "127.0.0.1", nullptr, nullptr, "18182", nullptr, nullptr},
       false},
      {"Referer, Host without a port",
       {nullptr, "admin.test", nullptr, "http://admin.test:8080/cgi-bin/corvane-admin", "8080"},
       false},
      {"Referer, Host without a port, another port",
       {nullptr, "admin.test", nullptr, "http://admin.test:8081/", "8080"},
       true},
      {"the port in the Host outweighs the server's (a proxy that passes it)",
       {"https://admin.test", "admin.test:443", nullptr, nullptr, "8080", "on"},
       false},
      {"the port in the Host outweighs the server's, another port",
       {"http://admin.test:8080", "admin.test:443", nullptr, nullptr, "8080", "on"},
       true},
      {"a server port that is no number is not used",
       {"http://admin.test", "admin.test", nullptr, nullptr, "eighty", nullptr, "http"},
       false},
      {"a server port out of range is not used",
       {"http://admin.test:8080", "admin.test", nullptr, nullptr, "65617", nullptr, "http"},
       true},
      {"HTTPS on, default port",
       {"https://admin.test", "admin.test", nullptr, nullptr, nullptr, "on", nullptr},
       false},
      {"HTTPS 1, the port it came in on",
       {"https://admin.test:8443", "admin.test", nullptr, nullptr, "8443", "1", "http"},
       false},
      {"HTTPS ON in capitals",
       {"https://admin.test", "admin.test", nullptr, nullptr, "443", "ON"},
       false},
      {"HTTPS on, an http page on the same port",
       {"http://admin.test:8443", "admin.test", nullptr, nullptr, "8443", "on", "https"},
       true},
      {"HTTPS off, an https page on the same port",
       {"https://admin.test:8080", "admin.test:8080", nullptr, nullptr, "8080", "off"},
       true},
      {"REQUEST_SCHEME https, an http page",
       {"http://admin.test", "admin.test", nullptr, nullptr, nullptr, nullptr, "https"},
       true},
      {"REQUEST_SCHEME HTTPS, an https page without ports",
       {"https://admin.test", "admin.test", nullptr, nullptr, nullptr, nullptr, "HTTPS"},
       false},
      {"REQUEST_SCHEME http, no port anywhere: 80",
       {"http://admin.test", "admin.test", nullptr, nullptr, nullptr, nullptr, "http"},
       false},
      {"a scheme of no known kind says nothing",
       {"http://admin.test:81", "admin.test", nullptr, nullptr, "81", nullptr, "gopher"},
       false},
      {"a page of no known scheme, the request's known",
       {"ftp://admin.test:80", "admin.test:80", nullptr, nullptr, "80", nullptr, "http"},
       true},
      {"the server's view does not outweigh a cross-site fetch mark",
       {"http://127.0.0.1:18182", "127.0.0.1", "cross-site", nullptr, "18182", nullptr, "http"},
       true},
  };
  // Same loop as above; the rows differ in giving the fifth to seventh members, which IsCrossSite
  // consults only when it compares an Origin or a Referer with the tool's own address.
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrossSite(c.headers), c.crossSite) << c.what;
  }
}

// RequestSourceFromEnvironment fills its result by position, and the members all have the same
// type, so two variables in the wrong order would still compile. Each variable therefore gets a
// value of its own, which makes a swap show up as a wrong text.
TEST(CrossSite, HeadersComeFromTheGatewayVariables) {
  // The last argument, 1, replaces a value that the test process may have inherited from its
  // surroundings.
  setenv("HTTP_ORIGIN", "http://o.test", 1);
  setenv("HTTP_HOST", "h.test", 1);
  setenv("HTTP_SEC_FETCH_SITE", "same-site", 1);
  setenv("HTTP_REFERER", "http://r.test/", 1);
  setenv("SERVER_PORT", "8080", 1);
  setenv("HTTPS", "on", 1);
  setenv("REQUEST_SCHEME", "https", 1);
  // The members point into the environment and are not copies, so they have to be compared before
  // the variables are removed below.
  const RequestSource source = RequestSourceFromEnvironment();
  EXPECT_STREQ(source.origin, "http://o.test");
  EXPECT_STREQ(source.host, "h.test");
  EXPECT_STREQ(source.fetchSite, "same-site");
  EXPECT_STREQ(source.referer, "http://r.test/");
  EXPECT_STREQ(source.serverPort, "8080");
  EXPECT_STREQ(source.https, "on");
  EXPECT_STREQ(source.requestScheme, "https");
  // Removes what was set above, both for the null checks that follow and so that later tests in
  // this process do not see these values. From here on the texts in source must not be read.
  for (const char* name : {"HTTP_ORIGIN", "HTTP_HOST", "HTTP_SEC_FETCH_SITE", "HTTP_REFERER",
                           "SERVER_PORT", "HTTPS", "REQUEST_SCHEME"}) {
    unsetenv(name);
  }
  // getenv returns null for a variable that is not set, and that null is passed on unchanged
  // rather than turned into an empty text. IsCrossSite treats both as not sent.
  const RequestSource none = RequestSourceFromEnvironment();
  EXPECT_EQ(none.origin, nullptr);
  EXPECT_EQ(none.host, nullptr);
  EXPECT_EQ(none.fetchSite, nullptr);
  EXPECT_EQ(none.referer, nullptr);
  EXPECT_EQ(none.serverPort, nullptr);
  EXPECT_EQ(none.https, nullptr);
  EXPECT_EQ(none.requestScheme, nullptr);
}

}  // namespace
}  // namespace corvane
