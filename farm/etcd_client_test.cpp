#include "farm/etcd_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "archive/testing/test_files.h"
#include "farm/testing/loopback_gateway.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// etcd's gateway with authentication on: a sign-in gives the token
// `valid`, and a read is answered only with that token.
testing_farm::LoopbackGateway::Answer SigningIn(const std::string& request,
                                                const std::string& valid,
                                                std::atomic<int>* signIns) {
  if (request.find("/v3/auth/authenticate") != std::string::npos) {
    ++*signIns;
    return {"200 OK", "{\"header\":{},\"token\":\"" + valid + "\"}"};
  }
  if (request.find("Authorization: " + valid + "\r\n") != std::string::npos) {
    return {"200 OK", "{\"header\":{\"revision\":\"7\"},\"count\":\"0\"}"};
  }
  return {"401 Unauthorized", "{\"error\":\"etcdserver: invalid auth token\",\"code\":16}"};
}

// A request that finds this user's token kept by the one before does not
// sign in again (etcd checks a password slowly on purpose); a token kept
// for another user, in a file others may read, or one etcd no longer takes
// is not used, and the client signs in and keeps the new one.
TEST(EtcdClient, AKeptTokenSparesTheSignInOnlyWhenItIsThisUsersOwn) {
  const struct {
    const char* what;
    const char* kept;  // the memory file's text before the request; null: none
    mode_t mode;
    int signIns;
  } kCases[] = {
      {"nothing kept", nullptr, 0600, 1},
      {"this user's token", "corvane-tool\ntoken-1\n", 0600, 0},
      {"a token others may read", "corvane-tool\ntoken-1\n", 0644, 1},
      {"another user's token", "corvane-agent\ntoken-1\n", 0600, 1},
      {"a token etcd no longer takes", "corvane-tool\ntoken-0\n", 0600, 1},
      {"half a file", "corvane-tool\ntoken-1", 0600, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteWholeFile(dir.File("password"), "s3cret\n");
    const std::string memory = dir.File(".farm-endpoint");
    if (c.kept != nullptr) {
      WriteWholeFile(memory + "-token", c.kept);
      chmod((memory + "-token").c_str(), c.mode);
    }
    std::atomic<int> signIns{0};
    testing_farm::LoopbackGateway gateway(
        [&signIns](const std::string& request) { return SigningIn(request, "token-1", &signIns); });
    EtcdAccess access;
    access.user = "corvane-tool";
    access.passwordFile = dir.File("password");
    EtcdClient client(gateway.Url().c_str(), access);
    client.RememberIn(memory);
    std::vector<EtcdKeyValue> found;
    long long revision = 0;
    EXPECT_TRUE(client.Range("/corvane/web/current", false, &found, &revision));
    EXPECT_EQ(revision, 7);
    EXPECT_EQ(signIns, c.signIns);
    // What is kept now is this user's valid token, for this user alone.
    EXPECT_EQ(ReadWholeFile(memory + "-token"), "corvane-tool\ntoken-1\n");
    struct stat st;
    ASSERT_EQ(stat((memory + "-token").c_str(), &st), 0);
    if (c.signIns > 0) {
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(ReadWholeFile(memory + "-token").find("s3cret"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane
