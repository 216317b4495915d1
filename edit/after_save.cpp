#include "edit/after_save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace corvane {

namespace {

constexpr long kPollNanoseconds = 5 * 1000 * 1000;

long long NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool RunAfterSaveCommand(const char* configPath, char* problem, std::size_t size) {
  problem[0] = '\0';
  const char* command = std::getenv("CORVANE_AFTER_SAVE");
  if (command == nullptr || command[0] == '\0') return true;
  const pid_t child = fork();
  if (child < 0) {
    std::snprintf(problem, size, "could not be started (%s)", std::strerror(errno));
    return false;
  }
  if (child == 0) {
    // A group of its own, so that a time-out ends whatever it started too.
    setpgid(0, 0);
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
      dup2(nothing, 0);
      dup2(nothing, 1);
      dup2(nothing, 2);
      if (nothing > 2) close(nothing);
    }
    char* argv[] = {const_cast<char*>(command), const_cast<char*>(configPath), nullptr};
    execve(command, argv, environ);
    _exit(127);
  }
  setpgid(child, child);
  const long long deadline = NowMilliseconds() + kAfterSaveSeconds * 1000LL;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      std::snprintf(problem, size, "could not be waited for");
      return false;
    }
    if (NowMilliseconds() >= deadline) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::snprintf(problem, size, "did not finish within %d seconds and was stopped",
                    kAfterSaveSeconds);
      return false;
    }
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    std::snprintf(problem, size, "could not be run");
  } else if (WIFEXITED(status)) {
    std::snprintf(problem, size, "failed with exit status %d", WEXITSTATUS(status));
  } else {
    std::snprintf(problem, size, "was ended by signal %d", WTERMSIG(status));
  }
  return false;
}

}  // namespace corvane
