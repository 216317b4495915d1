/*
 * Runs the configured command as a child process and waits for it up to the time limit, then turns
 * the way it ended into true or a short text in `problem`. The environment is built and checked in
 * full before the fork, so the child has only system calls left to make before the command
 * replaces it. The parent polls, since a blocking wait could not be cut off at the deadline.
 */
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

#include "base/text_functions.h"

namespace corvane {

namespace {

constexpr long kPollNanoseconds = 5 * 1000 * 1000;

long long NowMilliseconds() {
  timespec now;
  // The monotonic clock keeps the deadline right when the time of day is set meanwhile. 12 s and
  // 345678901 ns make 12345.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The command's environment: heap texts "NAME=value", released with it.
class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment() {
    for (int i = 0; i < count_; ++i) ReleaseText(entries_[i]);
  }
  // Takes `entry` (null: memory ran out).
  void Add(char* entry) {
    if (entry == nullptr || count_ == kMost) {
      ReleaseText(entry);
      whole_ = false;
      return;
    }
    entries_[count_++] = entry;
    entries_[count_] = nullptr;
  }
  bool IsWhole() const { return whole_; }
  char** Entries() { return entries_; }

 private:
  static constexpr int kMost = 64;
  // One place more than kMost, so that the list execve reads ends in null even when full.
  char* entries_[kMost + 1] = {};
  int count_ = 0;
  bool whole_ = true;
};

// "NAME=value" as a new heap text (ReleaseText), or null.
char* Entry(const char* name, const char* value) {
  // Two more for the '=' and the closing null: "A" and "bc" need 1 + 2 + 2 = 5 bytes.
  const std::size_t size = std::strlen(name) + std::strlen(value) + 2;
  char* entry = AllocateText(size);
  if (entry != nullptr) std::snprintf(entry, size, "%s=%s", name, value);
  return entry;
}

}  // namespace

bool RunAfterSaveCommand(const std::string& command,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const char* configPath, long long version, char* problem,
                         std::size_t size) {
  problem[0] = '\0';
  if (command.empty()) return true;
  // Its environment is what it is told, never what the request brought
  // (a "Proxy:" header arrives as HTTP_PROXY).
  char versionText[32] = "";
  if (version >= 0) std::snprintf(versionText, sizeof versionText, "%lld", version);
  Environment env;
  for (const auto& named : environment) env.Add(Entry(named.first.c_str(), named.second.c_str()));
  env.Add(Entry("CORVANE_CONFIG_FILE", configPath));
  env.Add(Entry("CORVANE_VERSION", versionText));
  if (!env.IsWhole()) {
    std::snprintf(problem, size, "could not be started (out of memory)");
    return false;
  }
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
      // When the process had 0, 1 or 2 closed, open may have answered one of these, which must
      // then stay open.
      if (nothing > 2) close(nothing);
    }
    char* argv[] = {const_cast<char*>(command.c_str()), const_cast<char*>(configPath), versionText,
                    nullptr};
    execve(command.c_str(), argv, env.Entries());
    // _exit skips the exit handlers and the flush of stdio buffers that the child copied from its
    // parent.
    _exit(127);
  }
  // Set on both sides, since either process may run first and the group must exist before a
  // time-out signals it.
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
    // Looked at only after waitpid, so a command that has ended by now counts as ended, however
    // late.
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
  // The child answers 127 when execve fails; a command that itself exits with 127 reads the same.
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
