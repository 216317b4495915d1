// A loopback listener that answers as etcd's JSON gateway would, for the
// farm's tests: each whole request (head and body) is handed to `answer`,
// which gives the status line's words ("200 OK") and the JSON body; the
// connection is closed after each answer.
#ifndef CORVANE_FARM_TESTING_LOOPBACK_GATEWAY_H_
#define CORVANE_FARM_TESTING_LOOPBACK_GATEWAY_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace corvane {
namespace testing_farm {

class LoopbackGateway {
 public:
  struct Answer {
    std::string status;
    std::string body;
  };
  using Answering = std::function<Answer(const std::string& request)>;

  // Port 0 in the zeroed address lets the kernel pick a free port, so tests running side by side
  // don't collide; getsockname then reads back which one it was. Listening starts before the
  // thread does, so a client may connect as soon as the constructor returns.
  explicit LoopbackGateway(Answering answer) : answer_(std::move(answer)) {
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
  ~LoopbackGateway() {
    // On Linux the shutdown makes a blocked accept fail, which ends Serve; without it the join
    // would wait for a client that never comes.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    server_.join();
  }
  // The thread holds `this` and the destructor closes the descriptor, so a copy would break both.
  LoopbackGateway(const LoopbackGateway&) = delete;
  LoopbackGateway& operator=(const LoopbackGateway&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[8192];
      std::string request;
      ssize_t n;
      // A request may arrive in several reads, so the whole text is searched again after each one.
      // With the blank line at 50 and a Content-Length of 10, it is complete at 50 + 4 + 10 = 64
      // bytes.
      while ((n = read(client, buffer, sizeof buffer)) > 0) {
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t head = request.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        // The header is matched in exactly this spelling, 16 characters long; a request without it
        // counts as having no body.
        const std::size_t at = request.find("Content-Length: ");
        const std::size_t body =
            at == std::string::npos ? 0 : std::strtoul(request.c_str() + at + 16, nullptr, 10);
        if (request.size() >= head + 4 + body) break;
      }
      const Answer answer = answer_(request);
      const std::string response =
          "HTTP/1.1 " + answer.status + "\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
      if (write(client, response.data(), response.size()) < 0) {
      }
      close(client);
    }
  }

  // Runs on the server thread, so whatever it shares with the test body needs its own
  // synchronization.
  Answering answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread server_;
};

}  // namespace testing_farm
}  // namespace corvane

#endif  // CORVANE_FARM_TESTING_LOOPBACK_GATEWAY_H_
