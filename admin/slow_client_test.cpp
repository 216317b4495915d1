// A client that sends its form slowly holds no lock: the program reads the
// whole request before it takes the configuration's lock, so pages answer
// at once while a submit's body is still on its way, and the submit goes
// through when the body has come. (Servers that stream the body to the
// program, as some do, make this the normal case.)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"

namespace corvane {
namespace testing_admin {
namespace {

using SlowClient = AdminTest;

TEST_F(SlowClient, PagesAnswerWhileASubmitsBodyIsOnItsWay) {
  const std::string path = UseConfig(testing_files::SiteList());
  const std::string body = "SiteURL=slow.test&Port=80";
  Request request;
  request.query = "Action=DoAddSite";
  request.body = body;  // announced whole, written below in two parts
  request.method = "POST";
  const Started submit = Start(request);
  ASSERT_GT(submit.pid, 0);
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(write(submit.input, body.data(), 10), 10);
  // Let the submit start and wait for the rest of its body.
  usleep(100 * 1000);

  // The fastest of a few pages, so that a busy machine does not decide.
  auto fastest = std::chrono::milliseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string page = Get("Action=EditSites");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (took < fastest) fastest = took;
    EXPECT_NE(page.find("List of sites to be redirected"), std::string::npos);
  }
  EXPECT_LT(fastest.count(), 100) << "a page waited for the slow submit's lock";
  EXPECT_EQ(ReadWholeFile(path), testing_files::SiteList());

  // The rest of the body: the submit goes through.
  const std::string rest = body.substr(10);
  ASSERT_EQ(write(submit.input, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  const std::string response = Finish(submit);
  EXPECT_NE(response.find("value=\"slow.test\""), std::string::npos) << response;
  EXPECT_NE(ReadWholeFile(path).find("{ slow.test:\n"), std::string::npos);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
