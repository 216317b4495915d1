// The JSON API's tests share these: a configuration with sites, mirrors and
// names in other scripts; the real program called as a web server calls it,
// its answer taken apart; a change sent as JSON; a page's submit.
#ifndef CORVANE_API_TESTING_API_TEST_CLIENT_H_
#define CORVANE_API_TESTING_API_TEST_CLIENT_H_

#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"

namespace corvane {
namespace testing_admin {

// A site with two mirrors, one on another port and disabled; a site with
// a path and a port; a site whose name is in another script (stored in the
// ASCII form); and one whose key was written in Latin-1 ("caf\xE9.test").
inline const std::string kConfig =
    testing_files::GeneralWith(1, "/var/log/corvane.log", "/srv/down.html") +
    testing_files::SiteList(
        testing_files::Site("shop.test", 0,
                            testing_files::Mirror("m1.shop.test|8080", 1, 5, 0) +
                                testing_files::Mirror("m2.shop.test", 0, 2, 1)) +
        testing_files::Site("docs.test|8080/manual", 1) +
        testing_files::Site("xn--mnchen-3ya.test") + testing_files::Site("caf\xE9.test"));

// A response taken apart: its header lines by name, and its body.
struct Answer {
  std::map<std::string, std::string> headers;
  std::string body;
  rapidjson::Document json;

  int Status() const {
    const auto found = headers.find("Status");
    return found == headers.end() ? 200 : std::stoi(found->second);
  }
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
  std::string Text(const char* name) const {
    return json.IsObject() && json.HasMember(name) && json[name].IsString()
               ? json[name].GetString()
               : "(no " + std::string(name) + ")";
  }
};

class Api : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // Should the program end before it has read a body, writing the rest
    // fails instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
  }

  // The API's answer to `method` on `path` (after /api/v1/) with `query`.
  Answer Call(const std::string& path, const std::string& query = "",
              const std::string& method = "GET", std::vector<std::string> env = {}) {
    Request request;
    request.query = query;
    request.method = method;
    request.env = std::move(env);
    request.env.push_back("PATH_INFO=/api/v1/" + path);
    return Parse(RunAsWritten(request), method);
  }

  Answer Parse(const std::string& response, const std::string& method) {
    Answer answer;
    const std::size_t end = response.find("\n\n");
    EXPECT_NE(end, std::string::npos) << response;
    if (end == std::string::npos) return answer;
    std::size_t at = 0;
    while (at < end) {
      const std::size_t line = response.find('\n', at);
      const std::string text = response.substr(at, line - at);
      const std::size_t colon = text.find(": ");
      EXPECT_NE(colon, std::string::npos) << text;
      if (colon != std::string::npos)
        answer.headers[text.substr(0, colon)] = text.substr(colon + 2);
      at = line + 1;
    }
    answer.body = response.substr(end + 2);
    // Every answer is JSON but a version's file, which is plain text.
    if (method != "HEAD" && answer.headers["Content-Type"].rfind("text/plain", 0) != 0) {
      answer.json.Parse(answer.body.c_str(), answer.body.size());
      EXPECT_FALSE(answer.json.HasParseError()) << answer.body;
    }
    return answer;
  }

  // A change: `body` sent with `method` to `path`, as JSON unless `type`
  // says otherwise, with If-Match `tag` (none when empty).
  Answer Send(const std::string& path, const std::string& body, const std::string& tag,
              const std::string& type = "application/json", const std::string& method = "PUT") {
    Request request;
    request.method = method;
    request.body = body;
    request.env = {"PATH_INFO=/api/v1/" + path, "REMOTE_USER=deploy-bot", "CONTENT_TYPE=" + type};
    if (!tag.empty()) request.env.push_back("HTTP_IF_MATCH=" + tag);
    return Parse(RunAsWritten(request), method);
  }

  // The current tag, as a script reads it first.
  std::string Tag() { return Call("config").Header("ETag"); }

  // `body` sent with `method` to `path?query` as JSON with the tag `tag`.
  Answer Write(const std::string& method, const std::string& path, const std::string& query,
               const std::string& body, const std::string& tag,
               const std::string& type = "application/json", std::vector<std::string> env = {}) {
    Request request;
    request.method = method;
    request.query = query;
    request.body = body;
    request.env = {"PATH_INFO=/api/v1/" + path, "REMOTE_USER=deploy-bot", "CONTENT_TYPE=" + type};
    if (!tag.empty()) request.env.push_back("HTTP_IF_MATCH=" + tag);
    request.env.insert(request.env.end(), env.begin(), env.end());
    return Parse(RunAsWritten(request), method);
  }

  // A page submit through the forms, as a browser sends it.
  void Submit(const std::string& query, const std::string& body) {
    Request request;
    request.query = query;
    request.body = body;
    request.method = "POST";
    request.env = {"REMOTE_USER=alice"};
    Run(request);
  }
};

// Every answer carries the protective headers, and the content type of
// what it is.
inline void ExpectProtected(const Answer& answer, const std::string& type) {
  EXPECT_EQ(answer.Header("Content-Type"), type);
  EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(answer.Header("Content-Security-Policy"), "frame-ancestors 'none'");
  EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
}

}  // namespace testing_admin
}  // namespace corvane

#endif  // CORVANE_API_TESTING_API_TEST_CLIENT_H_
