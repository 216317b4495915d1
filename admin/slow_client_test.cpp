// A client that sends its form slowly holds no lock: the program reads the
// whole request before it takes the configuration's lock, so pages answer
// at once while a submit's body is still on its way, and the submit goes
// through when the body has come. (Servers that stream the body to the
// program, as some do, make this the normal case.)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "admin/admin_test_harness.h"

namespace corvane {
namespace testing_admin {
namespace {

class SlowClient : public AdminTest {
 protected:
  // Starts the tool for a DoAddSite whose body is written later, through
  // the returned descriptor; its response goes to `*output`.
  pid_t StartSubmit(const std::string& body, int* input, int* output) {
    std::vector<std::string> env = WithSanitizerOptions(
        {"CORVANE_REGISTRY=" + registry_, std::string("SCRIPT_NAME=") + kScriptName,
         "QUERY_STRING=Action=DoAddSite", "REQUEST_METHOD=POST",
         "CONTENT_LENGTH=" + std::to_string(body.size())});
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(&item[0]);
    envp.push_back(nullptr);
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
      execve(program_.c_str(), argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    *input = in[1];
    *output = out[0];
    return child;
  }
};

TEST_F(SlowClient, PagesAnswerWhileASubmitsBodyIsOnItsWay) {
  const std::string path = UseConfig("{ REDIRLIST:\n} REDIRLIST;\n");
  const std::string body = "SiteURL=slow.test&Port=80";
  int input = -1;
  int output = -1;
  const pid_t submit = StartSubmit(body, &input, &output);
  ASSERT_GT(submit, 0);
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(write(input, body.data(), 10), 10);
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
  EXPECT_EQ(ReadWholeFile(path), "{ REDIRLIST:\n} REDIRLIST;\n");

  // The rest of the body: the submit goes through.
  const std::string rest = body.substr(10);
  ASSERT_EQ(write(input, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(input);
  std::string response;
  char chunk[4096];
  ssize_t n;
  while ((n = read(output, chunk, sizeof chunk)) > 0) response.append(chunk, n);
  close(output);
  int status = 0;
  waitpid(submit, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(response.find("value=\"slow.test\""), std::string::npos) << response;
  EXPECT_NE(ReadWholeFile(path).find("{ slow.test:\n"), std::string::npos);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
