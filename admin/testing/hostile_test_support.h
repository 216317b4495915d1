// Support for the hostile request and file tables: runs the built tool as a
// web server would, with any environment and a body of any size (fed and
// drained together, so a tool that stops reading early is no deadlock), and
// splits the response into its frame and the content cell.
#ifndef CORVANE_ADMIN_TESTING_HOSTILE_TEST_SUPPORT_H_
#define CORVANE_ADMIN_TESTING_HOSTILE_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit/testing/admin_test_harness.h"
#include "config/section.h"
#include "request/testing/cgi_process.h"

namespace corvane {
namespace testing_admin {

// One request: the query string, the body, and CONTENT_LENGTH as sent
// (null: the body's length); `headers` are further variables NAME=value.
struct RawRequest {
  std::string query;
  std::string body;
  const char* contentLength = nullptr;
  std::vector<std::string> headers;
};

// True when `path` loads and was read whole.
inline bool ReadsWhole(const std::string& path) {
  Section root(kBoundToFile, path.c_str(), 0);
  return root.Load() == 1 && root.IsReadWhole() == 1;
}

class HostileTest : public AdminTest {
 protected:
  // Runs the tool; checks that it ended normally with exit code 0 and that
  // the response is a whole page in the frame, and answers the content
  // cell (empty after a failed check).
  std::string Content(const RawRequest& request, const std::string& what) {
    std::vector<std::string> env = {
        "CORVANE_REGISTRY=" + registry_,
        "CORVANE_ALLOWED_HOSTS=admin.test",
        std::string("SCRIPT_NAME=") + kScriptName,
        "QUERY_STRING=" + request.query,
        "CONTENT_LENGTH=" + (request.contentLength != nullptr
                                 ? std::string(request.contentLength)
                                 : std::to_string(request.body.size())),
    };
    env.insert(env.end(), request.headers.begin(), request.headers.end());
    // The forms post, unless a test says otherwise.
    bool methodGiven = false;
    for (const std::string& header : request.headers) {
      if (header.rfind("REQUEST_METHOD=", 0) == 0) methodGiven = true;
    }
    if (!methodGiven) env.push_back("REQUEST_METHOD=POST");
    const CgiResult result = RunCgi(program_, env, request.body);
    EXPECT_EQ(result.exitCode, 0) << what << ": the tool did not exit normally with 0";
    const std::string head = PageHead() + PageHeader();
    const std::string foot = PageFooter();
    const std::string r = WithoutAddedMarkup(result.response);
    const bool framed = r.size() >= head.size() + foot.size() &&
                        r.compare(0, head.size(), head) == 0 &&
                        r.compare(r.size() - foot.size(), foot.size(), foot) == 0;
    EXPECT_TRUE(framed) << what << ": not a whole page:\n" << r.substr(0, 2000);
    if (!framed) return "";
    return r.substr(head.size(), r.size() - head.size() - foot.size());
  }
};

}  // namespace testing_admin
}  // namespace corvane

#endif  // CORVANE_ADMIN_TESTING_HOSTILE_TEST_SUPPORT_H_
