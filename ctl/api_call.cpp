/*
 * Runs a CGI program as a child process and turns what it prints into a status, a few header
 * values and a body. CallApi drives it: Environment lists the variables, two pipes and a fork set
 * up the child, RunProgram changes user and executes, Exchange moves the body in and the output
 * back, and ReadResponse parses that output once the child has been reaped. Failures leave status
 * 0 and, from the fork on, a text in the body, which ApiAnswer::Problem reads back.
 */
#include "ctl/api_call.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/decimal.h"
#include "base/escapes.h"

extern char** environ;

namespace corvane {

namespace {

// Request variables a web server sets; none of the caller's reaches the
// program, which gets only the ones built for the call.
constexpr const char* kRequestVariables[] = {
    "AUTH_TYPE",      "CONTENT_LENGTH", "CONTENT_TYPE",    "DOCUMENT_ROOT",  "GATEWAY_INTERFACE",
    "HTTPS",          "PATH_INFO",      "PATH_TRANSLATED", "QUERY_STRING",   "REMOTE_ADDR",
    "REMOTE_HOST",    "REMOTE_IDENT",   "REMOTE_PORT",     "REMOTE_USER",    "REQUEST_METHOD",
    "REQUEST_SCHEME", "REQUEST_URI",    "SCRIPT_FILENAME", "SCRIPT_NAME",    "SERVER_ADDR",
    "SERVER_NAME",    "SERVER_PORT",    "SERVER_PROTOCOL", "SERVER_SOFTWARE"};

// The list needs the "=" straight after the name, so "SERVER_PORT=80" is dropped while
// "SERVER_PORTS=80" stays. "HTTPS=on" misses the "HTTP_" prefix and is caught by the list.
bool IsRequestVariable(const char* entry) {
  if (std::strncmp(entry, "HTTP_", 5) == 0) return true;
  for (const char* name : kRequestVariables) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') return true;
  }
  return false;
}

// The program's environment: the caller's (its CORVANE_ settings among
// them) without request variables, then the call's.
std::vector<std::string> Environment(const CallSetting& setting, const ApiCall& call) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (IsRequestVariable(*entry)) continue;
    // The inherited wait is dropped only when the call brings its own, added below, so that the
    // name does not appear twice. 21 is the length of the name with its "=".
    if (call.lockWaitMilliseconds >= 0 && std::strncmp(*entry, "CORVANE_LOCK_WAIT_MS=", 21) == 0) {
      continue;
    }
    env.push_back(*entry);
  }
  env.push_back("GATEWAY_INTERFACE=CGI/1.1");
  env.push_back("REQUEST_METHOD=" + call.method);
  env.push_back("PATH_INFO=/api/v1/" + call.path);
  env.push_back("QUERY_STRING=" + call.query);
  env.push_back("REMOTE_USER=" + setting.user);
  // Where the change came from, in the history and the audit log.
  env.push_back("REMOTE_ADDR=corvanectl");
  if (call.json || !call.body.empty()) {
    env.push_back("CONTENT_TYPE=application/json");
    env.push_back("CONTENT_LENGTH=" + std::to_string(call.body.size()));
  }
  if (!call.ifMatch.empty()) env.push_back("HTTP_IF_MATCH=" + call.ifMatch);
  if (call.lockWaitMilliseconds >= 0) {
    env.push_back("CORVANE_LOCK_WAIT_MS=" + std::to_string(call.lockWaitMilliseconds));
  }
  return env;
}

// In the child: becomes the setting's user, then runs the program.
[[noreturn]] void RunProgram(const CallSetting& setting, char** envp) {
  // Supplementary groups first, then the group id, then the user id: once setuid has given up
  // root, the process may no longer change its groups. An empty userName drops the supplementary
  // groups altogether. Any failed step ends the child, so the program does not start with
  // half-changed rights.
  if (setting.uid != static_cast<uid_t>(-1)) {
    const bool groups = setting.userName.empty()
                            ? setgroups(0, nullptr) == 0
                            : initgroups(setting.userName.c_str(), setting.gid) == 0;
    if (!groups || setgid(setting.gid) != 0 || setuid(setting.uid) != 0) {
      std::fprintf(stderr, "corvanectl: cannot become user %ld: %s\n",
                   static_cast<long>(setting.uid), std::strerror(errno));
      _exit(127);
    }
  }
  char* argv[] = {const_cast<char*>(setting.program.c_str()), nullptr};
  // execve returns only on failure. _exit then leaves without running the exit handlers copied
  // from the parent, and the empty output makes CallApi report that no answer came.
  execve(argv[0], argv, envp);
  std::fprintf(stderr, "corvanectl: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Feeds `body` to `in` and drains `out` into `response` together, so that
// neither side waits on a full pipe; a program that stops reading early
// (a refusal answered before the body) is no error.
void Exchange(int in, int out, const std::string& body, std::string* response) {
  std::size_t sent = 0;
  if (body.empty()) {
    close(in);
    in = -1;
  }
  for (;;) {
    pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, in >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(in, body.data() + sent, body.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // A write error such as EPIPE ends only the sending; the loop goes on reading, as the
      // program may have answered already.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || n == 0 || sent == body.size()) {
        close(in);
        in = -1;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[8192];
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero means every write end is closed, which ends the loop even when part of the body is
      // unsent.
      if (n <= 0) break;
      response->append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (in >= 0) close(in);
  close(out);
}

// Takes the header block and body of `response` into `answer`; false when
// there is no header block.
bool ReadResponse(const std::string& response, ApiAnswer* answer) {
  std::size_t at = 0;
  // 200 stands when no Status line comes, as CGI has it.
  answer->status = 200;
  answer->tag.clear();
  answer->type.clear();
  answer->retryAfter = 0;
  for (;;) {
    const std::size_t end = response.find('\n', at);
    if (end == std::string::npos) return false;
    std::string line = response.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    const std::string name = line.substr(0, colon);
    std::size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    const std::string value = line.substr(start);
    if (name == "Status") {
      // atoi stops at the first non-digit, so "404 Not Found" gives 404. Text without a leading
      // number gives 0, which the range check at the end refuses.
      answer->status = std::atoi(value.c_str());
    } else if (name == "ETag") {
      answer->tag = value;
    } else if (name == "Content-Type") {
      answer->type = value;
    } else if (name == "Retry-After") {
      answer->retryAfter = std::atoi(value.c_str());
    }
  }
  answer->body = response.substr(at);
  if (answer->type.find("json") != std::string::npos) {
    answer->json.Parse(answer->body.c_str(), answer->body.size());
  }
  return answer->status >= 100 && answer->status <= 599;
}

}  // namespace

std::string ApiAnswer::Problem() const {
  if (json.IsObject() && json.HasMember("detail") && json["detail"].IsString()) {
    return json["detail"].GetString();
  }
  if (status == 0) return body.empty() ? "the administration program gave no answer" : body;
  return "the administration program answered status " + std::to_string(status);
}

// Takes "v12" in its quotes as 12: the digits lie between index 2 and the closing quote and have
// to fill that space. Sixteen digits stay below 10^16, well within long long. A weak tag, starting
// with W/, gives -1.
long long ApiAnswer::Version() const {
  if (tag.size() < 4 || tag.compare(0, 2, "\"v") != 0 || tag.back() != '"') return -1;
  // At most 16 digits: a version number, never one that overflows.
  const char* last = tag.data() + tag.size() - 1;
  const DecimalRun number = ReadDecimal(tag.data() + 2, last, UINT64_MAX);
  if (number.end != last || number.digits > 16) return -1;
  return static_cast<long long>(number.value);
}

void AppendQueryValue(std::string* query, const std::string& text) {
  // Room for every byte as an escape, and the zero the encoder ends with.
  const std::size_t start = query->size();
  query->resize(start + text.size() * 3 + 5);
  std::size_t used = start;
  AppendPercentEncoded(&(*query)[0], query->size(), &used, text.data(), text.size(),
                       PercentKind::kUnreserved);
  query->resize(used);
}

bool CallApi(const CallSetting& setting, const ApiCall& call, ApiAnswer* answer) {
  answer->status = 0;
  std::vector<std::string> env = Environment(setting, call);
  std::vector<char*> envp;
  // These pointers reach into env's strings, so env must stay unchanged until the child has
  // executed.
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);

  int in[2];
  int out[2];
  // Close-on-exec removes the child's original pipe ends, while the dup2 copies on 0 and 1 stay
  // open. If the program kept the write end of its own input, it would not see end of input.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  // Empties the stdio buffers before fork copies them, and puts earlier output ahead of the
  // child's.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    RunProgram(setting, envp.data());
  }
  // Without closing out[1] here, Exchange would wait for an end of output that cannot come.
  close(in[0]);
  close(out[1]);
  if (child < 0) {
    close(in[1]);
    close(out[0]);
    answer->body = std::string("cannot start the administration program: ") + std::strerror(errno);
    return false;
  }
  // A program that refuses a body before reading it closes its end.
  signal(SIGPIPE, SIG_IGN);
  std::string response;
  Exchange(in[1], out[0], call.body, &response);
  int status = 0;
  // Reaped only after the output is drained; waiting first could block for good on a child stuck
  // at a full pipe.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // True for refusals such as 412 too; the exit code is not looked at when the headers parse.
  if (ReadResponse(response, answer)) return true;
  answer->status = 0;
  answer->body = "the administration program " + setting.program +
                 (WIFEXITED(status) ? " ended without an answer"
                                    : " was ended by signal " + std::to_string(WTERMSIG(status)));
  return false;
}

}  // namespace corvane
