// A client that sends its form slowly holds no lock: the program reads the
// whole request before it takes the configuration's lock, so pages answer
// at once while a submit's body is still on its way, and the submit goes
// through when the body has come. (Servers that stream the body to the
// program, as some do, make this the normal case.)
#include <signal.h>
#include <unistd.h>

#include <string>

#include "edit/config_lock.h"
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

  // The waiting submit holds no lock: another request could even change
  // the file (a lock held would answer busy after its wait), and a page
  // answers.
  {
    ConfigLock other;
    EXPECT_EQ(other.Acquire(path.c_str(), true), 1) << "the slow submit holds the lock";
  }
  EXPECT_NE(Get("Action=EditSites").find("List of sites to be redirected"), std::string::npos);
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
