// Times a program as a whole request: starts it `runs` times (after
// `warmups` untimed starts), each time from process start to exit, and
// prints the fastest and the median wall time in milliseconds and the
// largest peak resident memory in KiB that any run reached.
// Usage: run_timed RUNS WARMUPS PREPARE STDIN -- PROGRAM [ARGS...]
//   PREPARE  a shell command run before every start, untimed ("" for none),
//            e.g. to put back a configuration file that a request rewrites
//   STDIN    file given to the program as standard input ("" for none)
// The program's standard output goes to /dev/null; it inherits the
// environment (the request's gateway variables).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One start of the program; its wall time in ms, or -1 when it failed.
double RunOnce(char** argv, const char* prepare, const char* input, long* peakKb) {
  if (prepare[0] != '\0' && std::system(prepare) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input[0] ? input : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double start = NowMs();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  const double elapsed = NowMs() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *peakKb = std::max(*peakKb, usage.ru_maxrss);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || std::string_view(argv[5]) != "--") {
    std::fprintf(stderr, "usage: run_timed RUNS WARMUPS PREPARE STDIN -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int warmups = std::atoi(argv[2]);
  long peakKb = 0;
  std::vector<double> times;
  for (int i = 0; i < warmups + runs; ++i) {
    const double ms = RunOnce(argv + 6, argv[3], argv[4], &peakKb);
    if (ms < 0) {
      std::fprintf(stderr, "run_timed: %s failed\n", argv[6]);
      return 1;
    }
    if (i >= warmups) times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f %.3f %ld\n", times.front(), times[times.size() / 2], peakKb);
  return 0;
}
