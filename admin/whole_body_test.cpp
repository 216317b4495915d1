// Every answer, refusals included, is written only after the whole request
// body has been read: a web server still writing the body to a program
// that has answered and ended reports an error, and cuts the answer off or
// drops it. A body over the limit is read to its end, thrown away and
// answered 413. The bodies here are larger than a pipe holds, so that a
// program that ends early leaves part of the body unsent.
#include <signal.h>

#include <string>
#include <vector>

#include "edit/testing/admin_test_harness.h"
#include "request/testing/cgi_process.h"
#include "request/request_body.h"

namespace corvane {
namespace testing_admin {
namespace {

using WholeBody = AdminTest;

TEST_F(WholeBody, EveryAnswerComesAfterTheWholeBody) {
  const std::string config = "{ REDIRLIST:\n    { shop.test:\n    } shop.test;\n} REDIRLIST;\n";
  const std::string path = UseConfig(config);
  signal(SIGPIPE, SIG_IGN);
  const std::string big = "{\"url\": \"" + std::string(200000, 'a') + "\"}";
  const std::string over(kMostRequestBody + 1, ' ');
  const std::string json = "CONTENT_TYPE=application/json";
  const struct {
    const char* what;
    std::string method, pathInfo, query, body;
    std::vector<std::string> env;
    std::string status;  // the Status line's value; empty: none (200)
    std::string type;
  } cases[] = {
      {"no If-Match",
       "POST",
       "/api/v1/sites",
       "",
       big,
       {json},
       "428 Precondition Required",
       "application/problem+json"},
      {"not JSON",
       "POST",
       "/api/v1/sites",
       "",
       big,
       {"CONTENT_TYPE=text/plain"},
       "415 Unsupported Media Type",
       "application/problem+json"},
      {"from another site",
       "POST",
       "/api/v1/sites",
       "",
       big,
       {json, "HTTP_HOST=admin.test", "HTTP_ORIGIN=http://elsewhere.test"},
       "403 Forbidden",
       "application/problem+json"},
      {"no such resource",
       "POST",
       "/api/v1/nothing",
       "",
       big,
       {json},
       "404 Not Found",
       "application/problem+json"},
      {"a method not allowed",
       "POST",
       "/api/v1/config",
       "",
       big,
       {json},
       "405 Method Not Allowed",
       "application/problem+json"},
      {"a read with a body", "GET", "/api/v1/sites", "", big, {}, "", "application/json"},
      {"over the limit",
       "PUT",
       "/api/v1/general",
       "",
       over,
       {json, "HTTP_IF_MATCH=\"v0\""},
       "413 Content Too Large",
       "application/problem+json"},
      {"over the limit, no If-Match",
       "POST",
       "/api/v1/sites",
       "",
       over,
       {json},
       "413 Content Too Large",
       "application/problem+json"},
      {"a page's submit over the limit",
       "POST",
       "",
       "Action=DoAddSite",
       over,
       {},
       "413 Content Too Large",
       "text/html; charset=utf-8"},
      {"a page with a body",
       "POST",
       "",
       "Action=EditSites",
       "x=" + std::string(200000, 'b'),
       {},
       "",
       "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = {"CORVANE_REGISTRY=" + registry_,
                                    "CORVANE_ALLOWED_HOSTS=admin.test",
                                    std::string("SCRIPT_NAME=") + kScriptName,
                                    "CONTENT_LENGTH=" + std::to_string(c.body.size()),
                                    "REQUEST_METHOD=" + c.method,
                                    "QUERY_STRING=" + c.query};
    if (!c.pathInfo.empty()) env.push_back("PATH_INFO=" + c.pathInfo);
    env.insert(env.end(), c.env.begin(), c.env.end());
    const CgiResult r = RunCgi(program_, env, c.body);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.bodySent, c.body.size()) << c.what << ": the program ended before the body";
    const std::size_t end = r.response.find("\n\n");
    ASSERT_NE(end, std::string::npos) << c.what << ": " << r.response;
    const std::string head = r.response.substr(0, end + 1);
    const std::string body = r.response.substr(end + 2);
    EXPECT_EQ(head.find("Content-Type: " + c.type + "\n"), 0u) << c.what << ": " << head;
    if (c.status.empty()) {
      EXPECT_EQ(head.find("Status:"), std::string::npos) << c.what << ": " << head;
    } else {
      EXPECT_NE(head.find("\nStatus: " + c.status + "\n"), std::string::npos) << c.what << head;
    }
    // A whole answer: the JSON closed, the page ended.
    const char* last =
        c.type == "application/json" || c.type == "application/problem+json" ? "}" : "</html>\n";
    EXPECT_GE(body.size(), std::string(last).size()) << c.what;
    EXPECT_EQ(body.substr(body.size() - std::string(last).size()), last) << c.what << ": " << body;
    EXPECT_EQ(ReadWholeFile(path), config) << c.what;
  }
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
