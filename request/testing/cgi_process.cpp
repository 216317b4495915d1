/*
 * Runs a program in a child process with pipes as its standard input and output, while the parent
 * plays the server. RunCgi completes the environment through HermeticEnvironment, forks, then
 * feeds the body and collects the response in one poll loop until the output closes, and last
 * waits for the exit status. If a pipe or the fork fails, the result keeps exit code -1.
 */
#include "request/testing/cgi_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace corvane {

std::vector<std::string> HermeticEnvironment(std::vector<std::string> environment) {
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      environment.push_back(std::string(name) + "=" + value);
    }
  }
  bool named = false;
  for (const std::string& entry : environment) {
    // 17 is the length of the prefix with its equals sign, so a longer variable name does not
    // match.
    if (entry.compare(0, 17, "CORVANE_SETTINGS=") == 0) named = true;
  }
  if (!named) environment.push_back("CORVANE_SETTINGS=");
  return environment;
}

CgiResult RunCgi(const std::string& program, const std::vector<std::string>& environment,
                 const std::string& body) {
  CgiResult result{std::string(), -1};
  std::vector<std::string> env = HermeticEnvironment(environment);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must stay unchanged until execve.
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {&path[0], nullptr};

  int in[2], out[2];
  if (pipe(in) != 0) return result;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    // A write end left open in the child would keep its own standard input from ever ending.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execve(argv[0], argv, envp.data());
    // Reached when execve fails; _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this end, read could never report the end of the response.
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return result;
  }
  // Feed the body and drain the response together, so that neither side
  // blocks on a full pipe; a program that stops reading early is no error.
  signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  int inFd = in[1];
  // With nothing to send, closing at once lets the program see the end of input.
  if (body.empty()) {
    close(inFd);
    inFd = -1;
  }
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(fds, inFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, body.data() + sent, body.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n <= 0 || sent == body.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    // A hang-up also leads to read, since bytes may still wait in the pipe; the loop ends when
    // read returns 0.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.response.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (inFd >= 0) close(inFd);
  result.bodySent = sent;
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal keeps -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace corvane
