// Test support for corvanectl: runs the built corvanectl with its command
// line and an environment of the test's, in the scratch directory of an
// administration test (registry and configuration file), collects its
// standard output, standard error and exit status, and asks the API
// directly for what a change left behind.
#ifndef CORVANE_CTL_TESTING_CTL_TEST_SUPPORT_H_
#define CORVANE_CTL_TESTING_CTL_TEST_SUPPORT_H_

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "edit/testing/admin_test_harness.h"

namespace corvane {
namespace testing_ctl {

using testing_admin::ReadWholeFile;

// What one run of corvanectl left.
struct Ran {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; -1 when it did not exit normally
};

// The user a change without SUDO_USER is recorded for: the login name of
// this session, else the name of the real user id.
inline std::string InvokingUserName() {
  const char* login = getlogin();
  if (login != nullptr && login[0] != '\0') return login;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "";
}

class CtlTest : public testing_admin::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    ctl_ = std::string(std::getenv("CORVANE_BUILD_DIR")) + "/corvanectl";
    ASSERT_EQ(access(ctl_.c_str(), X_OK), 0) << ctl_;
    tmp_ = PathOf("tmp");
    testing_admin::MakeDirectories(tmp_);
  }

  // The environment corvanectl runs in: the scratch registry, a private
  // TMPDIR, and `more` ("NAME=value").
  std::vector<std::string> Environment(const std::vector<std::string>& more) const {
    std::vector<std::string> env = {"CORVANE_REGISTRY=" + registry_, "TMPDIR=" + tmp_,
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    return HermeticEnvironment(env);
  }

  // Starts corvanectl with `args`; its output goes to files in the scratch
  // directory, read by Wait.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& directory = std::string()) {
    std::vector<std::string> environment = Environment(env);
    std::vector<char*> envp;
    for (std::string& item : environment) envp.push_back(&item[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words = {ctl_};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const std::string out = PathOf("ctl.out");
    const std::string err = PathOf("ctl.err");
    const pid_t child = fork();
    if (child == 0) {
      const int nothing = open("/dev/null", O_RDONLY);
      const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(nothing, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return child;
  }

  Ran Wait(pid_t child) {
    Ran ran;
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    ran.out = ReadWholeFile(PathOf("ctl.out"));
    ran.err = ReadWholeFile(PathOf("ctl.err"));
    return ran;
  }

  Ran Ctl(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          const std::string& directory = std::string()) {
    return Wait(Start(args, env, directory));
  }

  // The API's JSON answer to GET `path` (after /api/v1/) with `query`,
  // asked of the program directly.
  rapidjson::Document Api(const std::string& path, const std::string& query = "") {
    testing_admin::Request request;
    request.query = query;
    request.env = {"PATH_INFO=/api/v1/" + path};
    const std::string response = RunAsWritten(request);
    const std::size_t end = response.find("\n\n");
    rapidjson::Document json;
    json.Parse(end == std::string::npos ? "" : response.c_str() + end + 2);
    EXPECT_FALSE(json.HasParseError()) << response;
    return json;
  }

  // The site `key` as the API gives it; null JSON when there is none.
  rapidjson::Document SiteOf(const std::string& key) {
    std::string query = "site=";
    for (const char c : key) {
      if (c == '|') {
        query += "%7C";
      } else {
        query += c;
      }
    }
    rapidjson::Document site = Api("site", query);
    if (!site.IsObject() || !site.HasMember("key")) site.SetNull();
    return site;
  }

  std::string ctl_;
  std::string tmp_;
};

}  // namespace testing_ctl
}  // namespace corvane

#endif  // CORVANE_CTL_TESTING_CTL_TEST_SUPPORT_H_
