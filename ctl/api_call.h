// One call of the JSON API, made the way a web server makes it: the
// administration program (corvane-admin) is started with a CGI environment
// built here, the request body on its standard input, and its answer read
// from its standard output. Every change thus passes the program's own
// checks, lock, history, audit line and after-save command.
#ifndef CORVANE_CTL_API_CALL_H_
#define CORVANE_CTL_API_CALL_H_

#include <sys/types.h>

#include <string>

#include <rapidjson/document.h>

namespace corvane {

// Who the program runs for and where it finds what it needs.
struct CallSetting {
  std::string program;  // the administration program's path
  std::string user;     // REMOTE_USER: the invoking user
  // When not -1, the program runs as this user, with its group and the
  // groups it is a member of (a root caller works as the configuration
  // file's owner, see RunAsOwner); `userName` names it.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  std::string userName;
  // The registry's directory, as the tool's settings name it (empty: the
  // build's default): corvanectl reads it where the program does.
  std::string registry;
};

struct ApiCall {
  std::string method = "GET";
  std::string path;   // after /api/v1/, e.g. "site"
  std::string query;  // QUERY_STRING, already encoded
  std::string body;   // sent as application/json when not empty
  // How long the program may wait for the configuration's lock, in
  // milliseconds (CORVANE_LOCK_WAIT_MS); -1: as its environment says.
  long lockWaitMilliseconds = -1;
  std::string ifMatch;  // HTTP_IF_MATCH; empty: none
  bool json = false;    // a change: CONTENT_TYPE application/json, even without a body
};

struct ApiAnswer {
  int status = 0;    // 0: the program gave no answer
  std::string tag;   // ETag, quotes included
  std::string type;  // Content-Type
  // Retry-After in seconds (0: not sent): the request may be sent again,
  // as one refused because the lock was held.
  int retryAfter = 0;
  std::string body;
  rapidjson::Document json;  // the body parsed, when it is JSON

  // The problem's detail, or a description of what went wrong.
  std::string Problem() const;
  // The version number in a "vN" entity tag, or -1.
  long long Version() const;
};

// Appends `text` to `query` percent-encoded (all but letters, digits and
// "-._~"), as a query string value.
void AppendQueryValue(std::string* query, const std::string& text);

// Runs the program for `call` and reads its answer into `answer`; false
// when the program could not be run or gave no header block (then
// `answer->status` is 0 and Problem() says why).
bool CallApi(const CallSetting& setting, const ApiCall& call, ApiAnswer* answer);

}  // namespace corvane

#endif  // CORVANE_CTL_API_CALL_H_
