// Changes that do not come from a form of the tool, through the real
// program: a link or an image elsewhere (GET, HEAD), or a post that the
// browser marks as sent from another origin, changes neither the file nor
// the registry and is told so; and no response of the tool may be framed.
#include <string>
#include <vector>

#include "admin/testing/admin_test_pages.h"
#include "admin/testing/hostile_test_support.h"

namespace corvane {
namespace testing_admin {
namespace {

// Runs the real program as a CGI process, one request at a time, and compares its answer, the
// configuration file and the registry value with what they were before the request. Most tests go
// through RunSubmit, which builds the environment and the body, and Split, which parts the answer
// into headers and body; the test of host names sends whole requests with RunAsWritten. Loops that
// may carry out a change call UseConfig anew for each request, then note the registry value, then
// run. Without that order one round's change would be counted in the next.
constexpr char kNotPosted[] =
    "Changes are made only by the forms of these pages - nothing was changed.";
// Differs from kNotPosted, so a test that compares the body also proves which of the two checks
// refused the request.
constexpr char kCrossSite[] =
    "This change was sent from another web site and is refused - make it from these pages.";
// Compared as one unbroken block, so the program must write these three lines together and in this
// order.
constexpr char kProtectiveLines[] =
    "X-Frame-Options: DENY\n"
    "Content-Security-Policy: frame-ancestors 'none'\n"
    "X-Content-Type-Options: nosniff\n";

// A response split into its header block and what follows.
struct Response {
  // Keeps the line feed of its last header line but not the blank line after it, so expected heads
  // are written as whole lines.
  std::string head;  // the header lines, each ending in a line feed
  std::string body;
};

// Cuts at the first blank line; later ones stay in the body. For "A: b\n\nC" the blank line is
// found at 4, the head is the first 5 characters "A: b\n" and the body starts at 6 with "C". An
// answer without a blank line becomes all head with an empty body.
Response Split(const std::string& response) {
  const std::size_t end = response.find("\n\n");
  if (end == std::string::npos) return {response, ""};
  return {response.substr(0, end + 1), response.substr(end + 2)};
}

// Every submit action with a form that would change the file or the
// registry if it were carried out.
struct Submit {
  // Goes into QUERY_STRING as it stands, so it must already be encoded for a URL.
  const char* query;
  const char* body;
};
// Each entry must really change the demo configuration or the registry value, because the tests
// expect a difference when it is carried out. DoConfig has to stay first: a later test picks it as
// kSubmits[0].
const Submit kSubmits[] = {
    {"Action=DoConfig", "Config=@/elsewhere.cfg"},  // "@": the test's scratch directory
    {"Action=DoGeneral", "LogFile=%2Fvar%2Flog%2Fnew.log"},
    {"Action=DoAddSite", "SiteURL=new.test&Port=80"},
    {"Action=DoRemoveSite", "SiteURL=shop.test"},
    {"Action=DoSiteSettings&SiteURL=shop.test", "SiteURL=shop.test&Port=81&MainSubmit=Submit"},
};

class ForeignChange : public HostileTest {
 protected:
  // Runs `submit` with `variables` (NAME=value) added to what a server sets.
  Response RunSubmit(const Submit& submit, const std::vector<std::string>& variables) {
    // A copy, since the table entry is shared by all rounds and must keep its "@".
    std::string body = submit.body;
    const std::size_t at = body.find('@');
    // Only the first "@" is replaced, so "Config=@/elsewhere.cfg" names elsewhere.cfg in the
    // scratch directory. A body that needs a literal "@" cannot be sent this way.
    if (at != std::string::npos) body.replace(at, 1, dir_);
    // The body's length is taken after the "@" was replaced, or the program would be told too
    // small a number. The allowed name admin.test lets requests for that host get as far as the
    // checks under test. REQUEST_METHOD is left to the caller, because one test needs it to be
    // absent.
    std::vector<std::string> env = {
        "CORVANE_REGISTRY=" + registry_,
        "CORVANE_ALLOWED_HOSTS=admin.test",
        std::string("SCRIPT_NAME=") + kScriptName,
        std::string("QUERY_STRING=") + submit.query,
        "CONTENT_LENGTH=" + std::to_string(body.size()),
    };
    env.insert(env.end(), variables.begin(), variables.end());
    const CgiResult result = RunCgi(program_, env, body);
    // Holds for refused requests too: a refusal is an answer of the program, not a failed run.
    EXPECT_EQ(result.exitCode, 0) << submit.query;
    return Split(WithoutAddedMarkup(result.response));
  }
};

// Runs five submits by six methods, 30 requests in all. The method name is compared with its
// letter case, so "post" is refused like GET, and so is a request that names no method.
TEST_F(ForeignChange, OnlyAPostCarriesOutASubmit) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  const struct {
    const char* method;  // null: REQUEST_METHOD not set
    bool carriedOut;
  } kMethods[] = {{"GET", false},   {"HEAD", false}, {"post", false},
                  {nullptr, false}, {"PUT", false},  {"POST", true}};
  for (const Submit& submit : kSubmits) {
    for (const auto& method : kMethods) {
      const std::string what =
          std::string(submit.query) + " by " + (method.method ? method.method : "no method");
      const std::string path = UseConfig(demo);
      // Read after UseConfig, so that nothing done while setting up counts as a change by the
      // request.
      const std::string registry = RegistryValue();
      std::vector<std::string> variables;
      // For a null method the variable is left out altogether, which is another case than an empty
      // one.
      if (method.method != nullptr)
        variables.push_back(std::string("REQUEST_METHOD=") + method.method);
      const Response response = RunSubmit(submit, variables);
      // A difference in either place counts, so the same check serves submits that change the file
      // and those that change the registry.
      const bool changed = ReadWholeFile(path) != demo || RegistryValue() != registry;
      EXPECT_EQ(changed, method.carriedOut) << what;
      if (method.carriedOut) {
        // PageHead() ends with the blank line, while Split leaves only one line feed at the end of
        // the head; dropping the last character makes the two alike.
        EXPECT_EQ(response.head, PageHead().substr(0, PageHead().size() - 1)) << what;
        continue;
      }
      // The whole head is compared, so a further header line or another order fails as well.
      EXPECT_EQ(response.head, std::string("Content-Type: text/html; charset=utf-8\n"
                                           "Status: 405 Method Not Allowed\n"
                                           "Allow: POST\n") +
                                   kProtectiveLines)
          << what;
      EXPECT_EQ(response.body, PageHeader() + kNotPosted + PageFooter()) << what;
    }
  }
}

// The configuration file is missing here, so the answer carries both the error fragment and the
// refusal, in that order. The failed load must not open a way around the method check.
TEST_F(ForeignChange, AGetOfASubmitIsRefusedEvenWithoutAConfiguration) {
  // The registry value is what a GET of DoConfig would wipe.
  SetRegistryPath(PathOf("missing.cfg"));
  const std::string registry = RegistryValue();
  const Response response = RunSubmit(kSubmits[0], {"REQUEST_METHOD=GET"});
  EXPECT_EQ(response.body, PageHeader() + ErrorFragment(2) + kNotPosted + PageFooter());
  EXPECT_EQ(RegistryValue(), registry);
}

// RemoveSite only shows the form, while DoRemoveSite makes the change, so the page is not bound to
// POST.
TEST_F(ForeignChange, PagesAnswerAnyMethodAsBefore) {
  UseConfig(ReadWholeFile(CORVANE_DEMO_CONFIG));
  for (const char* method : {"GET", "HEAD", "POST"}) {
    const Response response =
        RunSubmit({"Action=RemoveSite", ""}, {std::string("REQUEST_METHOD=") + method});
    // A CGI answer without a Status line means 200.
    EXPECT_EQ(response.head.find("Status:"), std::string::npos) << method;
    // Finding the preselected site proves that the page was built from the configuration and is
    // not a refusal.
    EXPECT_NE(response.body.find("<option value=\"shop.test\" selected>"), std::string::npos)
        << method;
  }
}

// Origin and Host agree in each row, so the fetch mark alone decides. The port in the Host does
// not keep it from matching the allowed name admin.test.
TEST_F(ForeignChange, OnlyTheToolsOwnOriginAndTypedRequestsPassTheFetchMark) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  const struct {
    const char* fetchSite;
    bool carriedOut;
  } kMarks[] = {{"same-origin", true}, {"none", true}, {"same-site", false}, {"cross-site", false}};
  for (const Submit& submit : kSubmits) {
    for (const auto& mark : kMarks) {
      const std::string what = std::string(submit.query) + " marked " + mark.fetchSite;
      const std::string path = UseConfig(demo);
      const std::string registry = RegistryValue();
      const Response response =
          RunSubmit(submit, {"REQUEST_METHOD=POST", "HTTP_HOST=admin.test:8080",
                             "HTTP_ORIGIN=http://admin.test:8080",
                             std::string("HTTP_SEC_FETCH_SITE=") + mark.fetchSite});
      const bool changed = ReadWholeFile(path) != demo || RegistryValue() != registry;
      EXPECT_EQ(changed, mark.carriedOut) << what;
      // Only the refusal has one fixed body; what a carried-out submit answers depends on the
      // action.
      if (!mark.carriedOut) {
        EXPECT_EQ(response.body, PageHeader() + kCrossSite + PageFooter()) << what;
      }
    }
  }
}

// Servers that hand the program the host name without the port (nginx's
// Debian parameters do) still let the tool's own pages change it: the port
// is the one the request came in on.
TEST_F(ForeignChange, AHostWithoutAPortIsThePortTheRequestCameInOn) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  const struct {
    const char* origin;
    // Must not be empty: the failure text below takes its last element.
    std::vector<std::string> server;
    bool carriedOut;
  } kOrigins[] = {
      {"http://127.0.0.1:18182", {"SERVER_PORT=18182"}, true},
      {"http://127.0.0.1:18183", {"SERVER_PORT=18182"}, false},
      {"http://127.0.0.1", {"SERVER_PORT=18182"}, false},
      {"http://127.0.0.1:18182", {"SERVER_PORT=18182", "REQUEST_SCHEME=http"}, true},
      {"https://127.0.0.1:18182", {"SERVER_PORT=18182", "REQUEST_SCHEME=http"}, false},
      {"https://127.0.0.1", {"SERVER_PORT=443", "HTTPS=on", "REQUEST_SCHEME=https"}, true},
  };
  for (const Submit& submit : kSubmits) {
    for (const auto& o : kOrigins) {
      const std::string what =
          std::string(submit.query) + " from " + o.origin + " to " + o.server.back();
      const std::string path = UseConfig(demo);
      const std::string registry = RegistryValue();
      // The same-origin mark passes by itself, so a refusal here can only come from comparing the
      // Origin.
      std::vector<std::string> variables = {"REQUEST_METHOD=POST", "HTTP_HOST=127.0.0.1",
                                            std::string("HTTP_ORIGIN=") + o.origin,
                                            "HTTP_SEC_FETCH_SITE=same-origin"};
      variables.insert(variables.end(), o.server.begin(), o.server.end());
      const Response response = RunSubmit(submit, variables);
      const bool changed = ReadWholeFile(path) != demo || RegistryValue() != registry;
      EXPECT_EQ(changed, o.carriedOut) << what;
      if (!o.carriedOut) {
        EXPECT_EQ(response.body, PageHeader() + kCrossSite + PageFooter()) << what;
      }
    }
  }
}

// Takes one request for each kind of answer, images and errors included, since each must carry the
// protective lines.
TEST_F(ForeignChange, NoResponseMayBeFramed) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  const struct {
    const char* what;
    Submit request;
    // False points the registry at a missing file, which is how the error fragment is brought
    // about.
    bool configured;
    const char* contentType;
  } kResponses[] = {
      {"a page", {"Action=EditSites", ""}, true, "text/html; charset=utf-8"},
      {"the logo", {"_$Image$Int$_=103", ""}, true, "image/gif"},
      {"a missing image", {"_$Image$Int$_=7", ""}, true, "image/gif"},
      {"a message", {"Action=DoGeneral", "LogFile=x"}, true, "text/html; charset=utf-8"},
      {"an error fragment", {"Action=General", ""}, false, "text/html; charset=utf-8"},
  };
  for (const auto& r : kResponses) {
    if (r.configured) {
      UseConfig(demo);
    } else {
      SetRegistryPath(PathOf("missing.cfg"));
    }
    // POST is used for all rows because DoGeneral would otherwise be answered with the 405 refusal
    // instead of its own message.
    const Response response = RunSubmit(r.request, {"REQUEST_METHOD=POST"});
    // rfind with position 0 tries only the start of the text, so 0 means that the head begins with
    // this line.
    EXPECT_EQ(response.head.rfind(std::string("Content-Type: ") + r.contentType + "\n", 0), 0u)
        << r.what;
    EXPECT_NE(response.head.find(kProtectiveLines), std::string::npos) << r.what << ":\n"
                                                                       << response.head;
  }
}

// A page of another site that points a name of its own at the tool
// (DNS rebinding) sends that name as Host: refused with 421 before anything
// is read or written, for pages, images and the API alike.
TEST_F(ForeignChange, ARequestForAnotherHostNameIsMisdirected) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  // Compared with the complete answer, headers and body in one text, so Split is not used. An
  // image request gets this same HTML paragraph.
  const std::string misdirected =
      "Status: 421 Misdirected Request\n"
      "Content-Type: text/html; charset=utf-8\n"
      "X-Frame-Options: DENY\n"
      "Content-Security-Policy: frame-ancestors 'none'\n"
      "X-Content-Type-Options: nosniff\n\n"
      "<p>This tool does not answer to that host name - open it by one of its own names "
      "(CORVANE_ALLOWED_HOSTS lists them). Nothing was read or changed.</p>\n";
  // Host and Origin name the same host and port, so a comparison of the two finds nothing foreign.
  // Only the check of the host name itself can refuse these requests.
  const std::vector<std::string> rebound = {"HTTP_HOST=rebind.attacker.test:18080",
                                            "HTTP_ORIGIN=http://rebind.attacker.test:18080"};
  struct Case {
    const char* what;
    Request request;
    bool refused;
  };
  // A signed-in user does not lift the check, as the row with REMOTE_USER shows. A loopback name
  // passes with a port, and a request without a Host passes as well.
  const Case cases[] = {
      {"a submit", {"Action=DoGeneral", "LogFile=/tmp/x.log", true, "POST", "", -1, rebound}, true},
      {"an image", {"_$Image$Int$_=103", "", true, "GET", "", -1, rebound}, true},
      {"a submit signed in, the list naming others",
       {"Action=DoGeneral",
        "LogFile=/tmp/x.log",
        true,
        "POST",
        "",
        -1,
        {"HTTP_HOST=rebind.attacker.test", "REMOTE_USER=alice"}},
       true},
      {"a page by a loopback name",
       {"Action=General", "", true, "GET", "", -1, {"HTTP_HOST=localhost:8080"}},
       false},
      {"a page without a Host", {"Action=General", "", true, "GET", "", -1, {}}, false},
  };
  for (const Case& c : cases) {
    const std::string path = UseConfig(demo);
    const std::string response = RunAsWritten(c.request);
    if (c.refused) {
      EXPECT_EQ(response, misdirected) << c.what;
    } else {
      EXPECT_NE(response.find("General options:"), std::string::npos) << c.what;
    }
    // Checked for the accepted rows too, since they only show a page.
    EXPECT_EQ(ReadWholeFile(path), demo) << c.what;
  }
  // After a loopback name only ":PORT" (1 to 65535) may follow: anything
  // else makes the header name another host, signed in or not.
  for (const char* host :
       {"localhost:80@attacker.test", "localhost:abc", "localhost:65536", "localhost:0",
        "localhost:", "127.0.0.1:80:80", "[::1].attacker.test", "[::1]x", "localhost:080808"}) {
    const std::string path = UseConfig(demo);
    // REMOTE_PORT signs nobody in; it fills the place of REMOTE_USER so that both rounds send the
    // same number of variables.
    for (const char* user : {"REMOTE_USER=alice", "REMOTE_PORT=1"}) {
      const Request request{
          "Action=General", "", true, "GET", "", -1, {std::string("HTTP_HOST=") + host, user}};
      EXPECT_EQ(RunAsWritten(request), misdirected) << host << ", " << user;
    }
    EXPECT_EQ(ReadWholeFile(path), demo) << host;
  }
  // The accepted side of the same rule: both ends of the port range, a bracketed IPv6 address with
  // a port, and a loopback name in capitals.
  for (const char* host : {"localhost:65535", "127.0.0.1:1", "[::1]:8080", "LOCALHOST"}) {
    UseConfig(demo);
    const std::string page = RunAsWritten(
        {"Action=General", "", true, "GET", "", -1, {std::string("HTTP_HOST=") + host}});
    EXPECT_NE(page.find("General options:"), std::string::npos) << host;
  }
  // The JSON API answers a problem document.
  const std::string path = UseConfig(demo);
  // Uses the same headers as the form requests above, so only the path and the content type make
  // this an API call.
  Request api{"", "{}", true, "PUT", "", -1, rebound};
  api.env.push_back("PATH_INFO=/api/v1/general");
  api.env.push_back("CONTENT_TYPE=application/json");
  const std::string answer = RunAsWritten(api);
  // Only the start is compared, because the rest is a JSON document; the next check looks for the
  // status number inside it.
  EXPECT_EQ(
      answer.rfind("Status: 421 Misdirected Request\nContent-Type: application/problem+json\n", 0),
      0u)
      << answer;
  EXPECT_NE(answer.find("\"status\":421"), std::string::npos) << answer;
  EXPECT_EQ(ReadWholeFile(path), demo);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
