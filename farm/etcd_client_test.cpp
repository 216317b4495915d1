#include "farm/etcd_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "archive/testing/test_files.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// A loopback listener that answers as etcd's gateway with authentication
// on: a sign-in gives the token `valid`, and a range is answered only with
// that token; it counts the sign-ins.
class SigningInGateway {
 public:
  explicit SigningInGateway(const std::string& valid) : valid_(valid) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener_, 8);
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { Serve(); });
  }
  ~SigningInGateway() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    server_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int SignIns() const { return signIns_; }

 private:
  void Serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[8192];
      std::string request;
      ssize_t n;
      while ((n = read(client, buffer, sizeof buffer)) > 0) {
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t head = request.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        const std::size_t at = request.find("Content-Length: ");
        const std::size_t body =
            at == std::string::npos ? 0 : std::strtoul(request.c_str() + at + 16, nullptr, 10);
        if (request.size() >= head + 4 + body) break;
      }
      std::string status = "200 OK";
      std::string body;
      if (request.find("/v3/auth/authenticate") != std::string::npos) {
        ++signIns_;
        body = "{\"header\":{},\"token\":\"" + valid_ + "\"}";
      } else if (request.find("Authorization: " + valid_ + "\r\n") != std::string::npos) {
        body = "{\"header\":{\"revision\":\"7\"},\"count\":\"0\"}";
      } else {
        status = "401 Unauthorized";
        body = "{\"error\":\"etcdserver: invalid auth token\",\"code\":16}";
      }
      const std::string response =
          "HTTP/1.1 " + status +
          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body;
      if (write(client, response.data(), response.size()) < 0) {
      }
      close(client);
    }
  }

  std::string valid_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> signIns_{0};
  std::thread server_;
};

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
    SigningInGateway gateway("token-1");
    EtcdAccess access;
    access.user = "corvane-tool";
    access.passwordFile = dir.File("password");
    EtcdClient client(gateway.Url().c_str(), access);
    client.RememberIn(memory);
    std::vector<EtcdKeyValue> found;
    long long revision = 0;
    EXPECT_TRUE(client.Range("/corvane/web/current", false, &found, &revision));
    EXPECT_EQ(revision, 7);
    EXPECT_EQ(gateway.SignIns(), c.signIns);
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
